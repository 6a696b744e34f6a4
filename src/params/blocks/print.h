/*
 * Lays out the printing settings at absolute offsets 18640 to 18652 as an X-macro table, declared
 * into PrintParams and size-checked.
 */
#pragma once
// Printing.
#include <cstdint>

#include "params/blockrows.h"

// clang-format off
#define ZEP_PRINT_PARAMS(X, B) \
  X(B, uint8_t, horizontalCentering, 18640, 1, IsFlag(), kPlain, "Horizontal Centering") \
  X(B, uint8_t, verticalCentering, 18641, 0, IsFlag(), kPlain, "Vertical Centering") \
  X(B, uint8_t[2], pad18642, 18642, kKeep, kUnlisted, kPlain, "") \
  X(B, int32_t, printInterpolationMode, 18644, 1, OneOf(kPrintModeList), kPlain, "Interpolation Mode") /* 0 Driver, 1 Triangulation, 2 Lanczos */ \
  X(B, int32_t, printLanczosOrder, 18648, 3, Between(2, 64), kPlain, "Lanczos Order")
// clang-format on

struct PrintParams {
  static constexpr uint32_t kOffset = 18640;
  // The two centering bytes and pad18642 make 4 bytes, and two int32_t fields follow: 4 + 4 + 4 =
  // 12, ending where InpaintParams begins.
  static constexpr uint32_t kSize = 12;

  ZEP_PRINT_PARAMS(ZEP_DECLARE_MEMBER, PrintParams)

  void SetDefaults();
};

static_assert(sizeof(PrintParams) == PrintParams::kSize);
ZEP_PRINT_PARAMS(ZEP_RECORD_OFFSET, PrintParams)
