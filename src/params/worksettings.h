#pragma once
// The settings whose value scales a command's work: the pass and iteration counts, the
// radii, windows, error corrections and levels of the numeric members a command's settings
// hold. A loop that such a member can make long polls the cancel keys in proportion to its
// work; the cancel tests and the poll-gap script take their cases from here.
#include <vector>

#include "params/commands.h"
#include "params/fields.h"

// The members a command's settings hold: those of the rows of the pages its menu path shows
// and of every page under them in the properties tree; for a command that shows no page of
// its own, those inside the bytes its program step keeps.
std::vector<const Field*> CommandMembers(const CommandDescriptor& d);

// Whether a member's value scales the work of the commands that read it: a number (not a
// flag, a colour byte or a choice) whose name says it counts passes or iterations, or sets
// a radius, a window, a count of error corrections or of levels, or a whole-number factor
// with no upper bound.
bool ScalesWork(const Field& f);

// The accepted value nearest to start going down (direction -1) or up (+1) from it within
// the member's bounds, its parity and excluded value applied as the live record's rules
// allow; NaN when there is none near.
double AcceptedFrom(const Field& f, double start, int direction);
// The largest value the member accepts: AcceptedFrom(f, infinity, -1).
double LargestAccepted(const Field& f);

struct WorkSetting {
  CommandId id;
  const Field* field;
  double largest;
};
// Every work-scaling member of every command, with its largest accepted value.
std::vector<WorkSetting> WorkScalingSettings();
