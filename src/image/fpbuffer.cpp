/*
 * Gives the floating-point colour image its lifetime, dimensioning, colour conversion, 24-bit
 * bitmap import and export, resampling and crop. The views only borrow the planes' blocks, so
 * every step that replaces or re-dimensions planes ends with syncviews (or reattaches the views
 * itself), which also takes width, height and n from plane 0. Conversions run per pixel in
 * parallel blocks: into RGB through the old space's callbacks, then out of RGB through the new
 * space's. Bitmaps are read and written bottom row first, and rendering to bytes goes through
 * ByteRows, one per block of rows.
 */
#include "image/fpbuffer.h"

#include <algorithm>
#include <cstring>

#include <utility>
#include <vector>
#include "image/fpresample.h"
#include "image/interleave.h"
#include "image/rgbbuffer.h"
#include "numeric/core/border.h"
#include "numeric/core/vectorclones.h"
#include "numeric/resample/resample.h"
#include "platform/parallel.h"
#include "platform/progress.h"

fpbuffer::fpbuffer() { setcode(cspace::kDefault); }

fpbuffer::fpbuffer(int w, int h, CSpaceCode c) {
  setcode(cspace::kDefault);
  dim(w, h, c);
}

fpbuffer::fpbuffer(const fpbuffer& src) {
  setcode(src.code);
  width = src.width;
  height = src.height;
  n = src.n;
  // Only the first `channels` planes are copied; the mask is not.
  for (int i = 0; i < channels; ++i) plane[i] = src.plane[i];
  syncviews();
}

fpbuffer::~fpbuffer() {
  // Runs before any member is destroyed (the planes, declared last, go first), so no view is still
  // attached to a plane block when the members are destroyed.
  for (matrix& v : view) v.detach();
}

fpbuffer& fpbuffer::setcode(CSpaceCode c) {
  code = c;
  // An unknown code gives 0 channels and null callbacks, which the other methods treat as an empty
  // image.
  const ColourSpace* s = FindColourSpace(c);
  channels = s ? s->channels : 0;
  fromrgb = s ? s->fromrgb : nullptr;
  torgb = s ? s->torgb : nullptr;
  fromrgb4 = s ? s->fromrgb4 : nullptr;
  torgb4 = s ? s->torgb4 : nullptr;
  return *this;
}

fpbuffer& fpbuffer::syncviews() {
  // Size comes from plane 0 alone; a three-channel image's unused plane 3, with n 0, gets no view.
  width = plane[0].nx;
  height = plane[0].ny;
  n = plane[0].n;
  for (int i = 0; i < 4; ++i) {
    view[i].detach();
    // A view borrows only a plane that has storage of the image's size.
    if (plane[i].n > 0 && plane[i].nx == width && plane[i].ny == height) {
      view[i].attach(plane[i].x, width, height);
    }
  }
  return *this;
}

fpbuffer& fpbuffer::clear(bool keepCode) {
  width = height = n = 0;
  for (int i = 0; i < 4; ++i) {
    view[i].detach();
    plane[i].free();
  }
  mask.free();
  // A kept code keeps its callbacks, so a later dim in the same space rebuilds the image.
  if (!keepCode) setcode(cspace::kDefault);
  // Even with keepCode the channel count goes to 0, so the early return of dim and dimunset (which
  // needs channels > 0) never keeps a cleared image.
  channels = 0;
  return *this;
}

fpbuffer& fpbuffer::dim(int w, int h, CSpaceCode c) {
  // Example: a 4x3 image in the same space keeps its values only while n is 12 and channels is
  // above 0; any change clears and zeroes every plane.
  if (w == width && h == height && c == code && n == int64_t(w) * h && channels > 0) return *this;
  return dimunset(w, h, c).zero();
}

fpbuffer& fpbuffer::dimunset(int w, int h, CSpaceCode c) {
  if (w == width && h == height && c == code && n == int64_t(w) * h && channels > 0) return *this;
  clear(false);
  setcode(c);
  for (int i = 0; i < channels; ++i) plane[i].dim(w, h);
  // An unknown space or a zero-sized image records the asked size but keeps n at 0 and attaches no
  // views.
  if (channels == 0 || int64_t(w) * h == 0) {
    width = w;
    height = h;
    n = 0;
    return *this;
  }
  return syncviews();
}

