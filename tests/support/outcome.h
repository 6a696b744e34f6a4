#pragma once
// How a step ended, in the tests' expectations and in their messages.
#include <ostream>

#include "app/imageview.h"

inline std::ostream& operator<<(std::ostream& out, StepOutcome outcome) {
  switch (outcome) {
    case StepOutcome::DidNotRun:
      return out << "DidNotRun";
    case StepOutcome::Done:
      return out << "Done";
    case StepOutcome::Refused:
      return out << "Refused";
    case StepOutcome::Cancelled:
      return out << "Cancelled";
    case StepOutcome::Failed:
      return out << "Failed";
  }
  return out << "StepOutcome(" << int(outcome) << ")";
}

// Refused, cancelled or failed: the step ran and ended without completing, the picture as
// it was.
inline bool Unfinished(StepOutcome outcome) {
  return outcome == StepOutcome::Refused || outcome == StepOutcome::Cancelled ||
         outcome == StepOutcome::Failed;
}
