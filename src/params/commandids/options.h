#pragma once
// The commands of the Options menu.
#include "params/commandid.h"

// clang-format off
#define ZEP_OPTIONS_COMMAND_IDS(X) \
  X(FullScreen, 4027) \
  X(SizedToFitScreen, 4028) \
  X(ViewingNormal, 4048) \
  X(SoundNotification, 4105) \
  X(AutomaticPopdownMenus, 4142) \
  X(ScrollLockMultipleWindows, 4154) \
  X(AwakenSleepingMonitor, 4223) \
  X(PutMonitorToSleep, 4224)
// clang-format on

namespace cmd {
ZEP_OPTIONS_COMMAND_IDS(ZEP_COMMAND_CONSTANT)
}  // namespace cmd
