#include "platform/systemreason.h"

#include <locale.h>
#include <string.h>

std::string SystemReason(int err) {
  // strerror follows LC_MESSAGES, which the toolkit sets from the desktop; the messages
  // around the reason are English, so the reason is too.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c ? strerror_l(err, c) : strerror(err);
}

std::string WithReason(const std::string& text, const std::string& reason) {
  return reason.empty() ? text : text + "\n" + reason;
}

std::string WithSystemReason(const std::string& text, int err) {
  return WithReason(text, err == 0 ? std::string() : SystemReason(err));
}
