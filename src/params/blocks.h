/*
 * Declares the parameter blocks of the settings record as plain structs whose members are
 * generated from the ZEP_*_PARAMS row lists, and checks at compile time that each member lies at
 * the offset its row states. Each row list is expanded twice in this header: inside its struct
 * through ZEP_DECLARE_MEMBER, which declares the members in row order, and after all the structs
 * through ZEP_RECORD_OFFSET or ZEP_BLOCK_OFFSET, which turns each row into a static_assert. Only a
 * row's type, name and offset are used here; its default, accepted values and label fall into the
 * macros' ignored variadic tail, so names such as Between, kKeep or cspace need not be visible to
 * this header. Each block's kOffset plus kSize equals the next block's kOffset, so the blocks lie
 * end to end without gaps in two runs, from 124 to 1784 and from 18464 to 19516.
 */
#pragma once
// The parameter blocks of the settings record. The record is written to "zep.ini" and
// into program steps byte for byte, so every block is a file format: each member sits at
// a fixed offset (checked below), little-endian, and every byte of a block is a member
// (padding included), so that a record built from zeroed memory has no undefined bytes.
//
// Each block is described once, as a list of rows
//   X(B, type, member, offset, default, accepted values, label)
// from which come the members themselves, the checks of their offsets, the block's
// defaults routine (blocks.cpp), the member table that the properties pages and the
// readers of "zep.ini" and program files use (fields.cpp) and the labels of the pages'
// rows. The offset is the record offset, or the offset within the block for the blocks
// whose layout is given that way. The default is a value, kKeep for bytes that keep what
// they held (padding, a few tails of arrays), or one of the fills of blocks.cpp. The
// accepted values are those of fields.h, or IsFlag() for a byte that is a flag and
// kUnlisted for padding and unused words, which are not in the member table. An array's
// label names its element by "%d", counted from 1.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Nothing in these declarations swaps bytes, because the blocks are stored exactly as they sit in
// memory. A build for a big-endian target therefore stops here rather than writing the int32_t,
// float and double members in the wrong byte order.
static_assert(std::endian::native == std::endian::little,
              "the settings record is stored as the little-endian memory image");

