/*
 * Declares the settings for opening, saving, batch processing and sequences as an X-macro table
 * with absolute record offsets, then builds FileParams from it and checks its size. The two
 * 256-byte text fields start at the odd offsets 149 and 405. Because of that, pad661 is needed to
 * bring maximumCharacters back to a 4-byte boundary at 664.
 */
#pragma once
// Opening, saving, batch processing and sequences.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_FILE_PARAMS(X, B) \
  X(B, int32_t, pngBitDepth, 124, 8, Between(8, 16).Rule(IsPngBitDepth), kPlain, "Bit Depth per Channel") \
  X(B, int32_t, pngCompressionLevel, 128, 9, Between(0, 9), kPlain, "Compression Level") \
  X(B, int32_t, jpegQuality, 132, 75, Between(0, 100), kPlain, "Quality") \
  X(B, int32_t, jpegColorSpace, 136, 3, OneOf(kJpegColorSpaceList), kPlain, "Color Space") /* 1 BW, 2 RGB, 3 YCbCr */ \
  X(B, int32_t, fitsBitDepth, 140, -32, OneOf(kFitsDepthList), kPlain, "Bit Depth per Channel") /* 8, 16, 20, 32, 40 or -32 */ \
  X(B, int32_t, fitsCompression, 144, 0, AnyNumber(), kPlain, "") /* 1-4 a compression suffix, anything else none */ \
  X(B, uint8_t, overwriteInputFile, 148, 0, IsFlag(), kPlain, "Overwrite Input File") \
  X(B, char[256], batchSuffix, 149, "", AnyText(IsValidBatchSuffix), kPlain, "Suffix") \
  X(B, char[256], batchExtension, 405, "PNG", AnyText(IsBatchExtension), kPlain, "Extension") \
  X(B, uint8_t[3], pad661, 661, kKeep, kUnlisted, kPlain, "") \
  X(B, int32_t, maximumCharacters, 664, 50000, AtLeast(5000), kPlain, "Maximum Characters") \
  X(B, uint8_t, noFloatBuffersOnRead, 668, 0, IsFlag(), kPlain, "No Floating Point Buffers") \
  X(B, uint8_t[3], pad669, 669, kKeep, kUnlisted, kPlain, "") \
  X(B, int32_t, tiffBitDepth, 672, 8, Between(8, 32).Rule(IsTiffBitDepth), kPlain, "Bit Depth per Channel") \
  X(B, int32_t, animationDelay, 676, 0, AtLeast(0), kPlain, "Animation Delay, milliseconds") \
  X(B, int32_t, animationMode, 680, 0, OneOf(kAnimationModeList), kPlain, "Animation Mode") \
  X(B, uint8_t, destroyAlignmentTemplateAtEnd, 684, 0, IsFlag(), kPlain, "Destroy Alig. Temp. at End") \
  X(B, uint8_t, destroyContrastTemplateAtEnd, 685, 0, IsFlag(), kPlain, "Destroy Cont. Temp. at End") \
  X(B, uint8_t[2], pad686, 686, kKeep, kUnlisted, kPlain, "")
// clang-format on

struct FileParams {
  // pngBitDepth, the first row, sits at this offset. The block ends at 124 + 564 = 688, which is
  // where ResizeParams begins.
  static constexpr uint32_t kOffset = 124;
  // Runs from 124 to the end of pad686 (686 + 2 = 688), so the size is 688 − 124 = 564.
  static constexpr uint32_t kSize = 564;

  ZEP_FILE_PARAMS(ZEP_DECLARE_MEMBER, FileParams)

  void SetDefaults();
};

// Catches any width change, such as resizing a char[256] field, that is not matched by kSize and
// the later offsets.
static_assert(sizeof(FileParams) == FileParams::kSize);
// Uses the record-offset expansion because this table's offsets count from the start of the
// record.
ZEP_FILE_PARAMS(ZEP_RECORD_OFFSET, FileParams)
