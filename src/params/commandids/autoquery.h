#pragma once
// The commands of the AutoQ menu: the properties and their automatic query.
#include "params/commandid.h"

// clang-format off
#define ZEP_AUTOQUERY_COMMAND_IDS(X) \
  X(Properties, 4041) \
  X(AutomaticQueryOfProperties, 4042) \
  X(SetPropertiesToDefault, 4043) \
  X(SetOtherDefaults, 4133)
// clang-format on

namespace cmd {
ZEP_AUTOQUERY_COMMAND_IDS(ZEP_COMMAND_CONSTANT)
}  // namespace cmd
