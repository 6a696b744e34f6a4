/*
 * Lays out the rotation, point-registration and blank-image settings from record offset 1360 as an
 * X-macro table, declared into GeometryParams and size-checked. The three accuracy-iteration rows
 * share one label and differ only by member name. unused1364 keeps its slot so that every later
 * offset stays fixed.
 */
#pragma once
// Rotation, point registration and the blank image.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_GEOMETRY_PARAMS(X, B) \
  X(B, float, rotationAngle, 1360, 45, AnyNumber(), kPlain, "Angle (degrees)") /* degrees */ \
  X(B, float, unused1364, 1364, -0.5f, kUnlisted, kPlain, "") \
  X(B, float, rotationHorizontalOffset, 1368, 0, AnyNumber(), kPlain, "Horizontal Offset") \
  X(B, float, rotationVerticalOffset, 1372, 0, AnyNumber(), kPlain, "Vertical Offset") \
  X(B, int32_t, rotationAccuracyIterations, 1376, 0, Between(0, 3), kWork, "Iterations for Extra Accuracy") \
  X(B, int32_t, twoPointAccuracyIterations, 1380, 0, Between(0, 3), kWork, "Iterations for Extra Accuracy") \
  X(B, int32_t, fourPointAccuracyIterations, 1384, 0, Between(0, 3), kWork, "Iterations for Extra Accuracy") \
  X(B, uint8_t, perspectiveCrop, 1388, 0, IsFlag(), kMode, "Perspective Crop") \
  X(B, uint8_t[3], pad1389, 1389, kKeep, kUnlisted, kPlain, "") \
  X(B, int32_t, blankWidth, 1392, 640, Above(0), kPlain, "Width") /* of a blank picture: one fill of memory checked for, no loop of minutes */ \
  X(B, int32_t, blankHeight, 1396, 480, Above(0), kPlain, "Height") \
  X(B, float, blankRed, 1400, 127.5f, Between(0, 255), kPlain, "Background Red") \
  X(B, float, blankGreen, 1404, 127.5f, Between(0, 255), kPlain, "Background Green") \
  X(B, float, blankBlue, 1408, 127.5f, Between(0, 255), kPlain, "Background Blue")
// clang-format on

struct GeometryParams {
  static constexpr uint32_t kOffset = 1360;
  // blankBlue is a 4-byte float at 1408, so the block ends at 1412, and 1412 − 1360 = 52.
  static constexpr uint32_t kSize = 52;

  ZEP_GEOMETRY_PARAMS(ZEP_DECLARE_MEMBER, GeometryParams)

  void SetDefaults();
};

static_assert(sizeof(GeometryParams) == GeometryParams::kSize);
// The offsets in this table are absolute, so the record-offset form is used.
ZEP_GEOMETRY_PARAMS(ZEP_RECORD_OFFSET, GeometryParams)
