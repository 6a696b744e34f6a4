/*
 * Shows the program's message boxes through GetUi(): a plain box with an OK button, a refusal's
 * text under its caption, and a memory report built from GetPlatform().Memory(). ShowRefusal calls
 * refusalWatch, when set, before the box appears.
 */
#include "platform/messages.h"

#include "platform/errors.h"
#include "platform/format.h"
#include "platform/platform.h"

DialogResult ShowMessage(const std::string& text) {
  return GetUi().MessageBox(text, "", MessageStyle{MessageButtons::Ok, MessageIcon::None});
}

void ShowRefusal(const TextException& refusal) {
  if (refusalWatch) refusalWatch(refusal);
  GetUi().MessageBox(refusal.text(), refusal.caption(),
                     MessageStyle{MessageButtons::Ok, MessageIcon::None});
}

std::string MemoryStatusText(const std::string& text) {
  const MemoryFigures m = GetPlatform().Memory();
  // Each byte figure is multiplied by 1e-6, giving decimal megabytes: 2,500,000 bytes prints as
  // 2.500000 MB.
  return Format(
      "%s\n\nMEMORY STATUS:\nMemory usage: %ld Percent\nPhysical memory: %f MB\nFree physical "
      "memory: %f MB\nTotal Paging file: %f MB\nAvailable Paging file: %f MB\nVirtual memory: "
      "%f MB\nFree virtual memory: %f MB",
      text.c_str(), m.memoryLoad, m.totalPhys * 1e-6, m.availPhys * 1e-6, m.totalPageFile * 1e-6,
      m.availPageFile * 1e-6, m.totalVirtual * 1e-6, m.availVirtual * 1e-6);
}

void ShowMemoryStatus(const std::string& text) {
  GetUi().MessageBox(MemoryStatusText(text), "Memory Status",
                     MessageStyle{MessageButtons::Ok, MessageIcon::Information});
}
