#include "fileio/png.h"

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "fileio/literals.h"
#include "fileio/picturememory.h"
#include "fileio/rgbpixel.h"
#include "image/pixel.h"
#include "numeric/core/hugepages.h"
#include "platform/format.h"
#include "platform/parallel.h"
#include "platform/platform.h"
#include "platform/programdir.h"
#include "platform/regularfile.h"

namespace {
const char* ColourTypeName(int type) {
  switch (type) {
    case 0:
      return "Gray";
    case 2:
      return "RGB";
    case 3:
      return "Palette";
    case 4:
      return "Gray with Alpha Channel";
    case 6:
      return "RGB with Alpha Channel";
    default:
      return "Unknown";
  }
}

constexpr png_uint_32 kMaxSide = 1000000;

// libpng reports errors by longjmp; neither its errors' texts nor its warnings are of
// interest to the user, who gets the reader's own message.
void Quiet(png_structp, png_const_charp) {}
void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

struct ReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadState() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Decoded rows of 3 samples per pixel, top row first, into the planes of image (bottom row
// first) from picture row top on: the rows in blocks over the threads.
void StoreRows(fpbuffer& image, const png_byte* pixels, int top, int count, int depth) {
  const int w = image.width, h = image.height;
  const size_t rowBytes = size_t(w) * 3 * size_t(depth / 8);
  ParallelBlocks(count, BlockFor(int64_t(w) * 16), [&](int64_t r0, int64_t r1) {
    for (int64_t r = r0; r < r1; ++r) {
      const png_byte* src = pixels + size_t(r) * rowBytes;
      const size_t k0 = size_t(h - 1 - (top + int(r))) * size_t(w);
      for (int i = 0; i < w; ++i) {
        fpixel rgb;
        if (depth == 16) {
          const png_byte* p = src + 6 * size_t(i);
          rgb = fpixel(FromWordSample(uint16_t((p[0] << 8) | p[1])),
                       FromWordSample(uint16_t((p[2] << 8) | p[3])),
                       FromWordSample(uint16_t((p[4] << 8) | p[5])));
        } else {
          const png_byte* p = src + 3 * size_t(i);
          rgb = fpixel(p[0], p[1], p[2]);
        }
        PutRgb(image, k0 + size_t(i), rgb);
      }
    }
  });
}

// Rows decoded at a time from a plain file: a few megabytes of bytes at most, so that the
// decoded image never exists whole beside the float image.
constexpr size_t kChunkBytes = size_t(4) << 20;

// The libpng part of reading, kept free of objects with destructors so that a longjmp out
// of the library skips nothing: everything that owns memory lives in the caller. Fills
// loaded (dimensioned in code) with the picture. Returns null or the complaint.
const char* DecodePng(std::FILE* file, ReadState& s, ImageFileInfo& info, CSpaceCode code,
                      fpbuffer& loaded, std::vector<png_byte>& pixels, std::vector<png_bytep>& rows,
                      bool& interlaced, bool& headerRead) {
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, Quiet);
  if (!s.png) return "Problem with PNG Pointer!";
  s.info = png_create_info_struct(s.png);
  if (!s.info) return "Problem with Info Pointer!";
  if (setjmp(png_jmpbuf(s.png))) return "Unspecified Problem!";
  png_init_io(s.png, file);
  // No header is trusted: the sizes stay within what an image can have here, ancillary
  // chunks within a few megabytes, and the image itself is checked against the memory
  // available below.
  png_set_user_limits(s.png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(s.png, 8u << 20);
  png_read_info(s.png, s.info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(s.png, s.info, &width, &height, &bitDepth, &colourType, &interlace, nullptr,
               nullptr);
  info.width = static_cast<int32_t>(width);
  info.height = static_cast<int32_t>(height);
  info.channels = png_get_channels(s.png, s.info);
  info.bitsPerChannel = bitDepth;
  info.colourType = colourType;
  interlaced = interlace != PNG_INTERLACE_NONE;
  headerRead = true;

  // Exactly three samples per pixel: palettes and grey expanded, alpha dropped. Grey of 1,
  // 2 or 4 bits is widened to 8.
  png_set_expand(s.png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(s.png);
  }
  png_set_strip_alpha(s.png);
  // Interlaced files are read here too, pass by pass into the whole image, so that their
  // 16-bit samples arrive as exactly as those of plain files.
  if (interlaced) png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  const int depth = png_get_bit_depth(s.png, s.info);
  const size_t rowBytes = png_get_rowbytes(s.png, s.info);
  if (png_get_channels(s.png, s.info) != 3 || (depth != 8 && depth != 16) ||
      rowBytes != size_t(width) * 3 * (depth / 8)) {
    return "Unspecified Problem!";
  }
  // The decoded rows, the float image and the display bitmap made of it must fit the
  // memory available together.
  if (uint64_t(width) * height > INT32_MAX) return "Unspecified Problem!";
  const size_t chunk =
      interlaced ? size_t(height) : std::clamp<size_t>(kChunkBytes / rowBytes, 1, height);
  const uint64_t need = uint64_t(rowBytes) * chunk + sizeof(png_bytep) * uint64_t(chunk) +
                        PictureBytes(width, height, FloatChannels(code));
  if (!MemoryAllows(need)) return kOutOfMemoryText;
  pixels.resize(rowBytes * chunk);
  rows.resize(chunk);
  for (size_t j = 0; j < chunk; ++j) rows[j] = pixels.data() + rowBytes * j;
  // Every value is written below before the image is used.
  loaded.dimunset(int(width), int(height), code);
  if (interlaced) {
    png_read_image(s.png, rows.data());
    StoreRows(loaded, pixels.data(), 0, int(height), depth);
  } else {
    for (png_uint_32 top = 0; top < height; top += png_uint_32(chunk)) {
      const png_uint_32 count = std::min(png_uint_32(chunk), height - top);
      png_read_rows(s.png, rows.data(), nullptr, count);
      StoreRows(loaded, pixels.data(), int(top), int(count), depth);
    }
  }
  png_read_end(s.png, nullptr);
  return nullptr;
}
}  // namespace

void LoadPng(fpbuffer& image, const std::string& path, ImageFileInfo& info) {
  info.reset();
  std::FILE* file = OpenRegularFile(path);
  if (!file) {
    info.message = "Problem Opening File!";
    return;
  }
  // Closed however the reading ends, an allocation that fails included.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
  bool interlaced = false;
  // Everything that owns memory lives outside the decoder, which libpng may leave by longjmp.
  fpbuffer loaded;
  std::vector<png_byte> pixels;
  std::vector<png_bytep> rows;
  const char* problem;
  bool headerRead = false;
  {
    ReadState state;
    problem =
        DecodePng(file, state, info, image.code, loaded, pixels, rows, interlaced, headerRead);
  }
  if (headerRead) {
    info.text = Format(
        "\nUsed %s to load file.\nWidth = %d, Height = %d\nNumber of Channels = %d, Bits per "
        "Channel = %d\nColor Type = %d  (%s), (%s)",
        "FDIB", info.width, info.height, info.channels, info.bitsPerChannel, info.colourType,
        ColourTypeName(info.colourType), interlaced ? "Interlaced" : "Not Interlaced");
  }
  if (problem) {
    info.message = problem;
    return;
  }
  image.swapwith(loaded);
}

namespace {
// The writer makes the file itself, so that filtering and deflating use every core: the rows
// are filtered a band at a time, and the filtered stream is deflated in pieces of a fixed
// size that join into one zlib stream. Every boundary is a fixed count of rows or bytes, so
// the file is the same with any number of threads. A piece starts with no history (the
// deflater takes no preset dictionary), which costs a few hundred bytes each: pieces of a
// megabyte keep that near 0.1% and still give every core a piece on a 6 MP picture.
constexpr size_t kBandBytes = size_t(8) << 20;    // filtered rows held at a time
constexpr size_t kPieceBytes = size_t(1) << 20;   // filtered bytes deflated as one piece
constexpr size_t kIdatBytes = size_t(256) << 10;  // data of one IDAT chunk

enum FilterSet : unsigned { kNone = 1, kSub = 2, kUp = 4, kAverage = 8, kPaeth = 16 };

// A filtered byte taken as signed, its magnitude. The filters work in bytes throughout,
// without branches, so that the row loops vectorise.
inline uint8_t Cost(uint8_t v) {
  const uint8_t minus = uint8_t(-v);
  return v < minus ? v : minus;
}

inline uint8_t PaethPredictor(uint8_t a, uint8_t b, uint8_t c) {
  const int16_t p = int16_t(b - c), q = int16_t(a - c), s = int16_t(p + q);
  const int16_t pa = p < 0 ? int16_t(-p) : p, pb = q < 0 ? int16_t(-q) : q,
                pc = s < 0 ? int16_t(-s) : s;
  const uint8_t bc = pb <= pc ? b : c;
  return pa <= pb && pa <= pc ? a : bc;
}

// The prediction of filter type F from the bytes left (a), above (b) and above left (c).
template <int F>
inline uint8_t Predict(uint8_t a, uint8_t b, uint8_t c) {
  if constexpr (F == 0) return 0;
  if constexpr (F == 1) return a;
  if constexpr (F == 2) return b;
  if constexpr (F == 3) return uint8_t((unsigned(a) + b) >> 1);
  if constexpr (F == 4) return PaethPredictor(a, b, c);
}

// The sum of magnitudes of the row x of n bytes filtered with type F against the raw row
// above it, with bpp bytes per pixel. The sums run in 32 bits over stretches short enough
// that they cannot overflow.
template <int F>
uint64_t FilterCost(const uint8_t* x, const uint8_t* up, size_t n, size_t bpp) {
  uint64_t sum = 0;
  const size_t head = std::min(bpp, n);
  for (size_t i = 0; i < head; ++i) sum += Cost(uint8_t(x[i] - Predict<F>(0, up[i], 0)));
  for (size_t i = head; i < n;) {
    const size_t end = std::min(n, i + (size_t(1) << 24));
    uint32_t part = 0;
    for (; i < end; ++i) part += Cost(uint8_t(x[i] - Predict<F>(x[i - bpp], up[i], up[i - bpp])));
    sum += part;
  }
  return sum;
}

// The row x filtered with type F into out.
template <int F>
void FilterInto(const uint8_t* x, const uint8_t* up, size_t n, size_t bpp, uint8_t* out) {
  const size_t head = std::min(bpp, n);
  for (size_t i = 0; i < head; ++i) out[i] = uint8_t(x[i] - Predict<F>(0, up[i], 0));
  for (size_t i = head; i < n; ++i)
    out[i] = uint8_t(x[i] - Predict<F>(x[i - bpp], up[i], up[i - bpp]));
}

// Writes the filter type and the filtered row x to out (n + 1 bytes). The type is the one of
// the allowed set whose filtered bytes, taken as signed, have the least sum of magnitudes,
// the earliest on a tie: libpng's adaptive choice, which keeps the files as small as it
// makes them.
void FilterRow(const uint8_t* x, const uint8_t* up, size_t n, size_t bpp, unsigned allowed,
               uint8_t* out) {
  int best = 0;
  uint64_t least = FilterCost<0>(x, up, n, bpp);
  const auto consider = [&](int type, uint64_t sum) {
    if (sum < least) least = sum, best = type;
  };
  if (allowed & kSub) consider(1, FilterCost<1>(x, up, n, bpp));
  if (allowed & kUp) consider(2, FilterCost<2>(x, up, n, bpp));
  if (allowed & kAverage) consider(3, FilterCost<3>(x, up, n, bpp));
  if (allowed & kPaeth) consider(4, FilterCost<4>(x, up, n, bpp));
  out[0] = uint8_t(best);
  switch (best) {
    case 0:
      std::memcpy(out + 1, x, n);
      break;
    case 1:
      FilterInto<1>(x, up, n, bpp, out + 1);
      break;
    case 2:
      FilterInto<2>(x, up, n, bpp, out + 1);
      break;
    case 3:
      FilterInto<3>(x, up, n, bpp, out + 1);
      break;
    default:
      FilterInto<4>(x, up, n, bpp, out + 1);
  }
}

// Where the last block of a raw deflate stream starts and where the stream ends, in bits
// from its first byte: found by walking its blocks, which decodes every code but keeps no
// output. False when the bytes are not one whole deflate stream.
class DeflateWalk {
 public:
  DeflateWalk(const uint8_t* data, size_t n) : data_(data), bits_(uint64_t(n) * 8) {}

  bool run() {
    for (bool final = false; !final;) {
      lastBlock_ = at_;
      final = take(1) == 1;
      const uint32_t type = take(2);
      if (type == 0) {
        at_ = (at_ + 7) & ~uint64_t(7);
        const uint32_t len = take(16), nlen = take(16);
        if ((len ^ 0xFFFFu) != nlen) return false;
        at_ += uint64_t(len) * 8;
      } else if (type == 1) {
        uint8_t lengths[288 + 30];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        std::fill(lengths + 288, lengths + 318, 5);
        if (!codes(lengths, 288, 30)) return false;
      } else if (type == 2) {
        if (!dynamicBlock()) return false;
      } else {
        return false;
      }
      if (at_ > bits_) return false;
    }
    return true;
  }
  uint64_t lastBlock() const { return lastBlock_; }
  uint64_t end() const { return at_; }

 private:
  // A canonical Huffman code: the count of codes of each length and the symbols in code
  // order.
  struct Code {
    uint16_t count[16];
    uint16_t symbol[288];
    bool make(const uint8_t* lengths, int n) {
      std::fill(count, count + 16, uint16_t(0));
      for (int i = 0; i < n; ++i) ++count[lengths[i]];
      uint16_t offset[16];
      offset[1] = 0;
      int left = 1;
      for (int len = 1; len < 16; ++len) {
        left = 2 * left - count[len];
        if (left < 0) return false;  // more codes than the lengths allow
        if (len < 15) offset[len + 1] = uint16_t(offset[len] + count[len]);
      }
      for (int i = 0; i < n; ++i) {
        if (lengths[i]) symbol[offset[lengths[i]]++] = uint16_t(i);
      }
      return true;
    }
  };

  uint32_t take(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++at_) {
      if (at_ >= bits_) {
        at_ = bits_ + 1;  // past the end: run() fails
        return 0;
      }
      v |= uint32_t((data_[at_ >> 3] >> (at_ & 7)) & 1) << i;
    }
    return v;
  }

  // A symbol of the code, its bits read first to last from the most significant; -1 when
  // the bits match no code.
  int decode(const Code& c) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
      code |= int(take(1));
      const int count = c.count[len];
      if (code - first < count) return c.symbol[index + code - first];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
      if (at_ > bits_) return -1;
    }
    return -1;
  }

