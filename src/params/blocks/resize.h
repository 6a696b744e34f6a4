/*
 * Collects the settings of every resizing and enlargement method in one X-macro table at absolute
 * offsets 688 to 1152, then declares ResizeParams from it and checks its size. Most rows are
 * scalars, but three rows each embed a whole PostProcessParams, one per method with
 * back-projection post-processing, which is why the post-processing header is included. One-byte
 * flags are grouped and followed by pad rows, so the next int32_t, float or double starts on its
 * natural boundary. Rows named unused or pad keep their slots so that later offsets never shift.
 */
#pragma once
// Every resizing and enlargement method. The largest block but the program itself: a
// recorded step keeps a copy of this size.
#include <cstdint>

#include "params/blockrows.h"
#include "params/blocks/postprocess.h"

// clang-format off
#define ZEP_RESIZE_PARAMS(X, B) \
  X(B, uint8_t, useScratchDisk, 688, 0, IsFlag(), kMode, "Use Scratch Disk") \
  X(B, uint8_t, unused689, 689, 1, kUnlisted, kPlain, "") \
  X(B, uint8_t, centerToHalfPixel, 690, 1, IsFlag(), kPlain, "Center to Half Pixel") \
  X(B, uint8_t, unused691, 691, 1, kUnlisted, kPlain, "") \
  X(B, int32_t, numberOfIterations, 692, 1, AtLeast(0), kWork, "Number of Iterations") \
  X(B, int32_t, xinLiWindowSize, 696, 8, AtLeast(2).Even(), kWork, "Window Size") \
  X(B, int32_t, jensenWindowSize, 700, 5, Between(3, 11), kWork, "Window Size") \
  X(B, int32_t, lanczosOrder, 704, 3, Between(2, 64), kPlain, "Order") \
  X(B, int32_t[4], unused708, 708, Fill(0), kUnlisted, kPlain, "") \
  X(B, float, edgeDetectionParameter1, 724, 0.45f, AtLeast(0), kPlain, "Edge Detection Parameter 1") \
  X(B, float, edgeDetectionParameter2, 728, 0.04f, AtLeast(0), kPlain, "Edge Detection Parameter 2") \
  X(B, float, edgeBlurringParameter, 732, 10, AtLeast(0), kPlain, "Edge Blurring Parameter") \
  X(B, float, bicubicSharpeningFactor, 736, -0.5f, Between(-5, 0), kPlain, "Bicubic Sharpening Factor") \
  X(B, float, xinLiBias, 740, 1, Above(0), kPlain, "Bias") \
  X(B, int32_t, outputWidth, 744, 0, AtLeast(1), kWork, "Output Width") \
  X(B, int32_t, outputHeight, 748, 0, AtLeast(1), kWork, "Output Height") \
  X(B, double, horizontalScaleFactor, 752, 4, Above(0), kWork, "Horizontal Scale Factor") \
  X(B, double, verticalScaleFactor, 760, 4, Above(0), kWork, "Vertical Scale Factor") \
  X(B, double, horizontalOffset, 768, 0, Between(-0.5, 0.5), kPlain, "Horizontal Offset") \
  X(B, double, verticalOffset, 776, 0, Between(-0.5, 0.5), kPlain, "Vertical Offset") \
  X(B, int32_t, precedence, 784, 3, OneOf(kPrecedenceList), kPlain, "Precedence") /* 1-6 */ \
  X(B, int32_t, dominantChannel, 788, 0, OneOf(kResizeChannelList), kPlain, "Dominant Channel") /* 0 automatic, 1-3 a channel */ \
  X(B, float, blurAmountForReductions, 792, 0.35f, AtLeast(0), kWork, "Blur Amount for Reductions") \
  X(B, float, taperedWindowWeight, 796, 0, AnyNumber(), kPlain, "Tapered Window Weight") \
  X(B, float, normalizationWeight, 800, 0, Between(0, 10000).OrInfinity(10000), kPlain, "Normalization Weight") /* 10000 stands for infinity */ \
  X(B, uint8_t, specialMode, 804, 1, IsFlag(), kPlain, "Special Mode") \
  X(B, uint8_t, zhaoModified12thOrder, 805, 1, IsFlag(), kPlain, "Zhao Modified 12th Order") \
  X(B, uint8_t[2], pad806, 806, kKeep, kUnlisted, kPlain, "") \
  X(B, float, zhaoAntialiasParameter, 808, 1.5f, AtLeast(0), kWork, "Antialias Parameter for Zhao") \
  X(B, uint8_t, kernelExpansionForReductions, 812, 1, IsFlag(), kPlain, "Kernel Expansion for Reductions") \
  X(B, uint8_t[3], pad813, 813, kKeep, kUnlisted, kPlain, "") \
  X(B, int32_t, bpIterationsFirstPass, 816, 5, AtLeast(0), kWork, "BP Iterations (1st Pass)") \
  X(B, int32_t, backprojectionModeFirstPass, 820, 0, OneOf(kKernelList), kPlain, "Backprojection Mode (1st Pass)") /* kernel list */ \
  X(B, uint8_t, unused824, 824, 0, kUnlisted, kPlain, "") \
  X(B, uint8_t[3], pad825, 825, kKeep, kUnlisted, kPlain, "") \
  X(B, int32_t, mbsScaleFactor, 828, 3, AtLeast(3).Odd().Or(0), kWork, "Scale Factor") \
  X(B, int32_t, oldDdlOrder, 832, 3, Between(0, 5), kPlain, "Order") \
  X(B, int32_t, bpOrder, 836, 3, Between(-5, 5), kPlain, "BP Order (1 to 5)") \
  X(B, double, stairScaleIncrement, 840, 1.1, Inside(1, 2), kWorkDown, "Approximate Scale for Increment") \
  X(B, uint8_t, stairUsesLanczos, 848, 0, FlagNamed(kStairMethodList), kMode, "Bicubic or Lanczos?") \
  X(B, uint8_t[3], pad849, 849, kKeep, kUnlisted, kPlain, "") \
  X(B, int32_t, tileHeight, 852, 64, AtLeast(17), kPlain, "Tile Height") \
  X(B, uint8_t, oldDdlHaloSuppression, 856, 0, IsFlag(), kMode, "Halo Suppression") \
  X(B, uint8_t[3], pad857, 857, kKeep, kUnlisted, kPlain, "") \
  X(B, float, pyramidScaleIncrement, 860, 1.25f, Inside(1, 2), kWorkDown, "Approximate Scale for Increment") \
  X(B, float, pyramidSharpness, 864, 1, AtLeast(0), kPlain, "Sharpness") \
  X(B, float, haloWidthFactor, 868, 1, Above(0), kPlain, "Halo Width Factor") \
  X(B, float, exitTolerance, 872, 0.05f, AtLeast(0), kPlain, "Exit Tolerance") \
  X(B, float, regularizationAmount, 876, 0, AtLeast(0), kPlain, "Regularization Amount") \
  X(B, float, edgeSharpeningIters, 880, 0, AtLeast(0).Whole(), kWork, "Edge Sharpening Iters.") /* a whole number */ \
  X(B, float, edgeSharpeningAmount, 884, 0.2f, AtLeast(0), kPlain, "Edge Sharpening Amount") \
  X(B, float, edgeRejection, 888, 0.1f, AtLeast(0), kPlain, "Edge Rejection (0 is off)") \
  X(B, int32_t, bpIterationsSecondPass, 892, 0, AtLeast(0), kWork, "BP Iterations (2nd Pass)") \
  X(B, int32_t, backprojectionModeSecondPass, 896, 0, OneOf(kSecondPassKernelList), kPlain, "Backprojection Mode (2nd Pass)") /* kernel list */ \
  X(B, int32_t, shortcut, 900, 1, OneOf(kShortcutList), kMode, "Shortcut") /* shortcut list */ \
  X(B, int32_t, presharpenReductionModel, 904, 0, OneOf(kKernelList), kPlain, "Reduction Model") /* kernel list */ \
  X(B, int32_t, presharpenScaleFactor, 908, 4, Between(2, 9), kPlain, "Approximate Scale Factor") \
  X(B, float, presharpeningAmount, 912, 1, AtLeast(0), kPlain, "Amount") \
  X(B, float, presharpenAmount, 916, 0, AtLeast(0), kPlain, "Presharpen Amount") \
  X(B, float, laplacianNondirectional, 920, 0, AtLeast(0), kPlain, "Laplacian, Nondirectional") \
  X(B, float, identityWeight, 924, 1, AtLeast(0), kPlain, "Identity") \
  X(B, float, normalization, 928, 0, AtLeast(0), kPlain, "Normalization") \
  X(B, float, laplacianDirectional, 932, 20, AtLeast(0), kPlain, "Laplacian, Directional") \
  X(B, int32_t, cgIterations, 936, 500, AtLeast(0), kWork, "Iterations, Conjugate Gradients") \
  X(B, int32_t, windowlessSizeIters, 940, 1, AtLeast(0), kWork, "Size Iters., k (2^k scale factor)") \
  X(B, int32_t, windowlessBackProjIters, 944, 0, AtLeast(0), kWork, "Back Proj. Iters. (0 is off)") \
  X(B, int32_t, unused948, 948, 3, kUnlisted, kPlain, "") \
  X(B, int32_t, windowlessReductionMethod, 952, 3, OneOf(kReductionList), kPlain, "(1) Reduction Method") /* reduction list */ \
  X(B, int32_t, windowlessBaseEnlargement, 956, 7, OneOf(kEnlargementList), kPlain, "Base on Enlargement by:") /* enlargement list */ \
  X(B, float, windowlessInverseSharpeningRadius, 960, 0, AtLeast(0), kWork, "(3) Inverse Sharpening Radius") \
  X(B, float, windowlessInverseSharpeningAmount, 964, 0, AnyNumber(), kPlain, "(2) Inverse Sharpening Amount") \
  X(B, uint8_t, windowlessTestReductionParams, 968, 0, IsFlag(), kMode, "Test Reduction Params. 1, 2, 3") \
  X(B, uint8_t, unused969, 969, 0, kUnlisted, kPlain, "") \
  X(B, uint8_t, windowlessHaloSuppression, 970, 0, IsFlag(), kMode, "Halo Suppression") \
  X(B, uint8_t, startingEstimate, 971, 1, IsFlag(), kMode, "Starting Estimate") \
  X(B, uint8_t, windowless16Parameters, 972, 1, FlagNamed(kWindowlessParameterList), kMode, "4 or 16 Parameter?") /* 1 sixteen parameters, 0 four */ \
  X(B, uint8_t[3], pad973, 973, kKeep, kUnlisted, kPlain, "") \
  X(B, int32_t, windowlessShortcut, 976, 1, OneOf(kShortcutList), kMode, "Shortcut") /* shortcut list */ \
  X(B, int32_t, unused980, 980, 31, kUnlisted, kPlain, "") \
  X(B, PostProcessParams, windowlessPost, 984, Post(0, 0.1f, 20, 0), SubRecord(windowlessPost), kPlain, "") \
  X(B, int32_t, ddlSizeIters, 1008, 2, AtLeast(0), kWork, "Size Iters., k (2^k scale factor)") \
  X(B, int32_t, ddlReductionMethod, 1012, 3, OneOf(kReductionList), kPlain, "(1) Reduction Method") /* reduction list */ \
  X(B, int32_t, ddlBaseEnlargement, 1016, 5, OneOf(kEnlargementList), kPlain, "Base on Enlargement by:") /* enlargement list */ \
  X(B, int32_t, ddlOrder, 1020, 3, Between(0, 5), kPlain, "DDL Order") \
  X(B, int32_t, ddlBackProjIters, 1024, 0, AtLeast(0), kWork, "Back Proj. Iters. (0 is off)") \
  X(B, int32_t, ddlShortcut, 1028, 1, OneOf(kShortcutList), kMode, "Shortcut") /* shortcut list */ \
  X(B, uint8_t, ddlPresharpen, 1032, 1, IsFlag(), kMode, "Presharpen") \
  X(B, uint8_t, ddlTestReductionParams, 1033, 0, IsFlag(), kMode, "Test Reduction Params. 1, 2, 3") \
  X(B, uint8_t[2], pad1034, 1034, kKeep, kUnlisted, kPlain, "") \
  X(B, float, ddlInverseSharpeningRadius, 1036, 0, AtLeast(0), kWork, "(3) Inverse Sharpening Radius") \
  X(B, float, ddlInverseSharpeningAmount, 1040, 0, AnyNumber(), kPlain, "(2) Inverse Sharpening Amount") \
  X(B, PostProcessParams, ddlPost, 1044, Post(20, 0.2f, 20, 0), SubRecord(ddlPost), kPlain, "") \
  X(B, int32_t, integerEnlargementScale, 1068, 4, AtLeast(0).Except(1), kWork, "Integer Enlargement Scale") \
  X(B, int32_t, pseudoInverseReduction, 1072, 3, OneOf(kReductionList), kPlain, "(1) Pseudoinverse of Reduction:") /* reduction list */ \
  X(B, int32_t, pseudoInverseBaseEnlargement, 1076, 5, OneOf(kEnlargementList), kPlain, "Base on Enlargement by:") /* enlargement list */ \
  X(B, int32_t, pseudoInverseShortcut, 1080, 1, OneOf(kShortcutList), kMode, "Shortcut") /* shortcut list */ \
  X(B, float, pseudoInverseSharpeningRadius, 1084, 0, AtLeast(0), kWork, "(3) Inverse Sharpening Radius") \
  X(B, float, pseudoInverseSharpeningAmount, 1088, 0, AnyNumber(), kPlain, "(2) Inverse Sharpening Amount") \
  X(B, uint8_t, pseudoInverseTestReductionParams, 1092, 0, IsFlag(), kMode, "Test Reduction Params. 1, 2, 3") \
  X(B, uint8_t[3], pad1093, 1093, kKeep, kUnlisted, kPlain, "") \
  X(B, PostProcessParams, pseudoInversePost, 1096, Post(20, 0.2f, 20, 0.1f), SubRecord(pseudoInversePost), kPlain, "") \
  X(B, int32_t, seamWidth, 1120, 800, AnyNumber(), kWork, "Width") \
  X(B, int32_t, seamHeight, 1124, 800, AnyNumber(), kWork, "Height") \
  X(B, int32_t, energyFunctionType, 1128, 0, Between(0, 11), kPlain, "Energy Function Type") \
  X(B, int32_t, derivativeBlendingIterations, 1132, 0, AtLeast(0), kWork, "Iterations for Derivative Blending") \
  X(B, uint8_t, updateEnergyFunction, 1136, 0, IsFlag(), kMode, "Update Energy Function") \
  X(B, uint8_t, useDiagonalDerivatives, 1137, 0, IsFlag(), kPlain, "Use Diagonal Derivatives") \
  X(B, uint8_t[2], pad1138, 1138, kKeep, kUnlisted, kPlain, "") \
  X(B, float, avoidanceEnergyValue, 1140, 1e16f, AnyNumber(), kPlain, "Avoidance Energy Value") \
  X(B, float, removalEnergyValue, 1144, -1000, AnyNumber(), kPlain, "Removal Energy Value") \
  X(B, float, blendingAvoidanceWeight, 1148, 0, AtLeast(0), kPlain, "Blending Avoidance Weight")
