#pragma once
// Fractal IFS coding. Comments give offsets within the block. The 24 plane fields (range
// block size to maximum multiplier, for Y, Ey, Cb and Cr) are handed to the codec in this
// order.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_IFS_PARAMS(X, B) \
  X(B, int32_t, ifsYRangeBlockSize, 0, 5, AtLeast(2), kWork, "Y: Range Block Size") \
  X(B, int32_t, ifsYErrorCorrections, 4, 1, AtLeast(0), kWork, "Y: Number of Error Corrections") \
  X(B, int32_t, ifsYDomainRatio, 8, 2, Between(2, 3), kPlain, "Y: Domain to Range Ratio") \
  X(B, float, ifsYParameter1, 12, 0.125f, AboveAtMost(0, 1), kPlain, "Y: Parameter 1") \
  X(B, float, ifsYParameter2, 16, 0.01f, Inside(0, 0.5), kPlain, "Y: Parameter 2") \
  X(B, float, ifsYMaxMultiplier, 20, 2, Above(0), kPlain, "Y: Maximum Multiplier Size") \
  X(B, int32_t, ifsEyRangeBlockSize, 24, 0, AtLeast(2).Or(0), kWork, "Ey: Range Block Size") /* the luminance plane must be coded, the others may be switched off with a range block size of 0 */ \
  X(B, int32_t, ifsEyErrorCorrections, 28, 0, AtLeast(0), kWork, "Ey: Number of Error Corrections") \
  X(B, int32_t, ifsEyDomainRatio, 32, 2, Between(2, 3), kPlain, "Ey: Domain to Range Ratio") \
  X(B, float, ifsEyParameter1, 36, 0.125f, AboveAtMost(0, 1), kPlain, "Ey: Parameter 1") \
  X(B, float, ifsEyParameter2, 40, 0.01f, Inside(0, 0.5), kPlain, "Ey: Parameter 2") \
  X(B, float, ifsEyMaxMultiplier, 44, 1.3f, Above(0), kPlain, "Ey: Maximum Multiplier Size") \
  X(B, int32_t, ifsCbRangeBlockSize, 48, 3, AtLeast(2).Or(0), kWork, "Cb: Range Block Size") \
  X(B, int32_t, ifsCbErrorCorrections, 52, 0, AtLeast(0), kWork, "Cb: Number of Error Corrections") \
  X(B, int32_t, ifsCbDomainRatio, 56, 2, Between(2, 3), kPlain, "Cb: Domain to Range Ratio") \
  X(B, float, ifsCbParameter1, 60, 0.03125f, AboveAtMost(0, 1), kPlain, "Cb: Parameter 1") \
  X(B, float, ifsCbParameter2, 64, 0.04f, Inside(0, 0.5), kPlain, "Cb: Parameter 2") \
  X(B, float, ifsCbMaxMultiplier, 68, 1.3f, Above(0), kPlain, "Cb: Maximum Multiplier Size") \
  X(B, int32_t, ifsCrRangeBlockSize, 72, 3, AtLeast(2).Or(0), kWork, "Cr: Range Block Size") \
  X(B, int32_t, ifsCrErrorCorrections, 76, 0, AtLeast(0), kWork, "Cr: Number of Error Corrections") \
  X(B, int32_t, ifsCrDomainRatio, 80, 2, Between(2, 3), kPlain, "Cr: Domain to Range Ratio") \
  X(B, float, ifsCrParameter1, 84, 0.03125f, AboveAtMost(0, 1), kPlain, "Cr: Parameter 1") \
  X(B, float, ifsCrParameter2, 88, 0.04f, Inside(0, 0.5), kPlain, "Cr: Parameter 2") \
  X(B, float, ifsCrMaxMultiplier, 92, 1.3f, Above(0), kPlain, "Cr: Maximum Multiplier Size") \
  X(B, int32_t, ifsScaleFactor, 96, 4, AtLeast(1), kWork, "Integer Scale Factor") \
  X(B, int32_t, ifsIterations, 100, 10, AtLeast(2), kWork, "Number of Iterations") \
  X(B, int32_t, ifsYMode, 104, 1, Between(0, 1), kMode, "Y Mode") \
  X(B, int32_t, ifsEyMode, 108, 0, Between(0, 1), kMode, "Ey Mode") \
  X(B, int32_t, ifsCbMode, 112, 0, Between(0, 1), kMode, "Cb Mode") \
  X(B, int32_t, ifsCrMode, 116, 0, Between(0, 1), kMode, "Cr Mode") \
  X(B, uint8_t, ifsUseScratchDisk, 120, 1, IsFlag(), kMode, "Use Scratch Disk") \
  X(B, uint8_t[3], pad121, 121, kKeep, kUnlisted, kPlain, "") \
  X(B, int32_t, ifsSharpeningFactor, 124, 0, AtLeast(0), kWork, "Y & E: Sharpening Factor") \
  X(B, uint8_t, ifsWarningMessage, 128, 1, IsFlag(), kPlain, "Warning Message") \
  X(B, uint8_t, ifsUseCustomSettings, 129, 0, IsFlag(), kMode, "Use Custom Settings") \
  X(B, uint8_t[2], pad130, 130, kKeep, kUnlisted, kPlain, "") \
  X(B, int32_t, ifsImageSizeMp, 132, 3, Between(0, 12), kPlain, "Approx. Size of Input Image, MP") \
  X(B, int32_t, ifsImageQuality, 136, 2, OneOf(kIfsQualityList), kPlain, "Approx. Quality of Input Image") /* 0 Low, 1 Medium Low, 2 Medium, 3 Medium High, 4 High */ \
  X(B, int32_t, ifsTileWidth, 140, 500, AtLeast(50), kWork, "Tile Width") \
  X(B, int32_t, ifsTileHeight, 144, 500, AtLeast(50), kWork, "Tile Height")
// clang-format on

struct IfsParams {
  static constexpr uint32_t kOffset = 18492;
  static constexpr uint32_t kSize = 148;

  ZEP_IFS_PARAMS(ZEP_DECLARE_MEMBER, IfsParams)

  // The block's defaults routine; the quality preset is not applied by it.
  void Reset();
  // The defaults of the 24 plane fields and of the sharpening factor.
  void ResetPlanes();
  // With custom settings off, derives the plane fields from the image size and quality;
  // with them on, leaves everything alone.
  void ApplyPreset();
};

static_assert(sizeof(IfsParams) == IfsParams::kSize);
ZEP_IFS_PARAMS(ZEP_BLOCK_OFFSET, IfsParams)