fpbuffer& fpbuffer::copy(const fpbuffer& src) {
  if (&src == this) return *this;
  // When size and code already match, dimunset returns without clearing, so the existing blocks
  // are reused and overwritten.
  dimunset(src.width, src.height, src.code);
  for (int i = 0; i < channels; ++i) plane[i] = src.plane[i];
  syncviews();
  if (src.mask.present()) {
    mask.dim(width, height);
    mask = src.mask;
  }
  return *this;
}

void fpbuffer::swapwith(fpbuffer& other) noexcept {
  std::swap(width, other.width);
  std::swap(height, other.height);
  std::swap(n, other.n);
  std::swap(channels, other.channels);
  std::swap(code, other.code);
  std::swap(fromrgb, other.fromrgb);
  std::swap(torgb, other.torgb);
  std::swap(fromrgb4, other.fromrgb4);
  std::swap(torgb4, other.torgb4);
  std::swap(mask, other.mask);
  // Every view is detached first because its plane's block has just moved to the other image.
  for (int i = 0; i < 4; ++i) {
    plane[i].swapwith(other.plane[i]);
    view[i].detach();
    other.view[i].detach();
  }
  // The views follow their planes; an image without data keeps its recorded size.
  for (fpbuffer* f : {this, &other}) {
    for (int i = 0; i < 4; ++i) {
      if (f->plane[i].n > 0 && f->plane[i].n == f->n)
        f->view[i].attach(f->plane[i].x, f->width, f->height);
    }
  }
}

fpbuffer& fpbuffer::zero() {
  for (int i = 0; i < channels; ++i) plane[i].zero();
  return *this;
}

namespace {
// Pixels of a block of the per-pixel loops: a conversion costs some tens of operations.
const int64_t kPixelBlock = BlockFor(32);

// f(k) for every pixel index k of an image of count pixels, in blocks over the threads.
template <class F>
void EachPixel(size_t count, F f) {
  // ParallelBlocks hands out half-open ranges [k0, k1) of pixel indices; each pixel is written by
  // exactly one block.
  ParallelBlocks(int64_t(count), kPixelBlock, [&](int64_t k0, int64_t k1) {
    for (int64_t k = k0; k < k1; ++k) f(size_t(k));
  });
}

// The channel rows of an image, written a pixel at a time: a three-channel colour fills
// channels 0-2, a four-channel one all four.
struct PixelPlanes {
  float* p0;
  float* p1;
  float* p2;
  float* p3;
  // A three-channel colour leaves plane 3 untouched, so p3 may be null here.
  void store(size_t k, const fpixel& q) const {
    p0[k] = q.x;
    p1[k] = q.y;
    p2[k] = q.z;
  }
  void store(size_t k, const fpixel4& q) const {
    store(k, fpixel(q.x, q.y, q.z));
    p3[k] = q.w;
  }
};

// Every pixel k becomes the colour pixel(k) gives.
template <class F>
void StorePixels(size_t count, const PixelPlanes& to, F pixel) {
  EachPixel(count, [=](size_t k) { to.store(k, pixel(k)); });
}
}  // namespace

fpbuffer& fpbuffer::convert(CSpaceCode c) {
  // A negative n is treated as empty.
  const size_t count = n > 0 ? size_t(n) : 0;
  // Captured before setcode, which relabels the image without moving the planes, so these pointers
  // stay valid for the second phase.
  float* p0 = plane[0].x;
  float* p1 = plane[1].x;
  float* p2 = plane[2].x;
  // Into RGB.
  if (count > 0 && channels == 3 && torgb && !isidentity()) {
    const Convert3Fn f = torgb;
    StorePixels(count, {p0, p1, p2, nullptr},
                [=](size_t k) { return f(fpixel(p0[k], p1[k], p2[k])); });
  } else if (count > 0 && channels == 4 && torgb4) {
    const float* p3 = plane[3].x;
    const FromFourFn f = torgb4;
    StorePixels(count, {p0, p1, p2, nullptr},
                [=](size_t k) { return f(fpixel4(p0[k], p1[k], p2[k], p3[k])); });
  }
  // Taken before setcode, which changes channels.
  const bool hadData = count > 0 && channels > 0;
  setcode(c);
  if (!hadData) return *this;
  // Going from three channels to four, plane 3 has no storage of the image's size yet; it is
  // dimensioned and given its view before fromrgb4 writes into it.
  if (channels == 4 && plane[3].n != n) {
    plane[3].dim(width, height);
    syncviews();
  }
  // Out of RGB.
  if (channels == 3 && fromrgb && !isidentity()) {
    const Convert3Fn f = fromrgb;
    StorePixels(count, {p0, p1, p2, nullptr},
                [=](size_t k) { return f(fpixel(p0[k], p1[k], p2[k])); });
  } else if (channels == 4 && fromrgb4) {
    const ToFourFn f = fromrgb4;
    StorePixels(count, {p0, p1, p2, plane[3].x},
                [=](size_t k) { return f(fpixel(p0[k], p1[k], p2[k])); });
  }
  return *this;
}

