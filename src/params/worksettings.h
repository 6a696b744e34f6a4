#pragma once
// The settings whose value scales a command's work, and those that choose which of its
// roads the work takes, as the rows of the settings record declare them (Role, fields.h).
// A loop that such a member can make long polls the cancel keys in proportion to its work,
// on every road; the cancel tests and the poll-gap script take their cases from here.
#include <vector>

#include "params/commands.h"
#include "params/fields.h"

// The members a command's settings hold: those of the rows of the pages its menu path shows
// and of every page under them in the properties tree; for a command that shows no page of
// its own, those inside the bytes its program step keeps.
std::vector<const Field*> CommandMembers(const CommandDescriptor& d);

// Whether a member's row declares that its value scales the work of the commands that read
// it (Role::Work, Role::WorkDown), or chooses their method or mode (Role::Mode).
bool ScalesWork(const Field& f);
bool ChoosesMode(const Field& f);
// Every value a mode member takes: the codes of its choices in list order, 0 and 1 of a
// flag, the accepted whole numbers of its range.
std::vector<double> ModeValues(const Field& f);
// The members on the pages the command itself lists (not the pages under them, which are
// other methods'); for a command that lists none, CommandMembers.
std::vector<const Field*> CommandOwnMembers(const CommandDescriptor& d);
// The mode members on the pages the command itself lists: the settings that choose its
// method or mode are on its own pages.
std::vector<const Field*> CommandModes(const CommandDescriptor& d);

// The accepted value nearest to start going down (direction -1) or up (+1) from it within
// the member's bounds, its parity and excluded value applied as the live record's rules
// allow; NaN when there is none near.
double AcceptedFrom(const Field& f, double start, int direction);
// The largest value the member accepts: AcceptedFrom(f, infinity, -1).
double LargestAccepted(const Field& f);
// The accepted value that makes the most work: the largest, or for a member whose work grows
// as it falls (Role::WorkDown) the smallest.
double HeaviestAccepted(const Field& f);

struct WorkSetting {
  CommandId id;
  const Field* field;
  double heaviest;  // HeaviestAccepted
  // The case runs with this mode member at modeValue; none: every mode at its default.
  const Field* mode = nullptr;
  double modeValue = 0;
};
// Every work-scaling member of every command, with its heaviest accepted value: once with
// the command's modes at their defaults, then under each other value of each mode.
std::vector<WorkSetting> WorkScalingSettings();
