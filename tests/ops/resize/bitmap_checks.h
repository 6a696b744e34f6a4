#pragma once
// Checks the resize command tests share: a bitmap's bytes, a window's pictures as text, and
// the scratch folder empty.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/imageview.h"
#include "image/rgbbuffer.h"
#include "platform/programdir.h"

inline std::vector<uint8_t> BitmapBytes(const DisplayBitmap& b) {
  return std::vector<uint8_t>(b.data(), b.data() + b.bytes());
}

// Each picture as text with its size: the bits of a mask, the samples of an image and its
// mask's bits, a bitmap's bytes. Equal texts are equal pictures, byte for byte.
inline std::string PictureText(const bitmask& m) {
  std::string text = "bits " + std::to_string(m.width) + "x" + std::to_string(m.height) + ":";
  for (int k = 0; k < m.n; ++k) text += m.getbit(k) ? '1' : '0';
  return text;
}
inline std::string PictureText(const fpbuffer& f) {
  std::string text = "floats " + std::to_string(f.width) + "x" + std::to_string(f.height) + ":";
  for (int c = 0; c < f.channels; ++c) {
    text.append(reinterpret_cast<const char*>(f.plane[c].x), sizeof(float) * size_t(f.n));
  }
  return text + PictureText(f.mask);
}
inline std::string PictureText(const DisplayBitmap& b) {
  const std::vector<uint8_t> bytes = BitmapBytes(b);
  return "bytes " + std::to_string(b.width()) + "x" + std::to_string(b.height()) + ":" +
         std::string(bytes.begin(), bytes.end());
}
// Everything a window shows or works on: the current layer's number, both layers with
// their masks, both bitmaps (with any picture they are owed) and the selection.
inline std::string WindowText(CImageView& v) {
  return std::to_string(v.current) + PictureText(v.layers[0]) + PictureText(v.layers[1]) +
         PictureText(v.currentBitmap()) + PictureText(v.otherBitmap()) + PictureText(v.selection);
}

// Nothing in the process's scratch folder but its marker.
inline bool ScratchFolderEmpty() {
  for (const auto& e : std::filesystem::directory_iterator(ScratchDirectory())) {
    if (e.path().filename() != kScratchMarker) return false;
  }
  return true;
}