  bool dynamicBlock() {
    const int nlen = int(take(5)) + 257, ndist = int(take(5)) + 1, ncode = int(take(4)) + 4;
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
    if (nlen > 286 || ndist > 30) return false;
    uint8_t lengths[288 + 30] = {};
    for (int i = 0; i < ncode; ++i) lengths[kOrder[i]] = uint8_t(take(3));
    Code lencode;
    if (!lencode.make(lengths, 19)) return false;
    for (int i = 0; i < nlen + ndist;) {
      const int sym = decode(lencode);
      if (sym < 0) return false;
      if (sym < 16) {
        lengths[i++] = uint8_t(sym);
        continue;
      }
      uint8_t value = 0;
      int repeat = 0;
      if (sym == 16) {
        if (i == 0) return false;
        value = lengths[i - 1];
        repeat = 3 + int(take(2));
      } else {
        repeat = sym == 17 ? 3 + int(take(3)) : 11 + int(take(7));
      }
      if (i + repeat > nlen + ndist) return false;
      while (repeat--) lengths[i++] = value;
    }
    if (lengths[256] == 0) return false;  // no end of block
    // The distance lengths follow the literal/length ones.
    uint8_t both[288 + 30] = {};
    std::copy(lengths, lengths + nlen, both);
    std::copy(lengths + nlen, lengths + nlen + ndist, both + 288);
    return codes(both, 288, ndist);
  }

