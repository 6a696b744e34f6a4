#pragma once
// The system's own words for why a call failed. Every writer and reader that says it
// failed adds them after its own text, so that the user learns the cause ("No space left
// on device", "File too large"), not only that something went wrong.
#include <string>

// strerror's text for err in the C locale's wording, whatever the desktop's language.
std::string SystemReason(int err);

// text, then reason on a line of its own; text alone when reason is empty.
std::string WithReason(const std::string& text, const std::string& reason);

// text, then the system's reason for err; text alone when err is 0.
std::string WithSystemReason(const std::string& text, int err);
