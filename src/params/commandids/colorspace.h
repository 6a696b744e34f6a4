#pragma once
// The commands of the CSpace menu: colour spaces and channels.
#include "params/commandid.h"

// clang-format off
#define ZEP_COLORSPACE_COMMAND_IDS(X) \
  X(Rgb, 4013) \
  X(YCbCr, 4014) \
  X(Hsv, 4023) \
  X(XChannel, 4044) \
  X(YChannel, 4045) \
  X(ZChannel, 4046) \
  X(LogCmy, 4100) \
  X(RotateXyz, 4106) \
  X(Hsi, 4109) \
  X(Cmy, 4159) \
  X(RgbGammaX, 4176) \
  X(YCbCrGammaX, 4177) \
  X(YCbCr2, 4218) \
  X(LogRgb, 4243) \
  X(Yuv, 4250)
// clang-format on

namespace cmd {
ZEP_COLORSPACE_COMMAND_IDS(ZEP_COMMAND_CONSTANT)
}  // namespace cmd
