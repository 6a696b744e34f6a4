#pragma once
// What an update handler says of a command: whether it may run and, when not, why; its
// check mark and its menu text.
#include <string>

struct CommandState {
  bool enabled = true;
  int checked = -1;  // -1: no check mark handling; 0 or 1 otherwise
  std::string text;  // empty: the menu keeps its own text
  // Why the command may not run now, a line for the user: the first requirement that failed.
  const char* whyNot = nullptr;

  // The command runs only while every requirement holds; the first that fails disables it
  // and gives the reason. There is no way to disable a command without one.
  void Require(bool holds, const char* reason) {
    if (holds || !enabled) return;
    enabled = false;
    whyNot = reason;
  }
  void Check(bool on) { checked = on ? 1 : 0; }
};

// The reasons several update handlers give.
namespace why_not {
inline constexpr char kNoFloat[] = "The current layer has no floating point buffer";
inline constexpr char kNoPicture[] = "The current layer holds no picture";
inline constexpr char kNoMask[] = "The current layer has no mask";
inline constexpr char kNoOtherFloat[] = "The other layer has no floating point buffer";
inline constexpr char kNoLayer2Float[] = "Layer 2 has no floating point buffer";
inline constexpr char kLayerSizesDiffer[] = "The two layers differ in size";
inline constexpr char kRecording[] = "A program is being recorded";
}  // namespace why_not