namespace {
// Pixels 0 to count - 1 of a 24-bit row, pixel i at bgr(i), into the planes from element k
// on through the image's forward conversion.
template <class Pixel>
void StoreBgrRow(const fpbuffer& image, const PixelPlanes& to, size_t k, int count, Pixel bgr) {
  for (int i = 0; i < count; ++i, ++k) {
    const fpixel rgb = fpixel::frombgr(bgr(i));
    if (image.channels == 4) {
      to.store(k, image.fromrgb4(rgb));
    } else {
      to.store(k, image.isidentity() ? rgb : image.fromrgb(rgb));
    }
  }
}

// The planes of an image to be filled a row of 24-bit pixels at a time.
PixelPlanes RowTargets(fpbuffer& image) {
  return {image.plane[0].x, image.plane[1].x, image.plane[2].x,
          image.channels == 4 ? image.plane[3].x : nullptr};
}

// Pixels of a row block of the conversions from 24 bits.
int64_t BgrRowBlock(int width) { return BlockFor(32 * int64_t(width)); }
}  // namespace

fpbuffer& fpbuffer::fromdib(const uint8_t* topRow) {
  if (n == 0 || channels == 0) return *this;
  const int64_t stride = GetRowStride24(width);
  // Example: width 3 gives a 9-byte row padded to a stride of 12; with height 3 the bottom row
  // starts 24 bytes before topRow, and plane row j comes from bitmap row j counted from the
  // bottom.
  const uint8_t* bottom = topRow - (height - 1) * stride;
  const PixelPlanes to = RowTargets(*this);
  ParallelBlocks(height, BgrRowBlock(width), [&](int64_t j0, int64_t j1) {
    for (int64_t j = j0; j < j1; ++j) {
      const auto* px = reinterpret_cast<const bytepixel*>(bottom + j * stride);
      StoreBgrRow(*this, to, size_t(j) * size_t(width), width,
                  [px](int i) -> const bytepixel& { return px[i]; });
    }
  });
  return *this;
}

fpbuffer& fpbuffer::gettilergb(const rgbbuffer& source, int x0, int y0) {
  if (n == 0 || source.n == 0 || channels == 0) return *this;
  const PixelPlanes to = RowTargets(*this);
  // A tile within the source's columns (every strip of an enlargement) reads its rows
  // straight; one reaching past them mirrors each column. In bands of rows on the threads:
  // a tile's planes are mostly fresh, and faulting their pages in is most of the work.
  const bool inside = x0 >= 0 && int64_t(x0) + width <= source.width;
  ParallelBlocks(height, BgrRowBlock(width), [&](int64_t j0, int64_t j1) {
    for (int64_t j = j0; j < j1; ++j) {
      // Rows are always mirrored, even for a tile inside the source's columns; only the column
      // path has a straight case.
      const int sy = ReflectWhole(int64_t(y0) + j, source.height);
      const auto* row = reinterpret_cast<const bytepixel*>(source.rows[size_t(sy)]);
      const size_t k = size_t(j) * size_t(width);
      if (inside) {
        const bytepixel* px = row + x0;
        StoreBgrRow(*this, to, k, width, [px](int i) -> const bytepixel& { return px[i]; });
      } else {
        StoreBgrRow(*this, to, k, width, [&](int i) -> const bytepixel& {
          return row[ReflectWhole(int64_t(x0) + i, source.width)];
        });
      }
    }
  });
  return *this;
}

// The three byte rows are sized once here; render writes exactly width bytes into each.
ByteRows::ByteRows(int width) : r(size_t(width)), g(size_t(width)), b(size_t(width)) {}

