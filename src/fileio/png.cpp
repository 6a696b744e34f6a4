#include "fileio/png.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "fileio/deflatepieces.h"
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

// The largest side the format allows. libpng's own default limit (a million) is no limit
// of this program: a picture of any sides whose pixels fit an int and whose memory is
// available is read, as the other readers read one.
constexpr png_uint_32 kMaxSide = 0x7FFFFFFF;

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
  // No header is trusted: the sides stay within the format's, ancillary chunks within a
  // few megabytes, and the image itself is checked against the memory available below.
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

  // libpng allocates two rows as it starts (of up to 8 bytes a pixel, before alpha is
  // dropped), the reader a few megabytes of rows or the whole image when interlaced, and
  // the window the float image and its display bitmap: all must fit the memory available
  // together, checked before any of it is allocated.
  if (uint64_t(width) * height > INT32_MAX) return "Unspecified Problem!";
  const uint64_t outRow = uint64_t(width) * 3 * (bitDepth == 16 ? 2 : 1);
  const uint64_t outRows =
      interlaced ? height : std::clamp<uint64_t>(kChunkBytes / outRow, 1, height);
  const uint64_t need = 2 * (uint64_t(width) * 8 + 64) + (outRow + sizeof(png_bytep)) * outRows +
                        PictureBytes(width, height, FloatChannels(code));
  if (!MemoryAllows(need)) return kOutOfMemoryText;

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
  const size_t chunk = size_t(outRows);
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
// are filtered a band of some eight pieces at a time, and the filtered stream is deflated
// in pieces that join into one zlib stream (fileio/deflatepieces.h). Every boundary is a
// fixed count of rows or bytes, so the file is the same with any number of threads.
constexpr size_t kBandPieces = 8;                 // filtered rows held at a time, in pieces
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

// The samples of image row `row` (top row first) as the file stores them: bytes by the
// display's byte rule, through the renderer whose loops run in lanes (the scalar rule with
// its branches took a fifth of a flat graphic's save), or big-endian 16-bit words. `bytes`
// is the caller's row of each colour, reused from row to row.
void PackRow(const fpbuffer& image, int row, int depth, ByteRows& bytes, uint8_t* dst) {
  const int w = image.width;
  if (depth == 8) {
    bytes.render(image, image.height - 1 - row);
    bytes.interleave(dst);
    return;
  }
  const size_t k0 = size_t(image.height - 1 - row) * size_t(w);
  for (int i = 0; i < w; ++i) {
    const wordpixel wp = wordpixel::fromfpixel(GetRgb(image, k0 + size_t(i)));
    const uint16_t v[3] = {wp.r, wp.g, wp.b};
    for (int s = 0; s < 3; ++s) {
      dst[6 * i + 2 * s] = uint8_t(v[s] >> 8);
      dst[6 * i + 2 * s + 1] = uint8_t(v[s] & 0xFF);
    }
  }
}

