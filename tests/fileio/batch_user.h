#pragma once
// The user of a batch over the whole command table: the batch gets its files, every prompt
// and properties page is confirmed as it stands (a few times at most: a prompt that asks
// again after OK is then cancelled), a question is answered Cancel or No, and every file a
// command asks for is one that is not there. The boxes that report a failure (OK alone, not
// a notice) are recorded.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/scripted_ui.h"

class BatchUser : public ScriptedUi {
 public:
  DialogResult MessageBox(std::string_view text, std::string_view, MessageStyle style) override {
    ++said;
    if (style.buttons == MessageButtons::Ok) {
      if (!style.notice) {
        if (failures.empty() && counted) countedAtFailure = counted();
        failures.emplace_back(text);
      }
      return DialogResult::Ok;
    }
    return style.buttons == MessageButtons::YesNo ? DialogResult::No : DialogResult::Cancel;
  }
  DialogResult ShowPropertiesDialog(Dialog2&) override { return Confirm(); }
  DialogResult ShowPrompt(Dialog1&) override { return Confirm(); }
  DialogResult ShowPageSetup(PageSetup&, const PageSample&) override {
    ++said;
    return DialogResult::Cancel;
  }
  FileDialogAnswer OpenFileDialog(const FileDialogRequest&) override {
    return {true, missing, 1, true};
  }
  FileDialogAnswer SaveFileDialog(const FileDialogRequest&) override {
    return {true, missing, 1, true};
  }
  // The batch's own pick first, then two missing files for a command that asks for several.
  FileListAnswer OpenFilesDialog(const FileDialogRequest&) override {
    if (!files.empty()) return {true, std::exchange(files, {})};
    return {true, {missing, missing + "2"}};
  }

  std::vector<std::string> files;
  std::string missing;
  std::vector<std::string> failures;
  // The files the batch has counted so far, read when the first failure is said; null: none.
  std::function<int()> counted;
  int countedAtFailure = 0;  // the files counted when the first failure was said
  int said = 0;              // the message boxes, the questions and the dialogs cancelled

 private:
  DialogResult Confirm() {
    if (++confirmed <= 8) return DialogResult::Ok;
    ++said;
    return DialogResult::Cancel;
  }
  int confirmed = 0;
};
