#pragma once
// The type of a command's id, apart from the list of the commands (commandids.h): a header
// that only holds or passes ids includes this one, so that a new command rebuilds only the
// code that names a command.
#include <cstdint>

enum class CommandId : int32_t;

// The number of "NoOp", the operation of an empty slot and of no command (commandids.h
// checks it against its row).
inline constexpr int32_t kNoOpId = 4020;

// A number read from a file or a table against a command.
constexpr bool operator==(int number, CommandId id) { return number == static_cast<int>(id); }
