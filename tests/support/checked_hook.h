#pragma once
// A test's action between a reader's check of an opened file and its read, where a race
// would put it, and the count of its runs; taken away again when the guard goes.
#include <functional>
#include <string>
#include <utility>

#include "platform/openedfile.h"

class CheckedHook {
 public:
  explicit CheckedHook(std::function<void(const std::string& path)> action) {
    Action() = std::move(action);
    Runs() = 0;
    SetFileCheckedHook([](const std::string& path) {
      ++Runs();
      Action()(path);
    });
  }
  ~CheckedHook() {
    SetFileCheckedHook(nullptr);
    Action() = nullptr;
  }
  CheckedHook(const CheckedHook&) = delete;
  CheckedHook& operator=(const CheckedHook&) = delete;
  // How many times the action has run since the guard was made.
  static int& Runs() {
    static int runs = 0;
    return runs;
  }

 private:
  static std::function<void(const std::string&)>& Action() {
    static std::function<void(const std::string&)> action;
    return action;
  }
};
