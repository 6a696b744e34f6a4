#pragma once
// The type of a command's id, apart from the names of the commands (params/commandids/):
// a header that only holds or passes ids includes this one, so that a new command rebuilds
// only the code that names a command of its menu.
#include <cstdint>

// A command. The numbers are those of the menu resource, the accelerators and the files: a
// recorded program and the operation list in the settings file store them, so a number
// never changes. The names, `cmd::Name`, live in one header per menu
// (params/commandids/<menu>.h), each a list of rows X(Name, number) so that the names can
// be spelt out as text too (scripts and the command listing name commands); params/
// commandids.h gathers them for the code that handles every command.
enum class CommandId : int32_t {};

// Defines the constant of a row X(Name, number) of a menu's list.
#define ZEP_COMMAND_CONSTANT(name, number) inline constexpr CommandId name{number};

// The number of "NoOp", the operation of an empty slot and of no command (its header checks
// it against its row).
inline constexpr int32_t kNoOpId = 4020;

// A number read from a file or a table against a command.
constexpr bool operator==(int number, CommandId id) { return number == static_cast<int>(id); }