  // The symbols of one block up to its end, with the literal/length lengths at lengths[0..288)
  // and the distance ones at lengths[288..288 + ndist).
  bool codes(const uint8_t* lengths, int nlen, int ndist) {
    static const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    Code lit, dist;
    if (!lit.make(lengths, nlen) || !dist.make(lengths + 288, ndist)) return false;
    for (;;) {
      const int sym = decode(lit);
      if (sym < 0 || sym > 285) return false;
      if (sym == 256) return true;
      if (sym < 256) continue;
      take(kLengthExtra[sym - 257]);
      const int d = decode(dist);
      if (d < 0 || d > 29) return false;
      take(d < 4 ? 0 : (d - 2) >> 1);
      if (at_ > bits_) return false;
    }
  }

  const uint8_t* data_;
  uint64_t bits_;
  uint64_t at_ = 0;
  uint64_t lastBlock_ = 0;
};

// libdeflate's level for zlib's. Its 9 and 10 made files 1 to 2% larger than zlib's 9 on
// noisy filtered rows and on flat bands and gradients, where zlib's lazy search to 258 bytes
// does well; its 12 is within 1% on every picture measured (mostly smaller), at 0.6 of
// zlib's time on noisy photographs and 0.4 on smooth pictures, where zlib's 9 follows hash
// chains of thousands of matches. Below 9 the same numbers give files as large as zlib's.
int LibdeflateLevel(int level) { return level == 9 ? 12 : level; }

