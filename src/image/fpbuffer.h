#pragma once
// `fpbuffer`: the floating-point colour image of one layer. Three or four channel planes
// in one colour space, the conversion callbacks of that space, the image's own mask, and
// four views that always borrow the planes' current blocks.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "image/colorspace.h"
#include "image/pixel.h"
#include "numeric/core/bitmask.h"
#include "numeric/core/matrix.h"

class rgbbuffer;

class fpbuffer {
 public:
  int32_t width = 0;
  int32_t height = 0;
  int32_t n = 0;
  int32_t channels = 0;
  CSpaceCode code = 0;
  Convert3Fn fromrgb = nullptr;
  Convert3Fn torgb = nullptr;
  ToFourFn fromrgb4 = nullptr;
  FromFourFn torgb4 = nullptr;
  bitmask mask;
  matrix view[4];
  matrix plane[4];

  fpbuffer();
  fpbuffer(int w, int h, CSpaceCode c);
  // Copies size, code and channels; the copy starts without a mask.
  fpbuffer(const fpbuffer& src);
  fpbuffer& operator=(const fpbuffer& src) { return copy(src); }
  ~fpbuffer();

  // Re-dimensions; unless size and code are all unchanged the values become 0 and the
  // mask is emptied.
  fpbuffer& dim(int w, int h, CSpaceCode c);
  // The same without clearing the values: for a caller that writes every one of them
  // before anything reads the image (clearing a fresh block costs as much as filling it).
  fpbuffer& dimunset(int w, int h, CSpaceCode c);
  // dim to src, then its planes, and its mask when it has one.
  fpbuffer& copy(const fpbuffer& src);
  // Empties the image; with keepCode the colour space stays for a later dim.
  fpbuffer& clear(bool keepCode = false);
  fpbuffer& zero();
  // Relabels the image (callbacks, channel count) without touching values.
  fpbuffer& setcode(CSpaceCode c);
  // Converts every pixel into the space of c, through RGB.
  fpbuffer& convert(CSpaceCode c);
  // Fills the dimensioned image from a 24-bit bottom-up bitmap of the same size, given
  // the address of its top picture row.
  fpbuffer& fromdib(const uint8_t* topRow);
  // Renders into a 24-bit bottom-up bitmap of the same size (top-row address) by the byte
  // rule; with a mask only where its bit is set. Row padding is never written.
  const fpbuffer& todib(uint8_t* topRow, const bitmask* only = nullptr) const;
  fpbuffer& scale(float c);
  fpbuffer& add(const fpbuffer& other);
  // Takes the size from plane 0 and re-attaches the views, after callers re-dimensioned
  // planes directly.
  fpbuffer& syncviews();
  fpbuffer& clearmask();
  // True without a mask or with one of the image's own size.
  bool maskfits() const {
    return !mask.present() || (mask.width == width && mask.height == height);
  }
  void ranges(fpixel4& lo, fpixel4& hi) const;
  // The requested channel (1-based) when not 0, else the space's dominant one.
  int dominantchannel(int requested) const;

  // Tiles: this image, sized by the caller, is filled from the source's channels 0-2
  // starting at (x0, y0); positions outside the source are mirrored (whole-sample rule).
  fpbuffer& gettile(const fpbuffer& source, int x0, int y0);
  // The same from a 24-bit buffer, through this tile's forward conversion.
  fpbuffer& gettilergb(const rgbbuffer& source, int x0, int y0);
  // Copies the tile without its margins into channels 0-2 so that its first kept pixel
  // lands at (x0, y0); positions outside are skipped, with a mask only set ones written.
  fpbuffer& puttile(int x0, int y0, const fpbuffer& tile, const bitmask* only, int left, int right,
                    int bottom, int top);

  // Keeps the w x h block whose lower-left pixel is (x, y), with its mask. The block is
  // cut to the image; nothing happens to an empty image. Either the whole image is cropped
  // or, when memory runs out, it stays as it was.
  fpbuffer& crop(int x, int y, int w, int h);

  // Whole-pixel geometry (fpbufferturns.cpp): every channel plane and the mask move
  // together; an empty image stays as it is. rotate90 turns a quarter counter-clockwise
  // as displayed (the bottom edge becomes the right edge). rotate90 and roll make their
  // new planes before giving up the old, so running out of memory leaves the image as it
  // was. roll shifts circularly: positive dx towards higher columns, positive dy towards
  // higher rows; a distance of 0 or at least the width (height) leaves that direction
  // alone.
  fpbuffer& rotate90();
  fpbuffer& hflip();
  fpbuffer& vflip();
  fpbuffer& roll(int dx, int dy);
  // An RGB colour (0-255) in this image's colour space; the fourth component is 0 for a
  // three-channel space.
  fpixel4 colourfromrgb(float r, float g, float b) const;

