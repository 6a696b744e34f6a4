#pragma once
// The desktop Ui with its message boxes and sounds recorded instead of shown and played, for
// tests that play the user on the real dialogs around them.
#include <string>
#include <string_view>
#include <vector>

#include "qt/qtui.h"

class RecordingQtUi : public QtUi {
 public:
  using QtUi::QtUi;
  DialogResult MessageBox(std::string_view text, std::string_view, MessageStyle) override {
    messages.emplace_back(text);
    return DialogResult::Ok;
  }
  void PlaySoundFile(const std::string& path) override { sounds.push_back(path); }
  std::vector<std::string> messages, sounds;
};