// The bytes from the middle of a piece that decide how it is deflated.
constexpr size_t kSampleBytes = size_t(32) << 10;

// One thread's deflater for a level: libdeflate's, which searches for matches, beside the
// coding of literals alone (DeflateLiterals; not at level 0, which stores).
class Deflaters {
 public:
  explicit Deflaters(int level)
      : matcher_(libdeflate_alloc_compressor(LibdeflateLevel(level)), libdeflate_free_compressor),
        literals_(level > 0) {}

  // Deflates the n bytes of data into out as a piece of the one stream: the final block of
  // the stream when last, else ending on a byte boundary after a block that is not final,
  // so that the pieces, deflated apart on every core, join by concatenation.
  //
  // Matches pay on smooth pictures, flat areas and enlargements, where libdeflate's search
  // finds zlib's level 9 files at a fraction of its time. On a noisy photograph they save
  // nothing: every coder's output there is the Huffman coding of the filtered bytes, and the
  // search for matches that are not there took 80% of the save. So a piece is coded as
  // literals alone when its middle kSampleBytes, deflated both ways, show that matches save
  // less than 0.5% of it; every other piece takes the matcher, and a short one is deflated
  // both ways whole, the smaller kept.
  bool Piece(const uint8_t* data, size_t n, bool last, std::vector<uint8_t>& out) {
    if (!matcher_) return false;
    if (!literals_) return Matched(data, n, last, out);
    if (n < 2 * kSampleBytes) {
      if (!Matched(data, n, last, out)) return false;
      scratch_.clear();
      DeflateLiterals(data, n, last, scratch_);
      if (scratch_.size() < out.size()) out.swap(scratch_);
      return true;
    }
    const uint8_t* sample = data + (n - kSampleBytes) / 2;
    scratch_.resize(libdeflate_deflate_compress_bound(matcher_.get(), kSampleBytes));
    const size_t matched = libdeflate_deflate_compress(matcher_.get(), sample, kSampleBytes,
                                                       scratch_.data(), scratch_.size());
    scratch_.clear();
    DeflateLiterals(sample, kSampleBytes, false, scratch_);
    // A matcher that fails (0) fails again on the whole piece, and so the save.
    if (matched == 0 || 200 * matched < 199 * scratch_.size()) return Matched(data, n, last, out);
    out.clear();
    DeflateLiterals(data, n, last, out);
    return true;
  }