  bool empty() const { return n == 0; }
  // Exchanges two images whole (planes, mask, code), without copying pixels.
  void swapwith(fpbuffer& other) noexcept;

  // FDIB files. Each returns true on failure; a failed read or combination leaves the
  // image as it was, and why, when given, says what was wrong (a failed write's reason is
  // LastWriteReason()). The readers make the file's samples finite (MakeFinite, plane by
  // plane) and tell how many they replaced through replaced when given.
  bool write(const std::string& name, bool inProgramDirectory) const;
  bool read(const std::string& name, bool inProgramDirectory, int64_t* replaced = nullptr,
            std::string* why = nullptr);
  bool addstored(const std::string& name, bool inProgramDirectory, int64_t* replaced = nullptr,
                 std::string* why = nullptr);
  bool subtractstored(const std::string& name, bool inProgramDirectory, int64_t* replaced = nullptr,
                      std::string* why = nullptr);
  static void removefile(const std::string& name);
  static void removeseries(const std::string& stem, int last);
  bool isidentity() const { return fromrgb == &fpixel::copy; }
};

// The rows of a picture as todib renders them: the byte rule, through RGB for another
// space. One per thread; it keeps its buffers from row to row.
class ByteRows {
 public:
  explicit ByteRows(int width);
  // Row j (0 the bottom) of image, of this width, into r, g and b.
  void render(const fpbuffer& image, int64_t j);
  // The rendered row as a file's line stores it: red, green and blue side by side.
  void interleave(uint8_t* line) const;
  std::vector<uint8_t> r, g, b;

 private:
  std::vector<float> c0_, c1_, c2_;
};

// What EachByteRow hands each row to: the row's index and its bytes.
using ByteRowSink = std::function<void(int j, const ByteRows& rows)>;
// Rows first to end - 1 of image rendered by ByteRows, in bands of rows on the threads
// (inline in a block of another loop): put(j, rows) for each, which writes row j's outputs
// alone. Nothing for an image of fewer than three channels.
void EachByteRow(const fpbuffer& image, int first, int end, const ByteRowSink& put);

// Bytes of padding after each row of a 24-bit bitmap of this width.
// In 64 bits: the widths a size check is about to refuse reach here too.
inline int GetRowPadding24(int width) { return int((4 - (3 * int64_t(width)) % 4) % 4); }
inline int64_t GetRowStride24(int width) { return 3 * int64_t(width) + GetRowPadding24(width); }
inline int64_t GetDibBytes24(int width, int height) { return GetRowStride24(width) * height; }

// FDIB files: the float image as it stands. Four little-endian header words (width,
// height, colour-space code, mask word count), the channel planes row 0 first, then the
// mask words when the count is not 0.
//
// Names are resolved in the program directory when asked: the numbered slots "ZEP<n>.FDIB"
// live there for good, every other name is a temporary file of this process's scratch
// folder.
std::string FdibPath(const std::string& name, bool inProgramDirectory);

// The reason a read or combination gives when the stored image does not fit the memory
// available, so that a caller can tell it as its memory message.
inline constexpr const char* kFdibMemoryReason = "Not enough memory for the stored image";

// Visits the interior of a tile (without its margins) placed so that its first kept pixel
// lands at (x0, y0) of a width x height target: f(x, y, k) with the target position and the
// tile's element index, skipping positions outside the target and, given a mask of the
// target's size, positions whose bit is clear.
template <class F>
void ForEachTilePixel(const fpbuffer& tile, int x0, int y0, int width, int height,
                      const bitmask* only, int left, int right, int bottom, int top, F f) {
  const bool masked = only && only->present() && only->width == width && only->height == height;
  for (int j = bottom; j < tile.height - top; ++j) {
    const int y = y0 + j - bottom;
    if (y < 0 || y >= height) continue;
    for (int i = left; i < tile.width - right; ++i) {
      const int x = x0 + i - left;
      if (x < 0 || x >= width || (masked && !only->get(x, y))) continue;
      f(x, y, size_t(j) * size_t(tile.width) + size_t(i));
    }
  }
}
