/*
 * Declares the point-operation and custom-curve block as the row list ZEP_BASIC_PARAMS, one row
 * per field giving type, name, absolute offset, default, allowed range, kind and label. The rows
 * cover arithmetic constants, gamma, the lookup and control-point sizes, curve values, preset
 * options, display colors and mode flags. The list is expanded into BasicParams' members and then
 * with ZEP_RECORD_OFFSET, and a static_assert ties the total to kSize.
 */
#pragma once
// Point operations and the custom curve.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_BASIC_PARAMS(X, B) \
  X(B, float, addSubtractConstant, 1152, 0.1f, AboveAtMost(0, 1), kPlain, "Constant (Fraction of Domain)") \
  X(B, float, multiplyDivideConstant, 1156, 1.1f, AnyNumber(), kPlain, "Constant") \
  X(B, float, gamma, 1160, 1.1f, Above(0), kPlain, "Gamma") \
  X(B, float, addSubtractColorCoefficient, 1164, 1, Above(0), kPlain, "Coefficient") \
  X(B, float, interpolateColorCoefficient, 1168, 0.1f, Inside(0, 1), kPlain, "Coefficient") \
  X(B, int32_t, outlierSmoothingRadius, 1172, 0, Between(0, 15), kWork, "Radius for Outlier Smoothing") \
  X(B, int32_t, lookupElements, 1176, 601, Above(0).Odd(), kPlain, "Number of Lookup Elements") /* sizes the curve and its editor's graph: one fill of memory checked for, no loop of minutes */ \
  X(B, int32_t, controlPoints, 1180, 5, Between(3, BasicParams::kMaxControlPoints).Odd().Rule(ControlPointsFitLookup), kPlain, "Number of Control Points") \
  X(B, int32_t, presetFunction, 1184, 1, OneOf(kPresetFunctionList), kPlain, "Preset Function") /* 0-9 */ \
  X(B, float, presetParameter, 1188, 0.1f, Above(0), kPlain, "Parameter,C, for Preset") \
  X(B, float, middlePointWeight, 1192, 0.1f, Above(0), kPlain, "Weight for Middle Points") \
  X(B, float, endPointWeight, 1196, 10, Above(0), kPlain, "Weight for End Points") \
  X(B, float[kMaxControlPoints], curveValues, 1200, StraightCurve, AnyNumber(), kPlain, "") /* the first controlPoints are used */ \
  X(B, int32_t, differentialOrder, 1324, 2, Between(1, 8), kPlain, "Differential Order") \
  X(B, uint8_t[3], backgroundColor, 1328, Rgb(10, 10, 10), AnyNumber(), kPlain, "Background Color") /* red, green, blue */ \
  X(B, uint8_t[3], increasingCurveColor, 1331, Rgb(255, 255, 255), AnyNumber(), kPlain, "Curve Color for Increasing") \
  X(B, uint8_t[3], nonIncreasingCurveColor, 1334, Rgb(255, 100, 255), AnyNumber(), kPlain, "Curve Color for Non-increasing") \
  X(B, uint8_t[3], verticalLineColor, 1337, Rgb(200, 0, 0), AnyNumber(), kPlain, "Vertical Line Color") \
  X(B, uint8_t[3], horizontalLineColor, 1340, Rgb(0, 255, 0), AnyNumber(), kPlain, "Horizontal Line Color") \
  X(B, uint8_t[3], centerCrossColor, 1343, Rgb(0, 0, 255), AnyNumber(), kPlain, "Center Cross Color") \
  X(B, uint8_t, constrainMonotoneIncreasing, 1346, 0, IsFlag(), kMode, "Constrain Monotone Increasing") \
  X(B, uint8_t, directlyUsePresetFunction, 1347, 0, IsFlag(), kMode, "Directly Use Preset Function") \
  X(B, uint8_t, forHdr, 1348, 0, IsFlag(), kPlain, "For HDR") \
  X(B, uint8_t[3], pad1349, 1349, kKeep, kUnlisted, kPlain, "") \
  X(B, float, colorSaturationControl, 1352, 1, AtLeast(0), kPlain, "Color Saturation Control") \
  X(B, float, shiftAmount, 1356, 0.1f, AnyNumber(), kPlain, "Shift Amount")
// clang-format on

struct BasicParams {
  static constexpr uint32_t kOffset = 1152;
  // curveValues spans 31 × 4 = 124 bytes, from 1200 to 1324. The six 3-byte colors fill 1328–1345
  // and the three flags fill 1346–1348. pad1349 then moves the next float to 1352, so shiftAmount
  // ends at 1152 + 208 = 1360.
  static constexpr uint32_t kSize = 208;
  // Caps controlPoints and sizes curveValues. It must be declared before the member expansion,
  // because the array bound uses it. With controlPoints limited to odd values from 3 to 31,
  // fifteen counts are allowed.
  static constexpr int kMaxControlPoints = 31;

  ZEP_BASIC_PARAMS(ZEP_DECLARE_MEMBER, BasicParams)

  void SetDefaults();
};

// Fails the build if a row is added, removed or resized without adjusting kSize or the pad rows.
static_assert(sizeof(BasicParams) == BasicParams::kSize);
// The rows' offsets, from 1152 up, are positions in the whole record, so they are expanded with
// ZEP_RECORD_OFFSET rather than a block-relative macro.
ZEP_BASIC_PARAMS(ZEP_RECORD_OFFSET, BasicParams)