 private:
  // libdeflate always ends its stream with a final block; a piece but the last has the
  // final mark of that block cleared and is closed by an empty stored block, as zlib's sync
  // flush closes it.
  bool Matched(const uint8_t* data, size_t n, bool last, std::vector<uint8_t>& out) {
    out.resize(libdeflate_deflate_compress_bound(matcher_.get(), n) + 5);
    const size_t bytes =
        libdeflate_deflate_compress(matcher_.get(), data, n, out.data(), out.size());
    if (bytes == 0) return false;
    out.resize(bytes);
    if (last) return true;
    DeflateWalk walk(out.data(), bytes);
    if (!walk.run() || (walk.end() + 7) / 8 != bytes) return false;
    out[walk.lastBlock() >> 3] &= uint8_t(~(1u << (walk.lastBlock() & 7)));
    // The stored block's three header bits (all 0) go after the last code, then the bits
    // to the byte boundary, then its length 0 and that length's complement.
    const uint64_t end = walk.end();
    if (end & 7) out.back() &= uint8_t((1u << (end & 7)) - 1);
    if (end % 8 == 0 || end % 8 > 5) out.push_back(0);
    out.insert(out.end(), {0, 0, 0xFF, 0xFF});
    return true;
  }

  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> matcher_;
  bool literals_;
  std::vector<uint8_t> scratch_;
};

