#pragma once
// Process-wide command flags: how the running command was sent and what the keys and
// buttons are doing. Never saved.
#include <cstdint>

struct CommandFlags {
  bool CtrlHeld = false;
  bool ShiftHeld = false;
  bool F2Active = false;
  bool F3Active = false;
  bool CtrlVariant = false;
  bool ShiftVariant = false;
  bool Recording = false;
  bool Playing = false;
  int32_t PlayStep = 0;
  bool LeftButtonDown = false;
  bool MiddleButtonDown = false;
  bool RightButtonDown = false;
  bool SkipPopdown = false;
  bool Quiet = false;
  bool HoverSuppress = false;
};

CommandFlags& Flags();

// Sets a flag for the length of a scope and puts its previous value back when the scope
// ends, also when a handler throws.
class FlagScope {
 public:
  FlagScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
  ~FlagScope() { flag_ = saved_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

// The modifier keys an input event was sent with: what the event itself, or the keyboard
// state as it came, says. Where the key presses went (this window, another one, another
// program) does not matter.
struct Modifiers {
  bool ctrl = false;
  bool shift = false;
};

// The one road of Ctrl and Shift to the commands: the code that sends a command for an
// event (a menu item, a key, a mouse button, a script's statement) holds CtrlHeld and
// ShiftHeld at the event's modifiers while it runs, and they are down again afterwards,
// also when it throws. No key press sets them.
class HeldModifiers {
 public:
  explicit HeldModifiers(Modifiers held)
      : ctrl_(Flags().CtrlHeld, held.ctrl), shift_(Flags().ShiftHeld, held.shift) {}

 private:
  FlagScope ctrl_, shift_;
};