// clang-format on

struct ResizeParams {
  // Begins where FileParams ends (124 + 564). The double rows fall at block-relative 64, 72, 80,
  // 88 and 152, all multiples of 8. Because 688 is also a multiple of 8, those doubles need no
  // compiler padding.
  static constexpr uint32_t kOffset = 688;
  // blendingAvoidanceWeight at 1148 plus 4 bytes ends the block at 1152, and 1152 − 688 = 464. 464
  // is also a multiple of 8, so no tail padding is added even where a double needs 8-byte
  // alignment.
  static constexpr uint32_t kSize = 464;

  // Each embedded PostProcessParams takes exactly 24 bytes: windowlessPost covers 984 to 1008,
  // ddlPost 1044 to 1068 and pseudoInversePost 1096 to 1120, each followed directly by the next
  // row. Their Post defaults differ per method. The first value, the iterations, is 0 for the
  // windowless method and 20 for the other two. Several rows share an option list: kShortcutList
  // serves four shortcut fields here and deconvShortcut, and kReductionList and kEnlargementList
  // serve the three reduction and base-enlargement pairs. Editing one of these lists therefore
  // changes every field that names it.
  ZEP_RESIZE_PARAMS(ZEP_DECLARE_MEMBER, ResizeParams)

  void SetDefaults();
};

// Fails if a flag is added without a matching pad row, or if PostProcessParams stops being 24
// bytes. Either change would move every row after the first affected field.
static_assert(sizeof(ResizeParams) == ResizeParams::kSize);
// These offsets are absolute, hence ZEP_RECORD_OFFSET. Each embedded PostProcessParams appears
// here only by its starting offset; its inner fields take their offsets from that block's own
// zero-based table.
ZEP_RESIZE_PARAMS(ZEP_RECORD_OFFSET, ResizeParams)