namespace {
// The byte rule over a row. The rows are separate arrays, and the file is compiled without
// trapping math (see CMakeLists.txt): so told, the compiler runs the rule in lanes.
ZEP_VECTOR_CLONES void ByteRuleRow(const float* __restrict p0, const float* __restrict p1,
                                   const float* __restrict p2, uint8_t* __restrict r,
                                   uint8_t* __restrict g, uint8_t* __restrict b, int width) {
  for (int i = 0; i < width; ++i) ByteRule(p0[i], p1[i], p2[i], r[i], g[i], b[i]);
}
}  // namespace

void ByteRows::render(const fpbuffer& image, int64_t j) {
  const int width = image.width;
  const size_t k0 = size_t(j) * size_t(width);
  const float* p0 = image.plane[0].x + k0;
  const float* p1 = image.plane[1].x + k0;
  const float* p2 = image.plane[2].x + k0;
  // RGB images, the code's kRGB bit set, are rendered straight from the planes without a copy.
  if ((image.code & cspace::kRGB) == 0) {
    // Other spaces go through their inverse conversion into a row of RGB first.
    c0_.resize(size_t(width));
    c1_.resize(size_t(width));
    c2_.resize(size_t(width));
    for (int i = 0; i < width; ++i) {
      const fpixel q =
          image.channels == 4
              ? image.torgb4(fpixel4(p0[i], p1[i], p2[i], image.plane[3].x[k0 + size_t(i)]))
              : image.torgb(fpixel(p0[i], p1[i], p2[i]));
      c0_[size_t(i)] = q.x;
      c1_[size_t(i)] = q.y;
      c2_[size_t(i)] = q.z;
    }
    p0 = c0_.data();
    p1 = c1_.data();
    p2 = c2_.data();
  }
  ByteRuleRow(p0, p1, p2, r.data(), g.data(), b.data(), width);
}

namespace {
ZEP_VECTOR_CLONES void InterleaveByteRows(const uint8_t* r, const uint8_t* g, const uint8_t* b,
                                          int w, uint8_t* line) {
  InterleaveRows(r, g, b, w, line);
}
}  // namespace

void ByteRows::interleave(uint8_t* line) const {
  InterleaveByteRows(r.data(), g.data(), b.data(), int(r.size()), line);
}

void EachByteRow(const fpbuffer& image, int first, int end, const ByteRowSink& put) {
  if (end <= first || image.n == 0 || image.channels < 3) return;
  // The cost per pixel sets the block size: 2 for RGB, 32 where render converts first; a
  // 1000-pixel RGB row costs 2000.
  const int64_t cost = ((image.code & cspace::kRGB) != 0 ? 2 : 32) * int64_t(image.width);
  ParallelBlocks(end - first, BlockFor(cost), [&](int64_t r0, int64_t r1) {
    // Made per block, so no two threads share the row buffers.
    ByteRows rows(image.width);
    for (int64_t r = r0; r < r1; ++r) {
      const int j = first + int(r);
      rows.render(image, j);
      put(j, rows);
    }
  });
}

const fpbuffer& fpbuffer::todib(uint8_t* topRow, const bitmask* only) const {
  if (n == 0 || channels == 0) return *this;
  const int64_t stride = GetRowStride24(width);
  uint8_t* bottom = topRow - (height - 1) * stride;
  // The mask is honoured only when its bit count matches the image; any other mask is ignored and
  // every pixel is written.
  const bool masked = only && only->present() && only->n == n;
  EachByteRow(*this, 0, height, [&](int j, const ByteRows& rows) {
    const size_t k0 = size_t(j) * size_t(width);
    uint8_t* px = bottom + j * stride;
    for (int i = 0; i < width; ++i, px += 3) {
      if (masked && !only->getbit(static_cast<int>(k0) + i)) continue;
      // The bitmap stores blue, green, red; the padding bytes after each row are left as they
      // were.
      px[0] = rows.b[size_t(i)];
      px[1] = rows.g[size_t(i)];
      px[2] = rows.r[size_t(i)];
    }
  });
  return *this;
}

bool resamplefrom(fpbuffer& fb, const fpbuffer& source, const matrix& kx, const matrix& ky,
                  bool countProgress, bool startProgress) {
  // Progress is estimated from the two kernels' row counts, three units per row.
  if (startProgress) StartProgress(float(kx.ny + ky.ny) * 3.0f);
  ProgressCountingScope counting(countProgress);
  // Only channels both images have are resampled; this variant never reports a cancel.
  for (int c = 0; c < fb.channels && c < source.channels; ++c) {
    ResampleSeparable(fb.plane[c], source.plane[c], kx, ky);
  }
  fb.syncviews();
  return false;
}

