/*
 * Lays out the regularized deconvolution settings as one X-macro table, one row per field giving
 * its type, name, offset from the start of the block, default, rule, category and label. The table
 * is expanded twice: once with ZEP_DECLARE_MEMBER to declare the members of DeconvParams in row
 * order, and once with ZEP_BLOCK_OFFSET after the struct is complete. Because members follow the
 * row order, pad rows fill the gap after each one-byte flag. The static_assert then ties their
 * total to kSize.
 */
#pragma once
// Regularized deconvolution. Offsets within the block.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_DECONV_PARAMS(X, B) \
  X(B, int32_t, deconvMethod, 0, 3, OneOf(kDeconvMethodList), kMode, "LS or LAD Decon. or Convolve ") /* 0 LAD, 1 LS, 2 Convolve, 3 Warning */ \
  X(B, int32_t, lsMinIterations, 4, 50, AtLeast(1), kWork, "Min. Iterations, LS") \
  X(B, int32_t, lsMaxIterations, 8, 750, AtLeast(1), kWork, "Max. Iterations, LS") \
  X(B, int32_t, ladMaxIterations, 12, 51, AtLeast(1), kWork, "Max. Iterations, LAD") \
  X(B, float, lsExitTolerance, 16, 1e-6f, AtLeast(0), kPlain, "Exit Tolerance, LS") \
  X(B, float, ladExitTolerance, 20, 0.001f, AtLeast(0), kPlain, "Exit Tolerance, LAD") \
  X(B, float, weightSlopesHV, 24, 0.01f, AtLeast(0), kPlain, "Slopes, Horizontal and Vertical") \
  X(B, float, weightSlopesDiagonal, 28, 0.01f, AtLeast(0), kPlain, "Slopes, Diagonals.") \
  X(B, float, weightCurvaturesHV, 32, 0, AtLeast(0), kPlain, "Curvatures, Horiz. and Vert.") \
  X(B, float, weightCurvaturesDiagonal, 36, 0, AtLeast(0), kPlain, "Curvatures, Diagonals") \
  X(B, float, weightThirdOrderHV, 40, 0, AtLeast(0), kPlain, "3rd Order, Horiz. and Vert.") \
  X(B, float, weightThirdOrderDiagonal, 44, 0, AtLeast(0), kPlain, "3rd Order, Diagonals") \
  X(B, float, weightCrossSlopesHV, 48, 0, AtLeast(0), kPlain, "Cross Slopes, Horiz. and Vert.") \
  X(B, float, weightCrossSlopesDiagonal, 52, 0, AtLeast(0), kPlain, "Cross Slopes, Diagonals") \
  X(B, float, weightDdSlopesHVMax, 56, 0, AtLeast(0), kPlain, "Slopes, Data Dependent, HV, Max") \
  X(B, float, weightDdSlopesHVMin, 60, 0, AtLeast(0), kPlain, "Slopes, Data Dependent, HV, Min") \
  X(B, float, weightDdCurvesHVMax, 64, 0, AtLeast(0), kPlain, "Curves, Data Dependent, HV, Max") \
  X(B, float, weightDdCurvesHVMin, 68, 0, AtLeast(0), kPlain, "Curves, Data Dependent, HV, Min") \
  X(B, float, weightDdSlopesDMax, 72, 0, AtLeast(0), kPlain, "Slopes, Data Dependent, D, Max") \
  X(B, float, weightDdSlopesDMin, 76, 0, AtLeast(0), kPlain, "Slopes, Data Dependent, D, Min") \
  X(B, float, weightDdCurvesDMax, 80, 0, AtLeast(0), kPlain, "Curves, Data Dependent, D, Max") \
  X(B, float, weightDdCurvesDMin, 84, 0, AtLeast(0), kPlain, "Curves, Data Dependent, D, Min") \
  X(B, float, weightDdCurvesMax, 88, 0, AtLeast(0), kPlain, "Curves, Data Dependent, Max") \
  X(B, float, weightDdCurvesMin, 92, 0, AtLeast(0), kPlain, "Curves, Data Dependent, Min") \
  X(B, float, weightDdSlopesMax, 96, 0, AtLeast(0), kPlain, "Slopes, Data Dependent, Max") \
  X(B, float, weightDdSlopesMin, 100, 0, AtLeast(0), kPlain, "Slopes, Data Dependent, Min") \
  X(B, float, weightDd2CurvesMax, 104, 0, AtLeast(0), kPlain, "Curves, Data Dependent 2, Max") \
  X(B, float, weightDd2CurvesMin, 108, 0, AtLeast(0), kPlain, "Curves, Data Dependent 2, Min") \
  X(B, float, weightDd2SlopesMax, 112, 0, AtLeast(0), kPlain, "Slopes, Data Dependent 2, Max") \
  X(B, float, weightDd2SlopesMin, 116, 0, AtLeast(0), kPlain, "Slopes, Data Dependent 2, Min") \
  X(B, int32_t, psfType, 120, 1, OneOf(kPsfTypeList), kMode, "Point Spread Function") /* 0 Identity ... 11 Bicubic+Decimate */ \
  X(B, int32_t, psfLensBlurRadius, 124, 2, AtLeast(1), kWork, "Lens Blur Radius") \
  X(B, float, psfGaussianStdDevH, 128, 1, AtLeast(0), kWork, "Gaussian Std. Dev., H") \
  X(B, float, psfGaussianStdDevV, 132, 1, AtLeast(0), kWork, "Gaussian Std. Dev., V") \
  X(B, int32_t, psfUniformWidth, 136, 3, AtLeast(1), kWork, "Uniform Width") \
  X(B, int32_t, psfUniformHeight, 140, 3, AtLeast(1), kWork, "Uniform Height") \
  X(B, uint8_t, deconvUseScratchDisk, 144, 0, IsFlag(), kMode, "Use Scratch Disk") \
  X(B, uint8_t[3], pad145, 145, kKeep, kUnlisted, kPlain, "") \
  X(B, int32_t, deconvScaleFactor, 148, 2, AtLeast(2), kWork, "Integer Scale Factor") \
  X(B, int32_t, deconvShortcut, 152, 1, OneOf(kShortcutList), kMode, "Enlargement Shortcut") /* 0 None, 1 YCbCr, 2 YCbCr2 */ \
  X(B, float, weightSlopesHorizontal, 156, 0, AtLeast(0), kPlain, "Slopes, Horizontal Only") \
  X(B, float, weightCurvesHorizontal, 160, 0, AtLeast(0), kPlain, "Curves, Horizontal Only") \
  X(B, float, weightOrder3Horizontal, 164, 0, AtLeast(0), kPlain, "Order 3, Horizontal Only") \
  X(B, float, weightSlopesVertical, 168, 0, AtLeast(0), kPlain, "Slopes, Vertical Only") \
  X(B, float, weightCurvesVertical, 172, 0, AtLeast(0), kPlain, "Curves, Vertical Only") \
  X(B, float, weightOrder3Vertical, 176, 0, AtLeast(0), kPlain, "Order 3, Vertical Only") \
  X(B, float[kMaxKernel], customKernelH, 180, FillFirst(15, 0), AnyNumber(), kPlain, "") /* only the first 15 coefficients of each kernel have always been cleared; the rest keep what the record held, which stored files may carry */ \
  X(B, float[kMaxKernel], customKernelV, 264, FillFirst(15, 0), AnyNumber(), kPlain, "") \
  X(B, int32_t, customKernelHCount, 348, 0, Between(0, DeconvParams::kMaxKernel), kPlain, "") /* coefficients used of customKernelH */ \
  X(B, int32_t, customKernelVCount, 352, 0, Between(0, DeconvParams::kMaxKernel), kPlain, "") \
  X(B, uint8_t, customKernelNormalize, 356, 1, IsFlag(), kPlain, "") \
  X(B, uint8_t[3], pad357, 357, kKeep, kUnlisted, kPlain, "") \
  X(B, float, psfBicubicFactor, 360, -0.5f, Between(-1, 0), kPlain, "Bicubic Factor") \
  X(B, float, tensorBlurStdDev, 364, 1, AtLeast(0), kWork, "Std. Dev. for Tensor Blur")
