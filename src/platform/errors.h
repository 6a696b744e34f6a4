#pragma once
// The three ways a command's work ends early, caught by the command handlers.
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

// A refusal: a failure whose text is shown to the user as it stands ("PROBLEM OPENING FILE
// FOR READING!", "Singular Matrix"), under its caption when it has one. It is the one way a
// command refuses: the command road shows it, puts the image back and marks the step failed,
// so that no F2 press, program or batch counts the step as done.
class TextException : public std::runtime_error {
 public:
  // file and line are where the refusal is raised (the caller's place): the tests use them
  // to show that every refusal in the program is one some command is seen to make.
  explicit TextException(const std::string& text, std::string caption = {},
                         const char* file = __builtin_FILE(), int line = __builtin_LINE())
      : std::runtime_error(text), caption_(std::move(caption)), file_(file), line_(line) {}
  std::string text() const { return what(); }
  const std::string& caption() const { return caption_; }
  const char* file() const { return file_; }
  int line() const { return line_; }

 private:
  std::string caption_;
  const char* file_;
  int line_;
};

// The user pressed the cancel key at a progress tick. Deliberately not a std::exception,
// so that no handler of errors swallows a cancel by accident.
struct Cancelled {};

// An allocation was refused. The message naming the allocation has been shown already, so
// the command road adds none: throw it only after showing one. A refusal that has shown
// nothing throws a plain std::bad_alloc, which the road tells as "Out of Memory".
class OutOfMemory : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "out of memory"; }
};