bool resample(fpbuffer& fb, const matrix& kx, const matrix& ky, bool countProgress,
              bool startProgress) {
  if (startProgress) StartProgress(float(kx.ny + ky.ny) * 3.0f);
  ProgressCountingScope counting(countProgress);
  for (int c = 0; c < fb.channels; ++c) {
    // A cancel leaves the remaining channels unresampled and returns what counting.cancel() gives;
    // views are then not resynced.
    if (ResampleSeparableInPlace(fb.plane[c], kx, ky)) return counting.cancel();
  }
  fb.syncviews();
  return false;
}

bool resampleinto(const fpbuffer& fb, fpbuffer& out, const matrix& kx, const matrix& ky,
                  bool countProgress, bool startProgress) {
  if (startProgress) StartProgress(float(kx.ny + ky.ny) * 3.0f);
  ProgressCountingScope counting(countProgress);
  // out is emptied and relabelled so that each resampled plane sets its own size, which syncviews
  // then takes from plane 0.
  out.clear(false);
  out.setcode(fb.code);
  for (int c = 0; c < fb.channels; ++c) {
    if (ResampleSeparableTicking(out.plane[c], fb.plane[c], kx, ky)) return counting.cancel();
  }
  out.syncviews();
  return false;
}

fpbuffer& fpbuffer::scale(float c) {
  for (int i = 0; i < channels; ++i) plane[i].mulscalar(c);
  return *this;
}

fpbuffer& fpbuffer::add(const fpbuffer& other) {
  for (int i = 0; i < channels && i < other.channels; ++i) {
    // Channels whose planes differ in element count are skipped without notice.
    if (plane[i].n == other.plane[i].n) plane[i].add(other.plane[i]);
  }
  return *this;
}

fpbuffer& fpbuffer::clearmask() {
  mask.dim(width, height);
  // Every word of the mask is zeroed after dim, whether dim made it fresh or kept it.
  if (mask.words) std::memset(mask.bits, 0, sizeof(uint32_t) * size_t(mask.words));
  return *this;
}

void fpbuffer::ranges(fpixel4& lo, fpixel4& hi) const {
  const ColourSpace* s = FindColourSpace(code);
  // An unknown code yields all-zero ranges.
  lo = s ? s->lo : fpixel4();
  hi = s ? s->hi : fpixel4();
}

int fpbuffer::dominantchannel(int requested) const {
  if (requested != 0) return requested;
  const ColourSpace* s = FindColourSpace(code);
  // An unknown code falls back to channel 2.
  return s ? s->dominant : 2;
}

fpbuffer& fpbuffer::crop(int x, int y, int w, int h) {
  if (n == 0) return *this;
  x = std::clamp(x, 0, width - 1);
  y = std::clamp(y, 0, height - 1);
  // Example: in a 100-wide image x = 150 clamps to 99 and w to 1; a w of 0 or less also becomes 1.
  w = std::clamp(w, 1, width - x);
  h = std::clamp(h, 1, height - y);
  // x and w are clamped together, so a full-width block always starts at column 0.
  if (w == width && h == height) return *this;
  // Everything new is made before anything old is given up.
  matrix blocks[4];
  for (int c = 0; c < channels; ++c) {
    blocks[c].dim(w, h);
    for (int j = 0; j < h; ++j) {
      std::memcpy(blocks[c].z[j], plane[c].z[y + j] + x, sizeof(float) * size_t(w));
    }
  }
  bitmask cut;
  if (mask.present()) {
    cut.dim(w, h);
    for (int j = 0; j < h; ++j) {
      // The mask is copied bit by bit since the block's rows need not start on a word.
      for (int i = 0; i < w; ++i) cut.set(i, j, mask.get(x + i, y + j));
    }
  }
  // Every new block already exists before the first old plane is replaced.
  for (int c = 0; c < channels; ++c) plane[c] = std::move(blocks[c]);
  mask = std::move(cut);
  return syncviews();
}

fpixel4 fpbuffer::colourfromrgb(float r, float g, float b) const {
  const fpixel rgb(r, g, b);
  // The four-channel path needs fromrgb4; without a forward callback the RGB values pass through
  // unchanged.
  if (channels == 4 && fromrgb4) return fromrgb4(rgb);
  if (!fromrgb) return fpixel4(r, g, b, 0.0f);
  const fpixel q = fromrgb(rgb);
  return fpixel4(q.x, q.y, q.z, 0.0f);
}