// Checks a member's offset: a block member against its record offset, or against its
// offset within the block for the blocks whose layout is given that way.
#define ZEP_RECORD_AT(Block, member, offset) \
  static_assert(Block::kOffset + offsetof(Block, member) == (offset), #member)
// Used for PostProcessParams, which has no kOffset, and for the blocks whose rows give offsets
// within the block. For those blocks a member's record position is kOffset plus the row offset,
// and that sum is not tested here. Like ZEP_RECORD_AT, it relies on offsetof, which the language
// guarantees only for standard-layout types; these structs keep that form by having only public
// data members and non-virtual functions.
#define ZEP_BLOCK_AT(Block, member, offset) \
  static_assert(offsetof(Block, member) == (offset), #member)

// What a block's rows expand to: the member (an array type needs type_identity to be
// declared from its name) and the check of its offset.
#define ZEP_DECLARE_MEMBER(B, type, member, ...) std::type_identity_t<type> member;
// Turns one row into a check of its record offset. B carries the block type because the row lists
// take it as a parameter instead of naming their struct. For FileParams' jpegQuality row, the
// expansion checks that 124 plus offsetof(FileParams, jpegQuality), which is 8, equals 132. The
// #member text becomes the assert message, so a failing row is named by its member.
#define ZEP_RECORD_OFFSET(B, type, member, offset, ...) ZEP_RECORD_AT(B, member, offset);
// Turns one row into a check of its offset within the block, with no kOffset added. For
// BlurParams' unsharpAmount row it checks that offsetof is 124. That member's record position,
// 1412 + 124 = 1536, follows from kOffset but is not checked.
#define ZEP_BLOCK_OFFSET(B, type, member, offset, ...) ZEP_BLOCK_AT(B, member, offset);

// Opening, saving, batch processing and sequences.
// clang-format off
#define ZEP_FILE_PARAMS(X, B) \
  X(B, int32_t, pngBitDepth, 124, 8, Between(8, 16).Rule(IsPngBitDepth), "Bit Depth per Channel") \
  X(B, int32_t, pngCompressionLevel, 128, 9, Between(0, 9), "Compression Level") \
  X(B, int32_t, jpegQuality, 132, 75, Between(0, 100), "Quality") \
  X(B, int32_t, jpegColorSpace, 136, 3, OneOf(kJpegColorSpaceList), "Color Space") /* 1 BW, 2 RGB, 3 YCbCr */ \
  X(B, int32_t, fitsBitDepth, 140, -32, OneOf(kFitsDepthList), "Bit Depth per Channel") /* 8, 16, 20, 32, 40 or -32 */ \
  X(B, int32_t, fitsCompression, 144, 0, AnyNumber(), "") /* 1-4 a compression suffix, anything else none */ \
  X(B, uint8_t, overwriteInputFile, 148, 0, IsFlag(), "Overwrite Input File") \
  X(B, char[256], batchSuffix, 149, "", AnyText(IsValidBatchSuffix), "Suffix") \
  X(B, char[256], batchExtension, 405, "PNG", AnyText(IsBatchExtension), "Extension") \
  X(B, uint8_t[3], pad661, 661, kKeep, kUnlisted, "") \
  X(B, int32_t, maximumCharacters, 664, 50000, AtLeast(5000), "Maximum Characters") \
  X(B, uint8_t, noFloatBuffersOnRead, 668, 0, IsFlag(), "No Floating Point Buffers") \
  X(B, uint8_t[3], pad669, 669, kKeep, kUnlisted, "") \
  X(B, int32_t, tiffBitDepth, 672, 8, Between(8, 32).Rule(IsTiffBitDepth), "Bit Depth per Channel") \
  X(B, int32_t, animationDelay, 676, 0, AtLeast(0), "Animation Delay, milliseconds") \
  X(B, int32_t, animationMode, 680, 0, OneOf(kAnimationModeList), "Animation Mode") \
  X(B, uint8_t, destroyAlignmentTemplateAtEnd, 684, 0, IsFlag(), "Destroy Alig. Temp. at End") \
  X(B, uint8_t, destroyContrastTemplateAtEnd, 685, 0, IsFlag(), "Destroy Cont. Temp. at End") \
  X(B, uint8_t[2], pad686, 686, kKeep, kUnlisted, "")
// clang-format on

struct FileParams {
  // The record offset of the first row, pngBitDepth. Every row offset in ZEP_FILE_PARAMS is this
  // value plus the member's offset within the struct, which is the sum that ZEP_RECORD_AT tests.
  static constexpr uint32_t kOffset = 124;
  // The rows end at 688 because pad686 covers bytes 686 and 687, and 688 − 124 = 564. That end is
  // ResizeParams::kOffset, so the two blocks are adjacent in the record.
  static constexpr uint32_t kSize = 564;

  // Declares the members in row order, so the order of the rows decides the offsets, and the rows
  // must be listed by ascending offset. For example, batchSuffix expands to a 256-byte array from
  // 149 to 405, which is exactly where the batchExtension row begins.
  ZEP_FILE_PARAMS(ZEP_DECLARE_MEMBER, FileParams)

  void SetDefaults();
};

// Handed whole to the back-projection post-processing of three enlargement methods. Each
// method's row in ResizeParams gives its iterations and parameters; the rest are these
// defaults.
// clang-format off
#define ZEP_POST_PROCESS_PARAMS(X, B) \
  X(B, int32_t, reserved, 0, 6, AnyNumber(), "") /* never edited */ \
  X(B, int32_t, superRezIters, 4, kKeep, AtLeast(0), "Super Rez Iters (0 is off)") \
  X(B, float, edgeSharpeningParam1, 8, kKeep, Between(0, 0.5), "Edge Sharpening Param 1") \
  X(B, float, edgeSharpeningParam2, 12, kKeep, AboveAtMost(0, 50), "Edge Sharpening Param 2") \
  X(B, float, jaggyRemoval, 16, kKeep, Between(0, 0.5), "Jaggy Removal Parameter") \
  X(B, int32_t, edgeSharpening, 20, 2, OneOf(kEdgeSharpeningList), "Edge Sharpening") /* Medium, of the edge sharpening list */
// clang-format on

struct PostProcessParams {
  // There is no kOffset here because the block is embedded three times in ResizeParams, at 984,
  // 1044 and 1096, and so has no single record position. Its rows give offsets within the block
  // and can be checked only through ZEP_BLOCK_OFFSET. Six 4-byte members give 24 bytes.
  static constexpr uint32_t kSize = 24;

  // These six members are copied as a whole into each of ResizeParams' windowlessPost, ddlPost and
  // pseudoInversePost rows. Changing a member's size here moves every later ResizeParams offset
  // after 984, and those record checks then fail.
  ZEP_POST_PROCESS_PARAMS(ZEP_DECLARE_MEMBER, PostProcessParams)

  void SetDefaults();
};

// Every resizing and enlargement method. The largest block but the program itself: a
// recorded step keeps a copy of this size.
// clang-format off
#define ZEP_RESIZE_PARAMS(X, B) \
  X(B, uint8_t, useScratchDisk, 688, 0, IsFlag(), "Use Scratch Disk") \
  X(B, uint8_t, unused689, 689, 1, kUnlisted, "") \
  X(B, uint8_t, centerToHalfPixel, 690, 1, IsFlag(), "Center to Half Pixel") \
  X(B, uint8_t, unused691, 691, 1, kUnlisted, "") \
  X(B, int32_t, numberOfIterations, 692, 1, AtLeast(0), "Number of Iterations") \
  X(B, int32_t, xinLiWindowSize, 696, 8, AtLeast(2).Even(), "Window Size") \
  X(B, int32_t, jensenWindowSize, 700, 5, Between(3, 11), "Window Size") \
  X(B, int32_t, lanczosOrder, 704, 3, Between(2, 64), "Order") \
  X(B, int32_t[4], unused708, 708, Fill(0), kUnlisted, "") \
  X(B, float, edgeDetectionParameter1, 724, 0.45f, AtLeast(0), "Edge Detection Parameter 1") \
  X(B, float, edgeDetectionParameter2, 728, 0.04f, AtLeast(0), "Edge Detection Parameter 2") \
  X(B, float, edgeBlurringParameter, 732, 10, AtLeast(0), "Edge Blurring Parameter") \
  X(B, float, bicubicSharpeningFactor, 736, -0.5f, Between(-5, 0), "Bicubic Sharpening Factor") \
  X(B, float, xinLiBias, 740, 1, Above(0), "Bias") \
  X(B, int32_t, outputWidth, 744, 0, AtLeast(1), "Output Width") \
  X(B, int32_t, outputHeight, 748, 0, AtLeast(1), "Output Height") \
  X(B, double, horizontalScaleFactor, 752, 4, Above(0), "Horizontal Scale Factor") \
  X(B, double, verticalScaleFactor, 760, 4, Above(0), "Vertical Scale Factor") \
  X(B, double, horizontalOffset, 768, 0, Between(-0.5, 0.5), "Horizontal Offset") \
  X(B, double, verticalOffset, 776, 0, Between(-0.5, 0.5), "Vertical Offset") \
  X(B, int32_t, precedence, 784, 3, OneOf(kPrecedenceList), "Precedence") /* 1-6 */ \
  X(B, int32_t, dominantChannel, 788, 0, OneOf(kResizeChannelList), "Dominant Channel") /* 0 automatic, 1-3 a channel */ \
  X(B, float, blurAmountForReductions, 792, 0.35f, AtLeast(0), "Blur Amount for Reductions") \
  X(B, float, taperedWindowWeight, 796, 0, AnyNumber(), "Tapered Window Weight") \
  X(B, float, normalizationWeight, 800, 0, Between(0, 10000).OrInfinity(10000), "Normalization Weight") /* 10000 stands for infinity */ \
  X(B, uint8_t, specialMode, 804, 1, IsFlag(), "Special Mode") \
  X(B, uint8_t, zhaoModified12thOrder, 805, 1, IsFlag(), "Zhao Modified 12th Order") \
  X(B, uint8_t[2], pad806, 806, kKeep, kUnlisted, "") \
  X(B, float, zhaoAntialiasParameter, 808, 1.5f, AtLeast(0), "Antialias Parameter for Zhao") \
  X(B, uint8_t, kernelExpansionForReductions, 812, 1, IsFlag(), "Kernel Expansion for Reductions") \
  X(B, uint8_t[3], pad813, 813, kKeep, kUnlisted, "") \
  X(B, int32_t, bpIterationsFirstPass, 816, 5, AtLeast(0), "BP Iterations (1st Pass)") \
  X(B, int32_t, backprojectionModeFirstPass, 820, 0, OneOf(kKernelList), "Backprojection Mode (1st Pass)") /* kernel list */ \
  X(B, uint8_t, unused824, 824, 0, kUnlisted, "") \
  X(B, uint8_t[3], pad825, 825, kKeep, kUnlisted, "") \
  X(B, int32_t, mbsScaleFactor, 828, 3, AtLeast(3).Odd().Or(0), "Scale Factor") \
  X(B, int32_t, oldDdlOrder, 832, 3, Between(0, 5), "Order") \
  X(B, int32_t, bpOrder, 836, 3, Between(-5, 5), "BP Order (1 to 5)") \
  X(B, double, stairScaleIncrement, 840, 1.1, Inside(1, 2), "Approximate Scale for Increment") \
  X(B, uint8_t, stairUsesLanczos, 848, 0, FlagNamed(kStairMethodList), "Bicubic or Lanczos?") \
  X(B, uint8_t[3], pad849, 849, kKeep, kUnlisted, "") \
  X(B, int32_t, tileHeight, 852, 64, AtLeast(17), "Tile Height") \
  X(B, uint8_t, oldDdlHaloSuppression, 856, 0, IsFlag(), "Halo Suppression") \
  X(B, uint8_t[3], pad857, 857, kKeep, kUnlisted, "") \
  X(B, float, pyramidScaleIncrement, 860, 1.25f, Inside(1, 2), "Approximate Scale for Increment") \
  X(B, float, pyramidSharpness, 864, 1, AtLeast(0), "Sharpness") \
  X(B, float, haloWidthFactor, 868, 1, Above(0), "Halo Width Factor") \
  X(B, float, exitTolerance, 872, 0.05f, AtLeast(0), "Exit Tolerance") \
  X(B, float, regularizationAmount, 876, 0, AtLeast(0), "Regularization Amount") \
  X(B, float, edgeSharpeningIters, 880, 0, AtLeast(0).Whole(), "Edge Sharpening Iters.") /* a whole number */ \
  X(B, float, edgeSharpeningAmount, 884, 0.2f, AtLeast(0), "Edge Sharpening Amount") \
  X(B, float, edgeRejection, 888, 0.1f, AtLeast(0), "Edge Rejection (0 is off)") \
  X(B, int32_t, bpIterationsSecondPass, 892, 0, AtLeast(0), "BP Iterations (2nd Pass)") \
  X(B, int32_t, backprojectionModeSecondPass, 896, 0, OneOf(kSecondPassKernelList), "Backprojection Mode (2nd Pass)") /* kernel list */ \
  X(B, int32_t, shortcut, 900, 1, OneOf(kShortcutList), "Shortcut") /* shortcut list */ \
  X(B, int32_t, presharpenReductionModel, 904, 0, OneOf(kKernelList), "Reduction Model") /* kernel list */ \
  X(B, int32_t, presharpenScaleFactor, 908, 4, Between(2, 9), "Approximate Scale Factor") \
  X(B, float, presharpeningAmount, 912, 1, AtLeast(0), "Amount") \
  X(B, float, presharpenAmount, 916, 0, AtLeast(0), "Presharpen Amount") \
  X(B, float, laplacianNondirectional, 920, 0, AtLeast(0), "Laplacian, Nondirectional") \
  X(B, float, identityWeight, 924, 1, AtLeast(0), "Identity") \
  X(B, float, normalization, 928, 0, AtLeast(0), "Normalization") \
  X(B, float, laplacianDirectional, 932, 20, AtLeast(0), "Laplacian, Directional") \
  X(B, int32_t, cgIterations, 936, 500, AtLeast(0), "Iterations, Conjugate Gradients") \
  X(B, int32_t, windowlessSizeIters, 940, 1, AtLeast(0), "Size Iters., k (2^k scale factor)") \
  X(B, int32_t, windowlessBackProjIters, 944, 0, AtLeast(0), "Back Proj. Iters. (0 is off)") \
  X(B, int32_t, unused948, 948, 3, kUnlisted, "") \
  X(B, int32_t, windowlessReductionMethod, 952, 3, OneOf(kReductionList), "(1) Reduction Method") /* reduction list */ \
  X(B, int32_t, windowlessBaseEnlargement, 956, 7, OneOf(kEnlargementList), "Base on Enlargement by:") /* enlargement list */ \
  X(B, float, windowlessInverseSharpeningRadius, 960, 0, AtLeast(0), "(3) Inverse Sharpening Radius") \
  X(B, float, windowlessInverseSharpeningAmount, 964, 0, AnyNumber(), "(2) Inverse Sharpening Amount") \
  X(B, uint8_t, windowlessTestReductionParams, 968, 0, IsFlag(), "Test Reduction Params. 1, 2, 3") \
  X(B, uint8_t, unused969, 969, 0, kUnlisted, "") \
  X(B, uint8_t, windowlessHaloSuppression, 970, 0, IsFlag(), "Halo Suppression") \
  X(B, uint8_t, startingEstimate, 971, 1, IsFlag(), "Starting Estimate") \
  X(B, uint8_t, windowless16Parameters, 972, 1, FlagNamed(kWindowlessParameterList), "4 or 16 Parameter?") /* 1 sixteen parameters, 0 four */ \
  X(B, uint8_t[3], pad973, 973, kKeep, kUnlisted, "") \
  X(B, int32_t, windowlessShortcut, 976, 1, OneOf(kShortcutList), "Shortcut") /* shortcut list */ \
  X(B, int32_t, unused980, 980, 31, kUnlisted, "") \
  X(B, PostProcessParams, windowlessPost, 984, Post(0, 0.1f, 20, 0), SubRecord(windowlessPost), "") \
  X(B, int32_t, ddlSizeIters, 1008, 2, AtLeast(0), "Size Iters., k (2^k scale factor)") \
  X(B, int32_t, ddlReductionMethod, 1012, 3, OneOf(kReductionList), "(1) Reduction Method") /* reduction list */ \
  X(B, int32_t, ddlBaseEnlargement, 1016, 5, OneOf(kEnlargementList), "Base on Enlargement by:") /* enlargement list */ \
  X(B, int32_t, ddlOrder, 1020, 3, Between(0, 5), "DDL Order") \
  X(B, int32_t, ddlBackProjIters, 1024, 0, AtLeast(0), "Back Proj. Iters. (0 is off)") \
  X(B, int32_t, ddlShortcut, 1028, 1, OneOf(kShortcutList), "Shortcut") /* shortcut list */ \
  X(B, uint8_t, ddlPresharpen, 1032, 1, IsFlag(), "Presharpen") \
  X(B, uint8_t, ddlTestReductionParams, 1033, 0, IsFlag(), "Test Reduction Params. 1, 2, 3") \
  X(B, uint8_t[2], pad1034, 1034, kKeep, kUnlisted, "") \
  X(B, float, ddlInverseSharpeningRadius, 1036, 0, AtLeast(0), "(3) Inverse Sharpening Radius") \
  X(B, float, ddlInverseSharpeningAmount, 1040, 0, AnyNumber(), "(2) Inverse Sharpening Amount") \
  X(B, PostProcessParams, ddlPost, 1044, Post(20, 0.2f, 20, 0), SubRecord(ddlPost), "") \
  X(B, int32_t, integerEnlargementScale, 1068, 4, AtLeast(0).Except(1), "Integer Enlargement Scale") \
  X(B, int32_t, pseudoInverseReduction, 1072, 3, OneOf(kReductionList), "(1) Pseudoinverse of Reduction:") /* reduction list */ \
  X(B, int32_t, pseudoInverseBaseEnlargement, 1076, 5, OneOf(kEnlargementList), "Base on Enlargement by:") /* enlargement list */ \
  X(B, int32_t, pseudoInverseShortcut, 1080, 1, OneOf(kShortcutList), "Shortcut") /* shortcut list */ \
  X(B, float, pseudoInverseSharpeningRadius, 1084, 0, AtLeast(0), "(3) Inverse Sharpening Radius") \
  X(B, float, pseudoInverseSharpeningAmount, 1088, 0, AnyNumber(), "(2) Inverse Sharpening Amount") \
  X(B, uint8_t, pseudoInverseTestReductionParams, 1092, 0, IsFlag(), "Test Reduction Params. 1, 2, 3") \
  X(B, uint8_t[3], pad1093, 1093, kKeep, kUnlisted, "") \
  X(B, PostProcessParams, pseudoInversePost, 1096, Post(20, 0.2f, 20, 0.1f), SubRecord(pseudoInversePost), "") \
  X(B, int32_t, seamWidth, 1120, 800, AnyNumber(), "Width") \
  X(B, int32_t, seamHeight, 1124, 800, AnyNumber(), "Height") \
  X(B, int32_t, energyFunctionType, 1128, 0, Between(0, 11), "Energy Function Type") \
  X(B, int32_t, derivativeBlendingIterations, 1132, 0, AtLeast(0), "Iterations for Derivative Blending") \
  X(B, uint8_t, updateEnergyFunction, 1136, 0, IsFlag(), "Update Energy Function") \
  X(B, uint8_t, useDiagonalDerivatives, 1137, 0, IsFlag(), "Use Diagonal Derivatives") \
  X(B, uint8_t[2], pad1138, 1138, kKeep, kUnlisted, "") \
  X(B, float, avoidanceEnergyValue, 1140, 1e16f, AnyNumber(), "Avoidance Energy Value") \
  X(B, float, removalEnergyValue, 1144, -1000, AnyNumber(), "Removal Energy Value") \
  X(B, float, blendingAvoidanceWeight, 1148, 0, AtLeast(0), "Blending Avoidance Weight")
// clang-format on

struct ResizeParams {
  // The block holds doubles at 752 to 783, so the struct is aligned to 8 bytes. Because 688 is a
  // multiple of 8, each double's offset within the struct (752 − 688 = 64, then 72, 80 and 88) is
  // aligned, and the compiler needs no hidden padding before them.
  static constexpr uint32_t kOffset = 688;
  // The last row, blendingAvoidanceWeight, ends at 1148 + 4 = 1152, and 1152 − 688 = 464, which is
  // BasicParams::kOffset. The size 464 is also a multiple of 8, so the struct's 8-byte alignment
  // adds no tail padding.
  static constexpr uint32_t kSize = 464;

  // Three rows of type PostProcessParams embed 24-byte sub-blocks. For windowlessPost, 984 + 24 =
  // 1008 is where ddlSizeIters begins, and the ddlPost and pseudoInversePost rows are followed in
  // the same way at 1068 and 1120.
  ZEP_RESIZE_PARAMS(ZEP_DECLARE_MEMBER, ResizeParams)

  void SetDefaults();
};

// Point operations and the custom curve.
// clang-format off
#define ZEP_BASIC_PARAMS(X, B) \
  X(B, float, addSubtractConstant, 1152, 0.1f, AboveAtMost(0, 1), "Constant (Fraction of Domain)") \
  X(B, float, multiplyDivideConstant, 1156, 1.1f, AnyNumber(), "Constant") \
  X(B, float, gamma, 1160, 1.1f, Above(0), "Gamma") \
  X(B, float, addSubtractColorCoefficient, 1164, 1, Above(0), "Coefficient") \
  X(B, float, interpolateColorCoefficient, 1168, 0.1f, Inside(0, 1), "Coefficient") \
  X(B, int32_t, outlierSmoothingRadius, 1172, 0, Between(0, 15), "Radius for Outlier Smoothing") \
  X(B, int32_t, lookupElements, 1176, 601, Above(0).Odd(), "Number of Lookup Elements") \
  X(B, int32_t, controlPoints, 1180, 5, Between(3, BasicParams::kMaxControlPoints).Odd().Rule(ControlPointsFitLookup), "Number of Control Points") \
  X(B, int32_t, presetFunction, 1184, 1, OneOf(kPresetFunctionList), "Preset Function") /* 0-9 */ \
  X(B, float, presetParameter, 1188, 0.1f, Above(0), "Parameter,C, for Preset") \
  X(B, float, middlePointWeight, 1192, 0.1f, Above(0), "Weight for Middle Points") \
  X(B, float, endPointWeight, 1196, 10, Above(0), "Weight for End Points") \
  X(B, float[kMaxControlPoints], curveValues, 1200, StraightCurve, AnyNumber(), "") /* the first controlPoints are used */ \
  X(B, int32_t, differentialOrder, 1324, 2, Between(1, 8), "Differential Order") \
  X(B, uint8_t[3], backgroundColor, 1328, Rgb(10, 10, 10), AnyNumber(), "Background Color") /* red, green, blue */ \
  X(B, uint8_t[3], increasingCurveColor, 1331, Rgb(255, 255, 255), AnyNumber(), "Curve Color for Increasing") \
  X(B, uint8_t[3], nonIncreasingCurveColor, 1334, Rgb(255, 100, 255), AnyNumber(), "Curve Color for Non-increasing") \
  X(B, uint8_t[3], verticalLineColor, 1337, Rgb(200, 0, 0), AnyNumber(), "Vertical Line Color") \
  X(B, uint8_t[3], horizontalLineColor, 1340, Rgb(0, 255, 0), AnyNumber(), "Horizontal Line Color") \
  X(B, uint8_t[3], centerCrossColor, 1343, Rgb(0, 0, 255), AnyNumber(), "Center Cross Color") \
  X(B, uint8_t, constrainMonotoneIncreasing, 1346, 0, IsFlag(), "Constrain Monotone Increasing") \
  X(B, uint8_t, directlyUsePresetFunction, 1347, 0, IsFlag(), "Directly Use Preset Function") \
  X(B, uint8_t, forHdr, 1348, 0, IsFlag(), "For HDR") \
  X(B, uint8_t[3], pad1349, 1349, kKeep, kUnlisted, "") \
  X(B, float, colorSaturationControl, 1352, 1, AtLeast(0), "Color Saturation Control") \
  X(B, float, shiftAmount, 1356, 0.1f, AnyNumber(), "Shift Amount")
// clang-format on

struct BasicParams {
  // The record offset of addSubtractConstant. This block's rows give record offsets, so the checks
  // after the structs add this value to each member's position within the struct.
  static constexpr uint32_t kOffset = 1152;
  // The value 1360 − 1152: the last row, shiftAmount, ends at 1356 + 4 = 1360, which is
  // GeometryParams::kOffset.
  static constexpr uint32_t kSize = 208;
  // Gives the length of curveValues, 31 floats or 124 bytes from 1200 to 1324, and the upper bound
  // of the controlPoints row. It must be declared before the member expansion below, because the
  // array row names it unqualified and that name is resolved inside the struct.
  static constexpr int kMaxControlPoints = 31;

  // The six colour rows are uint8_t[3] arrays packed back to back from 1328 to 1346, which keeps
  // the following single-byte flags at 1346, 1347 and 1348 without any filler bytes.
  ZEP_BASIC_PARAMS(ZEP_DECLARE_MEMBER, BasicParams)

  void SetDefaults();
};

// Rotation, point registration and the blank image.
// clang-format off
#define ZEP_GEOMETRY_PARAMS(X, B) \
  X(B, float, rotationAngle, 1360, 45, AnyNumber(), "Angle (degrees)") /* degrees */ \
  X(B, float, unused1364, 1364, -0.5f, kUnlisted, "") \
  X(B, float, rotationHorizontalOffset, 1368, 0, AnyNumber(), "Horizontal Offset") \
  X(B, float, rotationVerticalOffset, 1372, 0, AnyNumber(), "Vertical Offset") \
  X(B, int32_t, rotationAccuracyIterations, 1376, 0, Between(0, 3), "Iterations for Extra Accuracy") \
  X(B, int32_t, twoPointAccuracyIterations, 1380, 0, Between(0, 3), "Iterations for Extra Accuracy") \
  X(B, int32_t, fourPointAccuracyIterations, 1384, 0, Between(0, 3), "Iterations for Extra Accuracy") \
  X(B, uint8_t, perspectiveCrop, 1388, 0, IsFlag(), "Perspective Crop") \
  X(B, uint8_t[3], pad1389, 1389, kKeep, kUnlisted, "") \
  X(B, int32_t, blankWidth, 1392, 640, Above(0), "Width") \
  X(B, int32_t, blankHeight, 1396, 480, Above(0), "Height") \
  X(B, float, blankRed, 1400, 127.5f, Between(0, 255), "Background Red") \
  X(B, float, blankGreen, 1404, 127.5f, Between(0, 255), "Background Green") \
  X(B, float, blankBlue, 1408, 127.5f, Between(0, 255), "Background Blue")
// clang-format on

struct GeometryParams {
  // The record offset of rotationAngle, the first row of this block.
  static constexpr uint32_t kOffset = 1360;
  // The value 1412 − 1360: blankBlue ends at 1408 + 4 = 1412, which is where BlurParams begins.
  static constexpr uint32_t kSize = 52;

  // Every member here is 4 bytes except the perspectiveCrop flag. Its three padding bytes, 1389 to
  // 1391, bring blankWidth back to a 4-byte boundary at 1392.
  ZEP_GEOMETRY_PARAMS(ZEP_DECLARE_MEMBER, GeometryParams)

  void SetDefaults();
};

// Blur and sharpen filters. The comments give offsets within the block.
// clang-format off
#define ZEP_BLUR_PARAMS(X, B) \
  X(B, int32_t, averageIterations, 0, 1, AtLeast(1), "Iterations") \
  X(B, int32_t, lensBlurIterations, 4, 1, AtLeast(1), "Iterations") \
  X(B, int32_t, lensBlurRadius, 8, 1, AtLeast(1), "Lens Blur Radius") \
  X(B, uint8_t, lensBlurMaskedInput, 12, 0, IsFlag(), "Masked Input") \
  X(B, uint8_t[3], pad13, 13, kKeep, kUnlisted, "") \
  X(B, int32_t, medianIterations, 16, 1, AtLeast(1), "Iterations") \
  X(B, uint8_t, medianMaskedInput, 20, 0, IsFlag(), "Masked Input") \
  X(B, uint8_t, medianGaussianWeighted, 21, 0, IsFlag(), "Gaussian Weighted") \
  X(B, uint8_t[2], pad22, 22, kKeep, kUnlisted, "") \
  X(B, float, medianRadius, 24, 1, Above(0), "Radius") \
  X(B, int32_t, wmmrIterations, 28, 1, AtLeast(1), "Iterations") \
  X(B, int32_t, wmmrRadius, 32, 1, AtLeast(1), "Radius") \
  X(B, uint8_t, wmmrMaskedInput, 36, 0, IsFlag(), "Masked Input") \
  X(B, uint8_t[3], pad37, 37, kKeep, kUnlisted, "") \
  X(B, int32_t, bilateralIterations, 40, 1, AtLeast(1), "Iterations") \
  X(B, int32_t, bilateralDistribution, 44, 3, OneOf(kBilateralDistributionList), "Intensity Distribution") /* 0 None, 1 Cauchy, 2 Laplace, 3 Gaussian, 4 Uniform */ \
  X(B, int32_t, bilateralWindowSize, 48, 11, AtLeast(3).Odd(), "Window Size") \
  X(B, uint8_t, bilateralUseMedian, 52, 0, IsFlag(), "Use Bilateral Median") \
  X(B, uint8_t[3], pad53, 53, kKeep, kUnlisted, "") \
  X(B, float, bilateralSpreadFactor, 56, 2.5f, Above(0), "Intensity Spread Factor") \
  X(B, int32_t, isophoteIterations, 60, 8, AtLeast(1), "Iterations") \
  X(B, int32_t, isophoteOffset, 64, 0, AtLeast(0), "Offset") \
  X(B, int32_t, isophoteMode, 68, 0, Between(-1, 1), "Mode") \
  X(B, int32_t, isophoteModulus, 72, 0, AtLeast(0), "Modulus") \
  X(B, float, isophoteCoefficient, 76, 0.2f, Inside(0, 1), "Coefficient") \
  X(B, int32_t, jensenEdgeMode, 80, 1, Between(0, 1), "Mode") \
  X(B, int32_t, jensenEdgeWindowSize, 84, 5, AtLeast(3).Odd(), "Window Size") \
  X(B, int32_t, jensenEdgeDominantChannel, 88, 0, OneOf(kEdgeChannelList), "Dominant Channel") /* 0 automatic, 1-3 a channel */ \
  X(B, int32_t, jensenEdgeIterations, 92, 1, AtLeast(1), "Iterations") \
  X(B, int32_t, jensenEdgeSegments, 96, 1, Between(1, 32), "Segments") \
  X(B, float, jensenEdgeParameter1, 100, 0.6f, AtLeast(0), "Edge Detection Parameter 1") \
  X(B, float, jensenEdgeParameter2, 104, 0, AtLeast(0), "Edge Detection Parameter 2") \
  X(B, float, jensenEdgeBlurring, 108, 10, AtLeast(0), "Edge Blurring Parameter") \
  X(B, uint8_t, jensenEdgeDefringing, 112, 0, IsFlag(), "Use for Defringing") \
  X(B, uint8_t[3], pad113, 113, kKeep, kUnlisted, "") \
  X(B, int32_t, unsharpRadius, 116, 1, AtLeast(1), "Radius") \
  X(B, int32_t, unsharpMode, 120, 0, OneOf(kUnsharpModeList), "Mode") /* 0 Gaussian, 1 Median, 2 WMMR, 3 Lens Blur, 4 LoG */ \
  X(B, float, unsharpAmount, 124, 1, Above(0), "Amount") \
  X(B, float, unsharpBlurThreshold, 128, 0, AtLeast(0), "(1) Blur Threshold") \
  X(B, float, unsharpNoOpThreshold, 132, 0, AtLeast(0), "(2) NoOp Threshold") \
  X(B, float, unsharpSharpeningThreshold, 136, 1, AtLeast(0), "(3) Sharpening Threshold") \
  X(B, float, gaussianSx, 140, 1, AtLeast(0), "Sx") \
  X(B, float, gaussianSy, 144, 1, AtLeast(0), "Sy") \
  X(B, int32_t, xsharpenWindowSize, 148, 3, AtLeast(3).Odd(), "Window Size") \
  X(B, int32_t, xsharpenIterations, 152, 1, AtLeast(1), "Iterations") \
  X(B, float, xsharpenThreshold, 156, 5, Above(0), "Threshold") \
  X(B, float, xsharpenAmount, 160, 0.5f, AboveAtMost(0, 1), "Amount") \
  X(B, float, motionBlurDistance, 164, 21, Above(0), "Motion Blur Distance") \
  X(B, float, motionBlurAngle, 168, 0, AnyNumber(), "Motion Blur Angle") \
  X(B, float, nlMeansThreshold, 172, 1.25f, Above(0), "Threshhold") \
  X(B, int32_t, nlMeansSearchRadius, 176, 20, AtLeast(1), "Search Radius") \
  X(B, int32_t, nlMeansWindowRadius, 180, 2, AtLeast(1), "Window Radius") \
  X(B, int32_t, nlMeansDistribution, 184, 3, OneOf(kNlMeansDistributionList), "Intensity Distribution") /* 1-4 as bilateralDistribution */ \
  X(B, uint8_t, nlMeansUseMedian, 188, 0, IsFlag(), "Use NL Means Median") \
  X(B, uint8_t, nlMeansCombinedChannels, 189, 1, IsFlag(), "Combined Color Channels") \
  X(B, uint8_t, nlMeansUseModification, 190, 1, IsFlag(), "Use Modification") \
  X(B, uint8_t, pad191, 191, kKeep, kUnlisted, "") \
  X(B, int32_t, hysteresisIterations, 192, 1, AtLeast(1), "Iterations") \
  X(B, float, hysteresisTolerance, 196, 40, Above(0), "Tolerance") \
  X(B, uint8_t, hysteresisCombineChannels, 200, 0, IsFlag(), "Combine Channels") \
  X(B, uint8_t, hysteresisArtifactReduction, 201, 1, IsFlag(), "Artifact Reduction") \
  X(B, uint8_t[2], pad202, 202, kKeep, kUnlisted, "") \
  X(B, int32_t, hysteresisHaloIterations, 204, 25, AtLeast(0), "Iterations for Halo Reduction") \
  X(B, float, fastBilateralRangeStdDev, 208, 5, Above(0), "Range Std. Dev.") \
  X(B, int32_t, fastBilateralRadius, 212, 20, AtLeast(1), "Radius") \
  X(B, int32_t, fastBilateralIterations, 216, 1, AtLeast(1), "Iterations") \
  X(B, uint8_t, fastBilateralCombineChannels, 220, 1, IsFlag(), "Combine Channels") \
  X(B, uint8_t[3], pad221, 221, kKeep, kUnlisted, "") \
  X(B, int32_t, poissonIterations, 224, 50, AtLeast(1), "Poisson Iterations") \
  X(B, float, poissonSharpeningAmount, 228, 2, AtLeast(0), "Sharpening Amount") \
  X(B, float, poissonScaleFactor, 232, 0, AtLeast(0), "Scale Factor")
// clang-format on

struct BlurParams {
  // This block's rows give offsets within the block, so a member's record position is this value
  // plus the row offset. For example, poissonScaleFactor sits at 1412 + 232 = 1644.
  static constexpr uint32_t kOffset = 1412;
  // The last row ends at 232 + 4 = 236, and 1412 + 236 = 1648 is LayerParams::kOffset.
  static constexpr uint32_t kSize = 236;

  // Each single-byte flag is followed by a padding row that brings the next 4-byte member back to
  // a multiple of 4. For example, pad13 covers 13 to 15 so that medianIterations starts at 16.
  ZEP_BLUR_PARAMS(ZEP_DECLARE_MEMBER, BlurParams)

  void SetDefaults();
};

// Two-layer operations, layer matching, the combined view and blended transfer.
// clang-format off
#define ZEP_LAYER_PARAMS(X, B) \
  X(B, float, layerCoefficient, 1648, 0.1f, AnyNumber(), "Coefficient") \
  X(B, float, canvasRed, 1652, 127.5f, AnyNumber(), "R (Background)") \
  X(B, float, canvasGreen, 1656, 127.5f, AnyNumber(), "G (Background)") \
  X(B, float, canvasBlue, 1660, 127.5f, AnyNumber(), "B (Background)") \
  X(B, float, minimumForInclusion, 1664, 0, AnyNumber(), "Minimum for Inclusion") \
  X(B, float, maximumForInclusion, 1668, 255, AnyNumber(), "Maximum for Inclusion") \
  X(B, float, unused1672, 1672, 0, kUnlisted, "") \
  X(B, float, bottomLayerWeight, 1676, 1.0f / 3.0f, Inside(0, 1), "Weight for Bottom Layer") \
  X(B, uint8_t, onlyMaskInput, 1680, 0, IsFlag(), "Only Mask Input") \
  X(B, uint8_t[3], pad1681, 1681, kKeep, kUnlisted, "") \
  X(B, int32_t, waveletLevels, 1684, 0, AtLeast(0), "Number of Levels") /* 0 automatic */ \
  X(B, uint8_t, waveletMatchLad, 1688, 0, FlagNamed(kWaveletModeList), "Mode") /* 1 LAD, 0 LS */ \
  X(B, uint8_t[3], pad1689, 1689, kKeep, kUnlisted, "") \
  X(B, float, levelsPercentile, 1692, 5, AboveAtMost(0, 100), "Percentile") \
  X(B, float, levelsIncrement, 1696, 2.5f, Above(0).Rule(WithinPercentile), "Increment (<= Percentile)") \
  X(B, int32_t, cloningIterations, 1700, 500, AtLeast(0), "Iterations") \
  X(B, int32_t, cloningMode, 1704, 3, Between(0, 4), "Mode") /* 0-4 */ \
  X(B, float, outsideWeight, 1708, 3, AtLeast(0), "Outside Weight") \
  X(B, float, insideWeight, 1712, 2, Above(0), "Inside Weight") \
  X(B, uint8_t, usePyramid, 1716, 0, IsFlag(), "Use Pyramid") \
  X(B, uint8_t[3], pad1717, 1717, kKeep, kUnlisted, "")
// clang-format on

struct LayerParams {
  // The record offset of layerCoefficient. The rows give record offsets, which are checked against
  // this value plus offsetof.
  static constexpr uint32_t kOffset = 1648;
  // The value 1720 − 1648: pad1717 ends the block at 1720, where MaskParams begins.
  static constexpr uint32_t kSize = 72;

  // The block's two flags each carry three padding bytes, at 1681 and 1689, so the int32_t and
  // float rows after them stay at multiples of 4.
  ZEP_LAYER_PARAMS(ZEP_DECLARE_MEMBER, LayerParams)

  void SetDefaults();
};

// Masks and the paint brush.
// clang-format off
#define ZEP_MASK_PARAMS(X, B) \
  X(B, float, colorTolerance, 1720, 0.05f, Above(0), "Tolerance") \
  X(B, float, colorToleranceIncrement, 1724, 0.01f, Above(0), "Increment for Tolerance") \
  X(B, int32_t, queueColors, 1728, 1, Between(1, 5), "Number of Queue Colors") \
  X(B, int32_t, colorNorm, 1732, 0, OneOf(kColorNormList), "Norm") /* 0 Linf, 1 L1, 2 L2 */ \
  X(B, float, edgeTolerance, 1736, 20, Above(0), "Tolerance") \
  X(B, float, edgeToleranceIncrement, 1740, 1, Above(0), "Increment for Tolerance") \
  X(B, int32_t, edgeDetectionType, 1744, 0, OneOf(kEdgeDetectionTypeList), "Type of Edge Detection") /* 0 Sobel, 1 Prewitt, 2 LoG */ \
  X(B, int32_t, cursorRadius, 1748, 15, AtLeast(0), "Cursor Radius") /* pixels */ \
  X(B, int32_t, cursorColor, 1752, 0, OneOf(kCursorColorList), "Cursor Color") /* 0 Reverse, 1 White, 2 Black */ \
  X(B, float, logStandardDeviation, 1756, 2, Above(0), "LoG Standard Deviation") \
  X(B, int32_t, smoothMaskIterations, 1760, 100, Above(0), "Iterations") \
  X(B, uint8_t, zeroNormalization, 1764, 1, IsFlag(), "Zero Normalization") \
  X(B, uint8_t[3], pad1765, 1765, kKeep, kUnlisted, "")
// clang-format on

struct MaskParams {
  // The record offset of colorTolerance, the first row of this block.
  static constexpr uint32_t kOffset = 1720;
  // zeroNormalization and pad1765 end the block at 1768, and 1768 − 1720 = 48. That end is
  // ViewParams::kOffset.
  static constexpr uint32_t kSize = 48;

  // Except for the final flag and its padding, every member here is 4 bytes, so the rows follow
  // one another in steps of 4 from 1720 to 1764.
  ZEP_MASK_PARAMS(ZEP_DECLARE_MEMBER, MaskParams)

  void SetDefaults();
};

// The display fitted to the window.
// clang-format off
#define ZEP_VIEW_PARAMS(X, B) \
  X(B, int32_t, fitInterpolationMethod, 1768, 1, OneOf(kFitMethodList), "Interpolation Method") /* 0 Halftone ... 6 ColorOnColor */ \
  X(B, int32_t, fitLanczosOrder, 1772, 3, Between(2, 64), "Lanczos Order") \
  X(B, float, fitBicubicParameter, 1776, -0.5f, Between(-1, 0), "Bicubic Parameter") \
  X(B, int32_t, unused1780, 1780, 0, kUnlisted, "")
// clang-format on

struct ViewParams {
  // The record offset of fitInterpolationMethod.
  static constexpr uint32_t kOffset = 1768;
  // Ends at 1768 + 16 = 1784, the last byte of the first run of adjacent blocks. The next block
  // shown, BarPatternParams, begins at 18464.
  static constexpr uint32_t kSize = 16;

  // The block has four 4-byte rows. The last one, unused1780, is kUnlisted, so it fills the
  // block's size without appearing in the member table.
  ZEP_VIEW_PARAMS(ZEP_DECLARE_MEMBER, ViewParams)

  void SetDefaults();
};

// The bar pattern.
// clang-format off
#define ZEP_BAR_PATTERN_PARAMS(X, B) \
  X(B, int32_t, horizontalBarWidth, 18464, 2, AtLeast(0), "Horizontal Bar Width") \
  X(B, int32_t, horizontalBarSpacing, 18468, 8, Above(0), "Horizontal Bar Spacing") \
  X(B, int32_t, horizontalBarOffset, 18472, -1, AnyNumber(), "Horizontal Bar Offset from Top/Bottom") \
  X(B, int32_t, verticalBarWidth, 18476, 2, AtLeast(0), "Vertical Bar Width") \
  X(B, int32_t, verticalBarSpacing, 18480, 8, Above(0), "Vertical Bar Spacing") \
  X(B, int32_t, verticalBarOffset, 18484, -1, AnyNumber(), "Vertical Bar Offset from Left") \
  X(B, uint8_t, offsetFromBottom, 18488, 0, IsFlag(), "Offset from Bottom Instead of Top") \
  X(B, uint8_t[3], pad18489, 18489, kKeep, kUnlisted, "")
// clang-format on

struct BarPatternParams {
  // Starts the second run of adjacent blocks, which goes on without gaps up to ToneMapParams' end
  // at 19516.
  static constexpr uint32_t kOffset = 18464;
  // offsetFromBottom and pad18489 end the block at 18492, and 18492 − 18464 = 28. That end is
  // IfsParams::kOffset.
  static constexpr uint32_t kSize = 28;

  // The two offset rows default to -1 and accept any number. They and the width and spacing rows
  // are all int32_t, so six 4-byte members precede the flag at 18488.
  ZEP_BAR_PATTERN_PARAMS(ZEP_DECLARE_MEMBER, BarPatternParams)

  void SetDefaults();
};

// Fractal IFS coding. Comments give offsets within the block. The 24 plane fields (range
// block size to maximum multiplier, for Y, Ey, Cb and Cr) are handed to the codec in this
// order.
// clang-format off
#define ZEP_IFS_PARAMS(X, B) \
  X(B, int32_t, ifsYRangeBlockSize, 0, 5, AtLeast(2), "Y: Range Block Size") \
  X(B, int32_t, ifsYErrorCorrections, 4, 1, AtLeast(0), "Y: Number of Error Corrections") \
  X(B, int32_t, ifsYDomainRatio, 8, 2, Between(2, 3), "Y: Domain to Range Ratio") \
  X(B, float, ifsYParameter1, 12, 0.125f, AboveAtMost(0, 1), "Y: Parameter 1") \
  X(B, float, ifsYParameter2, 16, 0.01f, Inside(0, 0.5), "Y: Parameter 2") \
  X(B, float, ifsYMaxMultiplier, 20, 2, Above(0), "Y: Maximum Multiplier Size") \
  X(B, int32_t, ifsEyRangeBlockSize, 24, 0, AtLeast(2).Or(0), "Ey: Range Block Size") /* the luminance plane must be coded, the others may be switched off with a range block size of 0 */ \
  X(B, int32_t, ifsEyErrorCorrections, 28, 0, AtLeast(0), "Ey: Number of Error Corrections") \
  X(B, int32_t, ifsEyDomainRatio, 32, 2, Between(2, 3), "Ey: Domain to Range Ratio") \
  X(B, float, ifsEyParameter1, 36, 0.125f, AboveAtMost(0, 1), "Ey: Parameter 1") \
  X(B, float, ifsEyParameter2, 40, 0.01f, Inside(0, 0.5), "Ey: Parameter 2") \
  X(B, float, ifsEyMaxMultiplier, 44, 1.3f, Above(0), "Ey: Maximum Multiplier Size") \
  X(B, int32_t, ifsCbRangeBlockSize, 48, 3, AtLeast(2).Or(0), "Cb: Range Block Size") \
  X(B, int32_t, ifsCbErrorCorrections, 52, 0, AtLeast(0), "Cb: Number of Error Corrections") \
  X(B, int32_t, ifsCbDomainRatio, 56, 2, Between(2, 3), "Cb: Domain to Range Ratio") \
  X(B, float, ifsCbParameter1, 60, 0.03125f, AboveAtMost(0, 1), "Cb: Parameter 1") \
  X(B, float, ifsCbParameter2, 64, 0.04f, Inside(0, 0.5), "Cb: Parameter 2") \
  X(B, float, ifsCbMaxMultiplier, 68, 1.3f, Above(0), "Cb: Maximum Multiplier Size") \
  X(B, int32_t, ifsCrRangeBlockSize, 72, 3, AtLeast(2).Or(0), "Cr: Range Block Size") \
  X(B, int32_t, ifsCrErrorCorrections, 76, 0, AtLeast(0), "Cr: Number of Error Corrections") \
  X(B, int32_t, ifsCrDomainRatio, 80, 2, Between(2, 3), "Cr: Domain to Range Ratio") \
  X(B, float, ifsCrParameter1, 84, 0.03125f, AboveAtMost(0, 1), "Cr: Parameter 1") \
  X(B, float, ifsCrParameter2, 88, 0.04f, Inside(0, 0.5), "Cr: Parameter 2") \
  X(B, float, ifsCrMaxMultiplier, 92, 1.3f, Above(0), "Cr: Maximum Multiplier Size") \
  X(B, int32_t, ifsScaleFactor, 96, 4, AtLeast(1), "Integer Scale Factor") \
  X(B, int32_t, ifsIterations, 100, 10, AtLeast(2), "Number of Iterations") \
  X(B, int32_t, ifsYMode, 104, 1, Between(0, 1), "Y Mode") \
  X(B, int32_t, ifsEyMode, 108, 0, Between(0, 1), "Ey Mode") \
  X(B, int32_t, ifsCbMode, 112, 0, Between(0, 1), "Cb Mode") \
  X(B, int32_t, ifsCrMode, 116, 0, Between(0, 1), "Cr Mode") \
  X(B, uint8_t, ifsUseScratchDisk, 120, 1, IsFlag(), "Use Scratch Disk") \
  X(B, uint8_t[3], pad121, 121, kKeep, kUnlisted, "") \
  X(B, int32_t, ifsSharpeningFactor, 124, 0, AtLeast(0), "Y & E: Sharpening Factor") \
  X(B, uint8_t, ifsWarningMessage, 128, 1, IsFlag(), "Warning Message") \
  X(B, uint8_t, ifsUseCustomSettings, 129, 0, IsFlag(), "Use Custom Settings") \
  X(B, uint8_t[2], pad130, 130, kKeep, kUnlisted, "") \
  X(B, int32_t, ifsImageSizeMp, 132, 3, Between(0, 12), "Approx. Size of Input Image, MP") \
  X(B, int32_t, ifsImageQuality, 136, 2, OneOf(kIfsQualityList), "Approx. Quality of Input Image") /* 0 Low, 1 Medium Low, 2 Medium, 3 Medium High, 4 High */ \
  X(B, int32_t, ifsTileWidth, 140, 500, AtLeast(50), "Tile Width") \
  X(B, int32_t, ifsTileHeight, 144, 500, AtLeast(50), "Tile Height")
// clang-format on

struct IfsParams {
  // The rows give offsets within the block, so the record position of, for example, ifsTileHeight
  // is 18492 + 144 = 18636. Its 4 bytes end at 18640, which is PrintParams::kOffset.
  static constexpr uint32_t kOffset = 18492;
  // The last row ends at 144 + 4 = 148. The 24 plane fields fill the first 96 bytes, as four sets
  // of six 4-byte members at 0, 24, 48 and 72.
  static constexpr uint32_t kSize = 148;

  // The plane rows for Y, Ey, Cb and Cr share one layout with a stride of 24 bytes, so a field of
  // one plane is 24 bytes after the same field of the previous plane. For example,
  // ifsEyDomainRatio at 32 is ifsYDomainRatio at 8 plus 24.
  ZEP_IFS_PARAMS(ZEP_DECLARE_MEMBER, IfsParams)

  // The block's defaults routine; the quality preset is not applied by it.
  void Reset();
  // The defaults of the 24 plane fields and of the sharpening factor.
  void ResetPlanes();
  // With custom settings off, derives the plane fields from the image size and quality;
  // with them on, leaves everything alone.
  void ApplyPreset();
};

// Printing.
// clang-format off
#define ZEP_PRINT_PARAMS(X, B) \
  X(B, uint8_t, horizontalCentering, 18640, 1, IsFlag(), "Horizontal Centering") \
  X(B, uint8_t, verticalCentering, 18641, 0, IsFlag(), "Vertical Centering") \
  X(B, uint8_t[2], pad18642, 18642, kKeep, kUnlisted, "") \
  X(B, int32_t, printInterpolationMode, 18644, 1, OneOf(kPrintModeList), "Interpolation Mode") /* 0 Driver, 1 Triangulation, 2 Lanczos */ \
  X(B, int32_t, printLanczosOrder, 18648, 3, Between(2, 64), "Lanczos Order")
// clang-format on

struct PrintParams {
  // The record offset of horizontalCentering, whose row gives the record offset 18640.
  static constexpr uint32_t kOffset = 18640;
  // The two flags and pad18642 fill 4 bytes, and the two int32_t rows add 8, giving 12. The block
  // ends at 18652, where InpaintParams begins.
  static constexpr uint32_t kSize = 12;

  // pad18642 brings printInterpolationMode to a 4-byte boundary at 18644, after the two
  // single-byte centering flags.
  ZEP_PRINT_PARAMS(ZEP_DECLARE_MEMBER, PrintParams)

  void SetDefaults();
};

// Texture and diffusion inpainting.
// clang-format off
#define ZEP_INPAINT_PARAMS(X, B) \
  X(B, int32_t, autoregressiveWidth, 18652, 15, AtLeast(2), "Autoregressive Width") \
  X(B, int32_t, autoregressiveHeight, 18656, 15, AtLeast(2), "Autoregressive Height") \
  X(B, int32_t, stepIterations, 18660, 5000, AtLeast(0), "Step Iterations") \
  X(B, int32_t, inpaintDominantChannel, 18664, 4, OneOf(kInpaintChannelList), "Dominant Channel") /* 0 automatic, 1-3 a channel, 4 combined */ \
  X(B, int32_t, inpaintMode, 18668, 1, Between(1, 2), "Mode") /* 1 or 2 */ \
  X(B, int32_t, recalculationInterval, 18672, 100, AtLeast(1), "Recalculation Interval") \
  X(B, int32_t, enlargementScale, 18676, 4, AtLeast(2), "Enlargement Scale") \
  X(B, int32_t, evenScaleOffset, 18680, 0, AnyNumber(), "Offset for Even Scale") \
  X(B, float, stepSize, 18684, 0.5f, AtLeast(0), "Step Size") \
  X(B, float, inpaintStandardDeviation, 18688, 5, AtLeast(0), "Standard Deviation") \
  X(B, float, inpaintParameter, 18692, 1, Above(0), "Parameter") \
  X(B, float, initializationExitTolerance, 18696, 0.001f, Above(0), "Initialization Exit Tolerance") \
  X(B, uint8_t, initialize, 18700, 1, IsFlag(), "Initialize") \
  X(B, uint8_t[3], pad18701, 18701, kKeep, kUnlisted, "")
// clang-format on

struct InpaintParams {
  // The record offset of autoregressiveWidth.
  static constexpr uint32_t kOffset = 18652;
  // The value 18704 − 18652: the initialize flag at 18700 and its three padding bytes end the
  // block at 18704, which is RegularizationParams::kOffset.
  static constexpr uint32_t kSize = 52;

  // Twelve 4-byte members fill 18652 to 18699, and the trailing flag with its padding makes up the
  // last 4 bytes.
  ZEP_INPAINT_PARAMS(ZEP_DECLARE_MEMBER, InpaintParams)

  void SetDefaults();
};

// Anisotropic regularization and the shock filter. Offsets within the block.
// clang-format off
#define ZEP_REGULARIZATION_PARAMS(X, B) \
  X(B, int32_t, tschumperleIterations, 0, 70, AtLeast(1), "Iterations") \
  X(B, int32_t, tschumperleMode, 4, 1, Between(1, 2), "Mode") \
  X(B, int32_t, tschumperleRecalcInterval, 8, 1, AtLeast(1), "Recalculation Interval") \
  X(B, float, tschumperleStdDev, 12, 5, AtLeast(0), "Standard Deviation") \
  X(B, float, tschumperleBlurStep, 16, 0.5f, AtLeast(0), "Blur Step Size") \
  X(B, float, tschumperleEdgeStep, 20, 0.5f, AtLeast(0), "Edge Step Size") \
  X(B, float, tschumperleBlurParameter, 24, 1, Above(0), "Blur Parameter") \
  X(B, float, tschumperleEdgeParameter, 28, 1, Above(0), "Edge Parameter") \
  X(B, int32_t, shockIterations, 32, 5, AtLeast(1), "Iterations") \
  X(B, float, shockStdDev, 36, 1, AtLeast(0), "Standard Deviation") \
  X(B, float, shockStepSize, 40, 0.1f, Above(0), "Step Size") \
  X(B, float, shockEdgeFactor, 44, 0.1f, AtLeast(0), "Edge Factor")
// clang-format on

struct RegularizationParams {
  // The rows give offsets within the block. A member's record position is this value plus its row
  // offset; for example, shockEdgeFactor sits at 18704 + 44 = 18748.
  static constexpr uint32_t kOffset = 18704;
  // Twelve 4-byte rows give 48 bytes, and the block ends at 18752, where GammaParams begins.
  static constexpr uint32_t kSize = 48;

  // The block holds only int32_t and float rows, so no padding rows are needed.
  ZEP_REGULARIZATION_PARAMS(ZEP_DECLARE_MEMBER, RegularizationParams)

  void SetDefaults();
};

// The gamma of the GammaX colour spaces and the paint-cursor offsets.
// clang-format off
#define ZEP_GAMMA_PARAMS(X, B) \
  X(B, float, colorSpaceGamma, 18752, 2.2f, Above(0), "Color Space Gamma") \
  X(B, int32_t, paintCursorXOffset, 18756, 2, Between(-5, 5), "Paint Cursor X Offset") \
  X(B, int32_t, paintCursorYOffset, 18760, 1, Between(-5, 5), "Paint Cursor Y Offset")
// clang-format on

struct GammaParams {
  // The record offset of colorSpaceGamma.
  static constexpr uint32_t kOffset = 18752;
  // Three 4-byte rows, from 18752 to 18764. The block ends at DeconvParams::kOffset.
  static constexpr uint32_t kSize = 12;

  // The two cursor offset rows are signed int32_t because their accepted range runs from -5 to 5.
  ZEP_GAMMA_PARAMS(ZEP_DECLARE_MEMBER, GammaParams)

  void SetDefaults();
};

// Regularized deconvolution. Offsets within the block.
// clang-format off
#define ZEP_DECONV_PARAMS(X, B) \
  X(B, int32_t, deconvMethod, 0, 3, OneOf(kDeconvMethodList), "LS or LAD Decon. or Convolve ") /* 0 LAD, 1 LS, 2 Convolve, 3 Warning */ \
  X(B, int32_t, lsMinIterations, 4, 50, AtLeast(1), "Min. Iterations, LS") \
  X(B, int32_t, lsMaxIterations, 8, 750, AtLeast(1), "Max. Iterations, LS") \
  X(B, int32_t, ladMaxIterations, 12, 51, AtLeast(1), "Max. Iterations, LAD") \
  X(B, float, lsExitTolerance, 16, 1e-6f, AtLeast(0), "Exit Tolerance, LS") \
  X(B, float, ladExitTolerance, 20, 0.001f, AtLeast(0), "Exit Tolerance, LAD") \
  X(B, float, weightSlopesHV, 24, 0.01f, AtLeast(0), "Slopes, Horizontal and Vertical") \
  X(B, float, weightSlopesDiagonal, 28, 0.01f, AtLeast(0), "Slopes, Diagonals.") \
  X(B, float, weightCurvaturesHV, 32, 0, AtLeast(0), "Curvatures, Horiz. and Vert.") \
  X(B, float, weightCurvaturesDiagonal, 36, 0, AtLeast(0), "Curvatures, Diagonals") \
  X(B, float, weightThirdOrderHV, 40, 0, AtLeast(0), "3rd Order, Horiz. and Vert.") \
  X(B, float, weightThirdOrderDiagonal, 44, 0, AtLeast(0), "3rd Order, Diagonals") \
  X(B, float, weightCrossSlopesHV, 48, 0, AtLeast(0), "Cross Slopes, Horiz. and Vert.") \
  X(B, float, weightCrossSlopesDiagonal, 52, 0, AtLeast(0), "Cross Slopes, Diagonals") \
  X(B, float, weightDdSlopesHVMax, 56, 0, AtLeast(0), "Slopes, Data Dependent, HV, Max") \
  X(B, float, weightDdSlopesHVMin, 60, 0, AtLeast(0), "Slopes, Data Dependent, HV, Min") \
  X(B, float, weightDdCurvesHVMax, 64, 0, AtLeast(0), "Curves, Data Dependent, HV, Max") \
  X(B, float, weightDdCurvesHVMin, 68, 0, AtLeast(0), "Curves, Data Dependent, HV, Min") \
  X(B, float, weightDdSlopesDMax, 72, 0, AtLeast(0), "Slopes, Data Dependent, D, Max") \
  X(B, float, weightDdSlopesDMin, 76, 0, AtLeast(0), "Slopes, Data Dependent, D, Min") \
  X(B, float, weightDdCurvesDMax, 80, 0, AtLeast(0), "Curves, Data Dependent, D, Max") \
  X(B, float, weightDdCurvesDMin, 84, 0, AtLeast(0), "Curves, Data Dependent, D, Min") \
  X(B, float, weightDdCurvesMax, 88, 0, AtLeast(0), "Curves, Data Dependent, Max") \
  X(B, float, weightDdCurvesMin, 92, 0, AtLeast(0), "Curves, Data Dependent, Min") \
  X(B, float, weightDdSlopesMax, 96, 0, AtLeast(0), "Slopes, Data Dependent, Max") \
  X(B, float, weightDdSlopesMin, 100, 0, AtLeast(0), "Slopes, Data Dependent, Min") \
  X(B, float, weightDd2CurvesMax, 104, 0, AtLeast(0), "Curves, Data Dependent 2, Max") \
  X(B, float, weightDd2CurvesMin, 108, 0, AtLeast(0), "Curves, Data Dependent 2, Min") \
  X(B, float, weightDd2SlopesMax, 112, 0, AtLeast(0), "Slopes, Data Dependent 2, Max") \
  X(B, float, weightDd2SlopesMin, 116, 0, AtLeast(0), "Slopes, Data Dependent 2, Min") \
  X(B, int32_t, psfType, 120, 1, OneOf(kPsfTypeList), "Point Spread Function") /* 0 Identity ... 11 Bicubic+Decimate */ \
  X(B, int32_t, psfLensBlurRadius, 124, 2, AtLeast(1), "Lens Blur Radius") \
  X(B, float, psfGaussianStdDevH, 128, 1, AtLeast(0), "Gaussian Std. Dev., H") \
  X(B, float, psfGaussianStdDevV, 132, 1, AtLeast(0), "Gaussian Std. Dev., V") \
  X(B, int32_t, psfUniformWidth, 136, 3, AtLeast(1), "Uniform Width") \
  X(B, int32_t, psfUniformHeight, 140, 3, AtLeast(1), "Uniform Height") \
  X(B, uint8_t, deconvUseScratchDisk, 144, 0, IsFlag(), "Use Scratch Disk") \
  X(B, uint8_t[3], pad145, 145, kKeep, kUnlisted, "") \
  X(B, int32_t, deconvScaleFactor, 148, 2, AtLeast(2), "Integer Scale Factor") \
  X(B, int32_t, deconvShortcut, 152, 1, OneOf(kShortcutList), "Enlargement Shortcut") /* 0 None, 1 YCbCr, 2 YCbCr2 */ \
  X(B, float, weightSlopesHorizontal, 156, 0, AtLeast(0), "Slopes, Horizontal Only") \
  X(B, float, weightCurvesHorizontal, 160, 0, AtLeast(0), "Curves, Horizontal Only") \
  X(B, float, weightOrder3Horizontal, 164, 0, AtLeast(0), "Order 3, Horizontal Only") \
  X(B, float, weightSlopesVertical, 168, 0, AtLeast(0), "Slopes, Vertical Only") \
  X(B, float, weightCurvesVertical, 172, 0, AtLeast(0), "Curves, Vertical Only") \
  X(B, float, weightOrder3Vertical, 176, 0, AtLeast(0), "Order 3, Vertical Only") \
  X(B, float[kMaxKernel], customKernelH, 180, FillFirst(15, 0), AnyNumber(), "") /* only the first 15 coefficients of each kernel have always been cleared; the rest keep what the record held, which stored files may carry */ \
  X(B, float[kMaxKernel], customKernelV, 264, FillFirst(15, 0), AnyNumber(), "") \
  X(B, int32_t, customKernelHCount, 348, 0, Between(0, DeconvParams::kMaxKernel), "") /* coefficients used of customKernelH */ \
  X(B, int32_t, customKernelVCount, 352, 0, Between(0, DeconvParams::kMaxKernel), "") \
  X(B, uint8_t, customKernelNormalize, 356, 1, IsFlag(), "") \
  X(B, uint8_t[3], pad357, 357, kKeep, kUnlisted, "") \
  X(B, float, psfBicubicFactor, 360, -0.5f, Between(-1, 0), "Bicubic Factor") \
  X(B, float, tensorBlurStdDev, 364, 1, AtLeast(0), "Std. Dev. for Tensor Blur")
// clang-format on

struct DeconvParams {
  // The rows give offsets within the block. For example, customKernelHCount sits at 18764 + 348 =
  // 19112 in the record.
  static constexpr uint32_t kOffset = 18764;
  // The last row, tensorBlurStdDev, ends at 364 + 4 = 368, and 18764 + 368 = 19132 is
  // PeriodicParams::kOffset.
  static constexpr uint32_t kSize = 368;
  // Gives the length of customKernelH and customKernelV, 21 floats or 84 bytes each, so they sit
  // at 180 to 264 and 264 to 348. It is also the upper bound of both count rows. It must be
  // declared before the expansion below, where the array rows name it unqualified.
  static constexpr int kMaxKernel = 21;

  // The count rows, customKernelHCount and customKernelVCount, say how many leading coefficients
  // of each kernel array are used, up to 21. Their defaults of 0 mean that no coefficient is used.
  ZEP_DECONV_PARAMS(ZEP_DECLARE_MEMBER, DeconvParams)

  void SetDefaults();
};

// Periodic smoothing. Offsets within the block.
// clang-format off
#define ZEP_PERIODIC_PARAMS(X, B) \
  X(B, int32_t, periodicFunction, 0, 0, OneOf(kPeriodicFunctionList), "Smoothing Function") /* 0 Median, 1 WMMR, 2 WMMR-Average, 3 Average */ \
  X(B, int32_t, periodicIterations, 4, 1, AtLeast(1), "Iterations") \
  X(B, int32_t, periodicPoints, 8, 7, Between(2, PeriodicParams::kMaxPoints), "Number of Points (2-16)") /* offset pairs used, 2-16 */ \
  X(B, int32_t, periodicPattern, 12, 0, OneOf(kPeriodicPatternList), "Type of Pattern") /* 0 Custom, 1 Honeycomb, 2 Crosshatch */ \
  X(B, float, periodicRadius, 16, 10, Above(0), "Radius or Period of Repetition") \
  X(B, int32_t[kMaxPoints], periodicDx, 20, Fill(0), AnyNumber(), "dx%d, dy%d") \
  X(B, int32_t[kMaxPoints], periodicDy, 84, Fill(0), AnyNumber(), "")
// clang-format on

struct PeriodicParams {
  // The rows give offsets within the block, so periodicDx[0] sits at 19132 + 20 = 19152 in the
  // record.
  static constexpr uint32_t kOffset = 19132;
  // The two 64-byte arrays end at 84 + 64 = 148. The block ends at 19280, where StackParams
  // begins.
  static constexpr uint32_t kSize = 148;
  // Sizes periodicDx and periodicDy at 16 int32_t each, so periodicDy starts at 20 + 64 = 84, and
  // it bounds periodicPoints to 2 through 16. It is declared before the member expansion that
  // names it.
  static constexpr int kMaxPoints = 16;

  // The dx and dy arrays are two separate rows, but only periodicDx carries a label, "dx%d, dy%d".
  // Element i of each array therefore forms one pair, counted from 1, out of periodicPoints pairs
  // used.
  ZEP_PERIODIC_PARAMS(ZEP_DECLARE_MEMBER, PeriodicParams)

  void SetDefaults();
  // Sets the pattern: Honeycomb (1) and Crosshatch (2) fill the offset pairs and the
  // number of points from the radius; any other code means Custom (0) and keeps the
  // pairs as they are.
  void ApplyPattern(int32_t pattern);
};

// Alignment and stacking. Offsets within the block.
// clang-format off
#define ZEP_STACK_PARAMS(X, B) \
  X(B, int32_t, contrastTemplateLevels, 0, 0, AtLeast(0), "Number of Levels") \
  X(B, int32_t, stackReserved, 4, 0, AnyNumber(), "") /* read by nothing */ \
  X(B, int32_t, stackMode, 8, 0, OneOf(kStackModeList), "Mode") /* 0 Average ... 8 Extended DOF 3 */ \
  X(B, int32_t, multivariateMedianIterations, 12, 200, AtLeast(100), "Iterations for Multivariate Median") \
  X(B, int32_t, stackScaleLevels, 16, 5, Between(1, StackParams::kMaxLevels), "Number of Scale Levels") /* level parameters used, 1-8 */ \
  X(B, float[kMaxLevels], stackLevelParams, 20, Fill(-1), AboveAtMost(0, 16).OrInfinity(-1), "Level %d Param.") /* -1 stands for infinity */ \
  X(B, uint8_t, edofScratchFiles, 52, 0, IsFlag(), "Use Scratch Files for EDOF:") \
  X(B, uint8_t, alignMorphologicalAccuracy, 53, 0, IsFlag(), "Extra Morphological Accuracy") \
  X(B, uint8_t, alignNoResizing, 54, 1, IsFlag(), "No Resizing") \
  X(B, uint8_t, pad55, 55, kKeep, kUnlisted, "") \
  X(B, int32_t, alignErrorMode, 56, 1, Between(0, 2), "Error Mode") \
  X(B, int32_t, alignInterpolationAccuracy, 60, 0, Between(0, 3), "Extra Interpolation Accuracy") \
  X(B, int32_t, translationalInterpolationAccuracy, 64, 0, Between(0, 3), "Extra Interpolation Accuracy") \
  X(B, float, alignMinScale, 68, 0.9f, Between(0.5, 1), "Minimum Scale Factor") \
  X(B, float, alignMaxScale, 72, 1.5f, Between(1, 2), "Maximum Scale Factor") \
  X(B, int32_t, blockAlignSize, 76, 16, Between(8, 128), "Block Size for Block Align") \
  X(B, float, translationalPrecision, 80, 1, AboveAtMost(0, 1), "Precision in Pixels") \
  X(B, float, blockAlignSearchRadius, 84, 3, AboveAtMost(0, 10), "Search Radius for Block Align") \
  X(B, float, blockAlignSmoothing, 88, 1, AtLeast(0), "Coordinate Smoothing") \
  X(B, int32_t, blockAlignInterpolationAccuracy, 92, 0, Between(0, 3), "Extra Interpolation Accuracy") \
  X(B, float, hdrParameter1, 96, 1, Above(0), "HDR Parmeter 1") \
  X(B, int32_t, hdrColorSpace, 100, int32_t(cspace::kYCbCr), OneOf(kHdrColorSpaceList).Rule(HdrColorSpace), "HDR Color Space") /* a colour-space code word */ \
  X(B, uint8_t, hdrNoiseReduction, 104, 1, IsFlag(), "HDR Noise Reduction") \
  X(B, uint8_t[3], pad105, 105, kKeep, kUnlisted, "") \
  X(B, int32_t, fusionContrastMode, 108, 0, Between(0, 2), "Contrast Mode") \
  X(B, int32_t, fusionPoissonIterations, 112, 0, AtLeast(0), "Poisson Iterations") \
  X(B, float, fusionContrastExponent, 116, 1, Between(0, 12).OrInfinity(-1), "Wc, Contrast Exponent") /* -1 stands for infinity */ \
  X(B, float, fusionSaturationExponent, 120, 1, Between(-12, 12), "Ws, Color Saturation Exponent") \
  X(B, float, fusionExposureExponent, 124, 1, Between(0, 12), "We,Exposure Exponent") \
  X(B, float, fusionExposureStdDev, 128, 0.1f, AboveAtMost(0, 0.6), "Exposure Stand. Dev.") \
  X(B, float, fusionPoissonSharpening, 132, 1, AtLeast(1), "Poisson Sharpening Factor") \
  X(B, float, fusionCoefA, 136, 1, AtLeast(0), "Combo Coef. A") \
  X(B, float, fusionCoefB, 140, 0, AtLeast(0), "Contrast Coef. B") \
  X(B, float, fusionCoefC, 144, 0, AtLeast(0), "Saturation Coef. C") \
  X(B, float, fusionCoefD, 148, 0, AtLeast(0), "Exposure Coef. D") \
  X(B, float, edof2Tolerance1, 152, 0, AtLeast(0), "Channel 1 Tolerance") \
  X(B, float, edof2Attenuation1, 156, 0.5f, Between(0, 1), "Channel 1 Scale Attenuation") \
  X(B, float, edof2Tolerance2, 160, 0, AtLeast(0), "Channel 2 Tolerance") \
  X(B, float, edof2Attenuation2, 164, 0.5f, Between(0, 1), "Channel 2 Scale Attenuation") \
  X(B, float, edof2Tolerance3, 168, 0, AtLeast(0), "Channel 3 Tolerance") \
  X(B, float, edof2Attenuation3, 172, 0.5f, Between(0, 1), "Channel 3 Scale Attenuation") \
  X(B, int32_t, edof3PoissonIterations, 176, 50, AtLeast(0), "Poisson Iterations")
// clang-format on

struct StackParams {
  // The rows give offsets within the block. For example, hdrColorSpace sits at 19280 + 100 =
  // 19380.
  static constexpr uint32_t kOffset = 19280;
  // edof3PoissonIterations ends at 176 + 4 = 180, and 19280 + 180 = 19460 is
  // ToneMapParams::kOffset.
  static constexpr uint32_t kSize = 180;
  // Sizes stackLevelParams at 8 floats, or 32 bytes from 20 to 52, and bounds stackScaleLevels to
  // 1 through 8. It is declared before the member expansion that names it.
  static constexpr int kMaxLevels = 8;

  // The three flags at 52, 53 and 54, together with pad55, fill the 4 bytes between the level
  // array and alignErrorMode at 56.
  ZEP_STACK_PARAMS(ZEP_DECLARE_MEMBER, StackParams)

  void SetDefaults();
};

// Tone maps. Offsets within the block.
// clang-format off
#define ZEP_TONE_MAP_PARAMS(X, B) \
  X(B, float, toneMap1Contrast, 0, 0.025f, Between(0, 10), "Contrast Parameter") \
  X(B, float, toneMap1Saturation, 4, 0.5f, Above(0), "Color Saturation") \
  X(B, float, toneMap1Sharpener, 8, 2, AtLeast(0), "Sharpener") \
  X(B, int32_t, toneMap1OutlierRadius, 12, 3, AtLeast(0), "Radius For Outlier Removal") \
  X(B, int32_t, toneMap2Iterations, 16, 500, AtLeast(0), "Iterations") \
  X(B, int32_t, toneMap2Levels, 20, 0, AtLeast(0), "No. of Levels, 0-Automatic") \
  X(B, int32_t, toneMap2Preset, 24, 0, OneOf(kPresetFunctionList), "Preset Function") /* 0 None ... 9 Inverse Sigmoid */ \
  X(B, int32_t, toneMap2OutlierRadius, 28, 3, AtLeast(0), "Radius for Outlier Removal") \
  X(B, uint8_t, toneMap2Equalize, 32, 1, IsFlag(), "Equalize") \
  X(B, uint8_t, toneMap2DiagonalDifferences, 33, 1, IsFlag(), "Use Diagonal Differences") \
  X(B, uint8_t, toneMap2Magnitudes, 34, 1, IsFlag(), "Use Magnitudes") \
  X(B, uint8_t, pad35, 35, kKeep, kUnlisted, "") \
  X(B, float, toneMap2Saturation, 36, 0.5f, Above(0), "Color Saturation") \
  X(B, float, toneMap2PresetC, 40, 0.5f, Above(0), "Parameter,C, for Above") \
  X(B, int32_t, toneMap1HysteresisIterations, 44, 1, AtLeast(0), "Hysteresis Iterations") \
  X(B, float, toneMap1HysteresisTolerance, 48, 0.5f, Above(0), "Hysteresis Tolerance") \
  X(B, int32_t, toneMap1HaloIterations, 52, 250, AtLeast(0), "Iterations for Halo Reduction")
// clang-format on

struct ToneMapParams {
  // The rows give offsets within the block, so toneMap1HaloIterations sits at 19460 + 52 = 19512.
  static constexpr uint32_t kOffset = 19460;
  // The block ends at 19460 + 56 = 19516, which closes the second run of adjacent blocks that
  // began at 18464.
  static constexpr uint32_t kSize = 56;

  // The three flags at 32 to 34 and pad35 fill one 4-byte slot, so toneMap2Saturation starts at
  // 36.
  ZEP_TONE_MAP_PARAMS(ZEP_DECLARE_MEMBER, ToneMapParams)

  void SetDefaults();
};

// Catches any tail padding the compiler would add after the last row. The rows end at 24, so any
// extra byte would make sizeof differ from kSize and change the size of the three ResizeParams
// members that embed this block.
static_assert(sizeof(PostProcessParams) == PostProcessParams::kSize);
// Checks each row's offset within the block, because this block has no record offset to add.
ZEP_POST_PROCESS_PARAMS(ZEP_BLOCK_OFFSET, PostProcessParams)

static_assert(sizeof(FileParams) == FileParams::kSize);
// Each check adds FileParams::kOffset, 124, to offsetof. For example, maximumCharacters must be at
// offsetof 540, since 124 + 540 = 664.
ZEP_FILE_PARAMS(ZEP_RECORD_OFFSET, FileParams)

static_assert(sizeof(PostProcessParams) == 24);
// These checks state the offsets as literals, apart from the row list. If a row's offset and
// position were both changed, the checks expanded from the rows would still agree, but these would
// fail.
ZEP_BLOCK_AT(PostProcessParams, reserved, 0);
ZEP_BLOCK_AT(PostProcessParams, superRezIters, 4);
ZEP_BLOCK_AT(PostProcessParams, edgeSharpeningParam1, 8);
ZEP_BLOCK_AT(PostProcessParams, edgeSharpeningParam2, 12);
ZEP_BLOCK_AT(PostProcessParams, jaggyRemoval, 16);
ZEP_BLOCK_AT(PostProcessParams, edgeSharpening, 20);

// The size check covers the 8-byte alignment of ResizeParams: if the rows stopped at a size that
// is not a multiple of 8, sizeof would round up and no longer equal 464.
static_assert(sizeof(ResizeParams) == ResizeParams::kSize);
// Checks each row, including the three embedded sub-blocks. For example, pseudoInversePost must be
// at offsetof 1096 − 688 = 408.
ZEP_RESIZE_PARAMS(ZEP_RECORD_OFFSET, ResizeParams)

static_assert(sizeof(BasicParams) == BasicParams::kSize);
// Checks each row against 1152 plus offsetof. curveValues, at 1200, must sit 48 bytes into the
// struct.
ZEP_BASIC_PARAMS(ZEP_RECORD_OFFSET, BasicParams)

static_assert(sizeof(GeometryParams) == GeometryParams::kSize);
// Checks each row against 1360 plus offsetof. For example, blankWidth at 1392 is 32 bytes into the
// struct.
ZEP_GEOMETRY_PARAMS(ZEP_RECORD_OFFSET, GeometryParams)

static_assert(sizeof(BlurParams) == BlurParams::kSize);
// Checks the rows within the block. Only kOffset ties these offsets to the record, so changing
// kOffset moves every member without failing any check here.
ZEP_BLUR_PARAMS(ZEP_BLOCK_OFFSET, BlurParams)

static_assert(sizeof(LayerParams) == LayerParams::kSize);
// Checks each row against 1648 plus offsetof. For example, waveletLevels at 1684 is 36 bytes into
// the struct.
ZEP_LAYER_PARAMS(ZEP_RECORD_OFFSET, LayerParams)

static_assert(sizeof(MaskParams) == MaskParams::kSize);
// Checks each row against 1720 plus offsetof. For example, cursorRadius at 1748 is 28 bytes into
// the struct.
ZEP_MASK_PARAMS(ZEP_RECORD_OFFSET, MaskParams)

static_assert(sizeof(ViewParams) == ViewParams::kSize);
// Checks each row against 1768 plus offsetof. For example, unused1780 is 12 bytes into the struct.
ZEP_VIEW_PARAMS(ZEP_RECORD_OFFSET, ViewParams)

static_assert(sizeof(BarPatternParams) == BarPatternParams::kSize);
// Checks each row against 18464 plus offsetof. For example, offsetFromBottom at 18488 is 24 bytes
// into the struct.
ZEP_BAR_PATTERN_PARAMS(ZEP_RECORD_OFFSET, BarPatternParams)

static_assert(sizeof(IfsParams) == IfsParams::kSize);
// Checks the rows within the block, including the 24-byte stride of the plane fields. For example,
// ifsCrMaxMultiplier must be at 92, which is 20 + 3 × 24.
ZEP_IFS_PARAMS(ZEP_BLOCK_OFFSET, IfsParams)

static_assert(sizeof(PrintParams) == PrintParams::kSize);
// Checks each row against 18640 plus offsetof. For example, printLanczosOrder at 18648 is 8 bytes
// into the struct.
ZEP_PRINT_PARAMS(ZEP_RECORD_OFFSET, PrintParams)

static_assert(sizeof(InpaintParams) == InpaintParams::kSize);
// Checks each row against 18652 plus offsetof. For example, initialize at 18700 is 48 bytes into
// the struct.
ZEP_INPAINT_PARAMS(ZEP_RECORD_OFFSET, InpaintParams)

static_assert(sizeof(RegularizationParams) == RegularizationParams::kSize);
// Checks the rows within the block, from tschumperleIterations at 0 to shockEdgeFactor at 44.
ZEP_REGULARIZATION_PARAMS(ZEP_BLOCK_OFFSET, RegularizationParams)

static_assert(sizeof(GammaParams) == GammaParams::kSize);
// Checks each row against 18752 plus offsetof. For example, paintCursorYOffset at 18760 is 8 bytes
// into the struct.
ZEP_GAMMA_PARAMS(ZEP_RECORD_OFFSET, GammaParams)

static_assert(sizeof(DeconvParams) == DeconvParams::kSize);
// Checks the rows within the block, including the two 84-byte kernel arrays, which place
// customKernelHCount at 348.
ZEP_DECONV_PARAMS(ZEP_BLOCK_OFFSET, DeconvParams)

static_assert(sizeof(PeriodicParams) == PeriodicParams::kSize);
// Checks the rows within the block. periodicDy at 84 confirms that periodicDx holds exactly
// kMaxPoints int32_t values.
ZEP_PERIODIC_PARAMS(ZEP_BLOCK_OFFSET, PeriodicParams)

static_assert(sizeof(StackParams) == StackParams::kSize);
// Checks the rows within the block. edofScratchFiles at 52 confirms that stackLevelParams holds
// exactly kMaxLevels floats.
ZEP_STACK_PARAMS(ZEP_BLOCK_OFFSET, StackParams)

static_assert(sizeof(ToneMapParams) == ToneMapParams::kSize);
// Checks the rows within the block, ending with toneMap1HaloIterations at 52, whose 4 bytes reach
// the block size of 56.
ZEP_TONE_MAP_PARAMS(ZEP_BLOCK_OFFSET, ToneMapParams)