// Deflaters for the threads of one save, each made when a thread first needs one and kept
// for the pieces after.
class DeflaterPool {
 public:
  explicit DeflaterPool(int level) : level_(level) {}
  std::unique_ptr<Deflaters> Take() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<Deflaters> d = std::move(idle_.back());
        idle_.pop_back();
        return d;
      }
    }
    return std::make_unique<Deflaters>(level_);
  }
  void Give(std::unique_ptr<Deflaters> d) {
    const std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(d));
  }

 private:
  int level_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Deflaters>> idle_;
};

void PutBigEndian(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// The chunks of a PNG file on an open file; the zlib stream goes into IDAT chunks of
// kIdatBytes (the last shorter).
class PngChunks {
 public:
  explicit PngChunks(std::FILE* file) : file_(file) { idat_.reserve(kIdatBytes); }
  void Put(const void* data, size_t n) {
    ok_ = ok_ && (n == 0 || std::fwrite(data, 1, n, file_) == n);
  }
  void Chunk(const char* type, const uint8_t* data, size_t n) {
    uint8_t head[8];
    PutBigEndian(head, uint32_t(n));
    std::memcpy(head + 4, type, 4);
    uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (n) crc = libdeflate_crc32(crc, data, n);
    uint8_t tail[4];
    PutBigEndian(tail, uint32_t(crc));
    Put(head, 8);
    Put(data, n);
    Put(tail, 4);
  }
  void Compressed(const uint8_t* data, size_t n) {
    while (n) {
      const size_t take = std::min(n, kIdatBytes - idat_.size());
      idat_.insert(idat_.end(), data, data + take);
      data += take;
      n -= take;
      if (idat_.size() == kIdatBytes) EndCompressed();
    }
  }
  void EndCompressed() {
    if (!idat_.empty()) Chunk("IDAT", idat_.data(), idat_.size());
    idat_.clear();
  }
  bool ok() const { return ok_; }

 private:
  std::FILE* file_;
  std::vector<uint8_t> idat_;
  bool ok_ = true;
};

// The samples of image row `row` (top row first) as the file stores them: big-endian when 16
// bits.
void PackRow(const fpbuffer& image, int row, int depth, uint8_t* dst) {
  const int w = image.width;
  const size_t k0 = size_t(image.height - 1 - row) * size_t(w);
  if (depth == 8 && image.channels == 3 && image.isidentity()) {
    // The planes are the colours: the byte rule straight from them, a loop that vectorises.
    const float *r = image.plane[0].x + k0, *g = image.plane[1].x + k0, *b = image.plane[2].x + k0;
    for (int i = 0; i < w; ++i)
      ByteRule(r[i], g[i], b[i], dst[3 * i], dst[3 * i + 1], dst[3 * i + 2]);
    return;
  }
  for (int i = 0; i < w; ++i) {
    const fpixel c = GetRgb(image, k0 + size_t(i));
    if (depth == 8) {
      const bytepixel b = bytepixel::fromfpixel(c);
      dst[3 * i] = b.r;
      dst[3 * i + 1] = b.g;
      dst[3 * i + 2] = b.b;
    } else {
      const wordpixel wp = wordpixel::fromfpixel(c);
      const uint16_t v[3] = {wp.r, wp.g, wp.b};
      for (int s = 0; s < 3; ++s) {
        dst[6 * i + 2 * s] = uint8_t(v[s] >> 8);
        dst[6 * i + 2 * s + 1] = uint8_t(v[s] & 0xFF);
      }
    }
  }
}

const char* EncodePng(std::FILE* file, const fpbuffer& image, int depth, int level) {
  const int w = image.width, h = image.height;
  const size_t bpp = size_t(3 * depth / 8), rowBytes = size_t(w) * bpp, line = rowBytes + 1;
  PngChunks png(file);
  static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  png.Put(kSignature, 8);
  uint8_t ihdr[13];
  PutBigEndian(ihdr, uint32_t(w));
  PutBigEndian(ihdr + 4, uint32_t(h));
  ihdr[8] = uint8_t(depth);
  ihdr[9] = 2;  // RGB
  ihdr[10] = ihdr[11] = ihdr[12] = 0;
  png.Chunk("IHDR", ihdr, 13);

  // The filters libpng tries: all of them, but none that reads a row above a single row
  // or a pixel beside a single column.
  unsigned allowed = kNone | kSub | kUp | kAverage | kPaeth;
  if (h == 1) allowed &= ~unsigned(kUp | kAverage | kPaeth);
  if (w == 1) allowed &= ~unsigned(kSub | kAverage | kPaeth);

  // The zlib header zlib itself writes for a 32 KB window at this level.
  const unsigned levelFlags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = (0x78u << 8) | (levelFlags << 6);
  header += 31 - header % 31;
  const uint8_t zhead[2] = {uint8_t(header >> 8), uint8_t(header)};
  png.Compressed(zhead, 2);

  const size_t bandRows = std::clamp<size_t>(kBandBytes / line, 1, size_t(h));
  // The band buffers come fresh for every save and every byte is written before it is
  // read: they are not cleared, and are asked for as huge pages, so that filling them does
  // not fault on every 4 KB page. Row 0 of raw holds the last raw row of the band before
  // (zeros above the first row).
  const size_t rawBytes = (bandRows + 1) * rowBytes;
  const std::unique_ptr<uint8_t[]> raw(new uint8_t[rawBytes]);
  PreferHugePagesOf(raw.get(), rawBytes);
  std::memset(raw.get(), 0, rowBytes);
  // The filtered stream not yet deflated: whole pieces go as soon as a band is filtered,
  // so less than one waits for the next band.
  const size_t streamBytes = bandRows * line + kPieceBytes;
  const std::unique_ptr<uint8_t[]> stream(new uint8_t[streamBytes]);
  PreferHugePagesOf(stream.get(), streamBytes);
  size_t held = 0;
  uLong adler = adler32(0, nullptr, 0);
  std::vector<std::vector<uint8_t>> pieces;
  std::vector<uint32_t> adlers;
  DeflaterPool pool(level);
  std::vector<char> fine;
  for (int top = 0; top < h; top += int(bandRows)) {
    const int rows = std::min(int(bandRows), h - top);
    const bool last = top + rows == h;
    ParallelBlocks(rows, BlockFor(int64_t(w) * 16), [&](int64_t r0, int64_t r1) {
      for (int64_t r = r0; r < r1; ++r) {
        PackRow(image, top + int(r), depth, raw.get() + size_t(r + 1) * rowBytes);
      }
    });
    const size_t start = held;
    held += size_t(rows) * line;
    ParallelBlocks(rows, BlockFor(int64_t(line) * 4), [&](int64_t r0, int64_t r1) {
      for (int64_t r = r0; r < r1; ++r) {
        const uint8_t* x = raw.get() + size_t(r + 1) * rowBytes;
        FilterRow(x, x - rowBytes, rowBytes, bpp, allowed, stream.get() + start + size_t(r) * line);
      }
    });
    // Whole pieces only, but for the end of the stream.
    const size_t fresh = held;
    const size_t count = last ? (fresh + kPieceBytes - 1) / kPieceBytes : fresh / kPieceBytes;
    pieces.resize(count);
    adlers.assign(count, 0);
    fine.assign(count, 0);
    ParallelBlocks(int64_t(count), 1, [&](int64_t i0, int64_t i1) {
      std::unique_ptr<Deflaters> deflaters = pool.Take();
      for (int64_t i = i0; i < i1; ++i) {
        const size_t at = size_t(i) * kPieceBytes;
        const size_t n = std::min(kPieceBytes, held - at);
        const uint8_t* data = stream.get() + at;
        fine[size_t(i)] =
            deflaters->Piece(data, n, last && size_t(i) + 1 == count, pieces[size_t(i)]);
        adlers[size_t(i)] = libdeflate_adler32(1, data, n);
      }
      pool.Give(std::move(deflaters));
    });
    size_t end = 0;
    for (size_t i = 0; i < count; ++i) {
      if (!fine[i]) return "Unspecified Problem!";
      const size_t n = std::min(kPieceBytes, held - end);
      adler = adler32_combine(adler, adlers[i], z_off_t(n));
      end += n;
      png.Compressed(pieces[i].data(), pieces[i].size());
    }
    if (!png.ok()) return "Unspecified Problem!";
    std::memmove(stream.get(), stream.get() + end, held - end);
    held -= end;
    std::memcpy(raw.get(), raw.get() + size_t(rows) * rowBytes, rowBytes);
  }
  uint8_t check[4];
  PutBigEndian(check, uint32_t(adler));
  png.Compressed(check, 4);
  png.EndCompressed();
  png.Chunk("IEND", nullptr, 0);
  return png.ok() ? nullptr : "Unspecified Problem!";
}
}  // namespace

const char* WritePng(const fpbuffer& image, const std::string& path, int bitDepth, int level) {
  if (bitDepth != 8 && bitDepth != 16) return "Bit Depth Must be 8 or 16!";
  if (level < 0 || level > 9) return "Compression Must be Between 0 and 9!";
  if (image.n == 0 || image.channels == 0) return "Unspecified Problem!";
  const char* problem = nullptr;
  bool opened = false, writeFailed = false;
  const bool written = WriteFileReplacing(path, [&](std::FILE* file) {
    opened = true;
    problem = EncodePng(file, image, bitDepth, level);
    writeFailed = std::ferror(file) != 0;
    return problem == nullptr;
  });
  if (written) return nullptr;
  // A file opened and not written whole (a full disk, whether it shows in a write or in
  // the last flush) is said as the other writers say it, naming the save.
  if (opened && (writeFailed || !problem)) return WriteFailureText("Problem writing PNG file!");
  return WriteFailureText(problem ? problem : "Problem Opening File!");
}
