#pragma once
// The pages under Image Opening, Image Saving (with the formats and batches) and Image Printing in
// the properties tree.
#include "params/pageid.h"

namespace page {
// clang-format off
inline constexpr PageId kImageSaving = Define(0);        // "Image Saving"
inline constexpr PageId kSaveFormats = Define(1);        // "Formats"
inline constexpr PageId kPng = Define(2);                // "PNG"
inline constexpr PageId kJpeg = Define(3);               // "JPEG"
inline constexpr PageId kFits = Define(4);               // "FITS"
inline constexpr PageId kBatchOperations = Define(5);    // "Batch Operations"
inline constexpr PageId kTiff = Define(6);               // "TIFF"
inline constexpr PageId kImagePrinting = Define(94);     // "Image Printing"
inline constexpr PageId kImageOpening = Define(110);     // "Image Opening"
inline constexpr PageId kOpenFormats = Define(111);      // "Formats"
inline constexpr PageId kIfsOpening = Define(120);       // "IFS"
inline constexpr PageId kIfsSaving = Define(121);        // "IFS"
inline constexpr PageId kIfsLuminance = Define(122);     // "Y & Ey"
inline constexpr PageId kIfsChroma = Define(123);        // "Cb & Cr"
// clang-format on
}  // namespace page