const char* EncodePng(std::FILE* file, const fpbuffer& image, int depth, int level,
                      size_t pieceBytes) {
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

  const size_t bandRows = std::clamp<size_t>(kBandPieces * pieceBytes / line, 1, size_t(h));
  // The raw rows from the one above the first row not yet deflated on: a band's, and the
  // fewer than a piece's that wait for the next band, whose rows the deflater may write in
  // another form (None or Up). Slot 0 holds the row above rawTop (zeros above the first
  // row). The buffers come fresh for every save and every byte is written before it is
  // read: they are not cleared, and are asked for as huge pages, so that filling them does
  // not fault on every 4 KB page.
  const size_t rawRows = bandRows + pieceBytes / line + 3;
  const size_t rawBytes = rawRows * rowBytes;
  const std::unique_ptr<uint8_t[]> raw(new uint8_t[rawBytes]);
  PreferHugePagesOf(raw.get(), rawBytes);
  std::memset(raw.get(), 0, rowBytes);
  int rawTop = 0;
  const auto rawRow = [&](int row) { return raw.get() + size_t(row - rawTop + 1) * rowBytes; };
  // The filtered stream not yet deflated: whole pieces go as soon as a band is filtered,
  // so less than one waits for the next band.
  const size_t streamBytes = bandRows * line + pieceBytes;
  const std::unique_ptr<uint8_t[]> stream(new uint8_t[streamBytes]);
  PreferHugePagesOf(stream.get(), streamBytes);
  size_t held = 0;
  uint64_t deflated = 0;
  PiecewiseZlib zlib(level, pieceBytes,
                     [&png](const uint8_t* bytes, size_t n) { png.Compressed(bytes, n); });
  // A redundant piece's whole rows may go all unfiltered (form 1) or all Up (form 2), where
  // its sample says that deflates smaller than the adaptive choice (flat graphics).
  zlib.SetRowForms({line, 2, [&](uint64_t row, size_t count, int form, uint8_t* out) {
                      for (size_t j = 0; j < count; ++j, out += line) {
                        const uint8_t* x = rawRow(int(row + j));
                        if (form == 1) {
                          out[0] = 0;
                          std::memcpy(out + 1, x, rowBytes);
                        } else {
                          out[0] = 2;
                          FilterInto<2>(x, x - rowBytes, rowBytes, bpp, out + 1);
                        }
                      }
                    }});
  for (int top = 0; top < h; top += int(bandRows)) {
    const int rows = std::min(int(bandRows), h - top);
    const bool last = top + rows == h;
    ParallelBlocks(rows, BlockFor(int64_t(w) * 16), [&](int64_t r0, int64_t r1) {
      ByteRows bytes(depth == 8 ? w : 0);
      for (int64_t r = r0; r < r1; ++r)
        PackRow(image, top + int(r), depth, bytes, rawRow(top + int(r)));
    });
    const size_t start = held;
    held += size_t(rows) * line;
    ParallelBlocks(rows, BlockFor(int64_t(line) * 4), [&](int64_t r0, int64_t r1) {
      for (int64_t r = r0; r < r1; ++r) {
        const uint8_t* x = rawRow(top + int(r));
        FilterRow(x, x - rowBytes, rowBytes, bpp, allowed, stream.get() + start + size_t(r) * line);
      }
    });
    size_t taken = 0;
    const Deflated result = zlib.Add(stream.get(), held, last, taken);
    if (result == Deflated::kOutOfMemory) return kOutOfMemoryText;
    if (result != Deflated::kWhole) return "Unspecified Problem!";
    if (!png.ok()) return "Unspecified Problem!";
    std::memmove(stream.get(), stream.get() + taken, held - taken);
    held -= taken;
    deflated += taken;
    // Keep the rows from the one above the row the stream goes on in.
    const int keepFrom = int(deflated / line);
    std::memmove(raw.get(), rawRow(keepFrom - 1), size_t(top + rows - keepFrom + 1) * rowBytes);
    rawTop = keepFrom;
  }
  png.EndCompressed();
  png.Chunk("IEND", nullptr, 0);
  return png.ok() ? nullptr : "Unspecified Problem!";
}
}  // namespace

const char* WritePng(const fpbuffer& image, const std::string& path, int bitDepth, int level) {
  return WritePngInPieces(image, path, bitDepth, level, kPngPieceBytes);
}

const char* WritePngInPieces(const fpbuffer& image, const std::string& path, int bitDepth,
                             int level, size_t pieceBytes) {
  if (bitDepth != 8 && bitDepth != 16) return "Bit Depth Must be 8 or 16!";
  if (level < 0 || level > 9) return "Compression Must be Between 0 and 9!";
  if (image.n == 0 || image.channels == 0) return "Unspecified Problem!";
  pieceBytes = std::clamp<size_t>(pieceBytes, 1, PiecewiseZlib::kLargestPiece);
  const char* problem = nullptr;
  bool opened = false, writeFailed = false;
  const bool written = WriteFileReplacing(path, [&](std::FILE* file) {
    opened = true;
    try {
      problem = EncodePng(file, image, bitDepth, level, pieceBytes);
    } catch (const std::bad_alloc&) {
      // The rows' buffers or the stream's pieces: said as memory, the file left whole.
      problem = kOutOfMemoryText;
    }
    writeFailed = std::ferror(file) != 0;
    return problem == nullptr;
  });
  if (written) return nullptr;
  if (problem == kOutOfMemoryText) return kOutOfMemoryText;
  // A file opened and not written whole (a full disk, whether it shows in a write or in
  // the last flush) is said as the other writers say it, naming the save.
  if (opened && (writeFailed || !problem)) return WriteFailureText("Problem writing PNG file!");
  return WriteFailureText(problem ? problem : "Problem Opening File!");
}