// clang-format on

struct DeconvParams {
  // Sits right after GammaParams (18752 + 12 = 18764). Adding kSize gives 18764 + 368 = 19132,
  // which is PeriodicParams::kOffset. Changing kSize without moving that block would make the two
  // overlap or leave a gap.
  static constexpr uint32_t kOffset = 18764;
  // The last row's offset plus its width: tensorBlurStdDev is a 4-byte float at 364, so 364 + 4 =
  // 368.
  static constexpr uint32_t kSize = 368;
  // Must come before the member expansion, because float[kMaxKernel] is an array bound there and
  // the count rows use it as their upper limit. At 21 floats each kernel spans 84 bytes:
  // customKernelH covers 180 to 264, customKernelV covers 264 to 348, and customKernelHCount
  // starts at 348.
  static constexpr int kMaxKernel = 21;

  // The pad rows after deconvUseScratchDisk (144) and customKernelNormalize (356) move the next
  // field to 148 and 360. Both are multiples of 4, so the compiler inserts no padding of its own
  // and the table's offsets match the real layout.
  ZEP_DECONV_PARAMS(ZEP_DECLARE_MEMBER, DeconvParams)

  void SetDefaults();
};

// Stops the build if a row is dropped or widened, or if a pad row no longer fills its gap.
static_assert(sizeof(DeconvParams) == DeconvParams::kSize);
// ZEP_BLOCK_OFFSET is the expansion used by the blocks whose offset column counts from zero.
// Blocks with absolute offsets, such as FileParams, use ZEP_RECORD_OFFSET instead.
ZEP_DECONV_PARAMS(ZEP_BLOCK_OFFSET, DeconvParams)
