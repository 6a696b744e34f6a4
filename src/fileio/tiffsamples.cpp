#include "fileio/tiffsamples.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "fileio/rgbpixel.h"
#include "numeric/core/vectorclones.h"
#include "platform/parallel.h"

namespace tiffio {
namespace {
// The full scales of signed samples, as the FITS reader has them: the largest sample of a
// type becomes 255 (for 32 bits the largest this program writes, 214783647; for 8 bits,
// which FITS lacks, 127), each sample multiplied by the factor in single precision.
constexpr float kSigned8Factor = float(1.0 / (127.0 / 255.0));
constexpr float kSigned16Factor = float(1.0 / 128.4980392);
constexpr float kSigned32Factor = float(1.0 / (214783647.0 / 255.0));

// An IEEE half-precision sample as a float, exactly.
float FromHalf(uint16_t h) {
  const uint32_t sign = uint32_t(h & 0x8000u) << 16, exponent = (h >> 10) & 0x1Fu;
  const uint32_t fraction = h & 0x3FFu;
  if (exponent == 0) {  // zero or subnormal: the fraction times 2^-24
    const float v = std::ldexp(float(fraction), -24);
    return sign ? -v : v;
  }
  const uint32_t rest = exponent == 31 ? 0x7F800000u | fraction << 13  // infinite or NaN
                                       : (exponent + 112) << 23 | fraction << 13;
  return std::bit_cast<float>(sign | rest);
}

// A double sample as a float: beyond the float range it is infinite (and then made finite
// with the others), never a conversion without a defined result.
float FromDouble(double v) {
  if (std::isfinite(v) && std::fabs(v) > double(std::numeric_limits<float>::max())) {
    return std::copysign(std::numeric_limits<float>::infinity(), float(v > 0 ? 1 : -1));
  }
  return float(v);
}

// Calls put(T(), scale) with the type of the file's samples and the function that brings
// one of them to the 0-255 scale: unsigned 8-bit samples as they are, 16-bit ones over 257,
// 32-bit ones from 2^32 - 1; signed ones on the full scales above; floats as they are.
template <class Put>
void WithSampleType(const Layout& f, Put put) {
  switch (f.kind) {
    case SampleKind::Unsigned:
      if (f.bits == 8) return put(uint8_t(), [](uint8_t v) { return float(v); });
      if (f.bits == 16) return put(uint16_t(), [](uint16_t v) { return FromWordSample(v); });
      return put(uint32_t(), [](uint32_t v) { return float(v * (255.0 / 4294967295.0)); });
    case SampleKind::Signed:
      if (f.bits == 8) return put(int8_t(), [](int8_t v) { return float(v) * kSigned8Factor; });
      if (f.bits == 16) {
        return put(int16_t(), [](int16_t v) { return float(v) * kSigned16Factor; });
      }
      return put(int32_t(), [](int32_t v) { return float(v) * kSigned32Factor; });
    case SampleKind::Float:
      if (f.bits == 16) return put(uint16_t(), FromHalf);
      if (f.bits == 32) return put(float(), [](float v) { return v; });
      return put(double(), FromDouble);
  }
}

// Samples of type T at every step-th place of a scanline, from the first, into row k0 of
// plane p, each through scale onto the 0-255 scale.
template <class T, class Scale>
void PutSamples(float* p, const uint8_t* line, size_t first, size_t step, int w, Scale scale) {
  for (int x = 0; x < w; ++x) {
    T v;
    std::memcpy(&v, line + sizeof(T) * (first + step * size_t(x)), sizeof v);
    p[x] = scale(v);
  }
}

// An RGB scanline of 8- or 16-bit samples into the three planes through scale, all three
// in one loop: the compiler then reads the interleaved samples in lanes, where a loop per
// plane reads every third sample one at a time. The samples are read where they lie, at
// any alignment.
using LineWord = uint16_t __attribute__((aligned(1), may_alias));

template <class T, class Scale>
[[gnu::always_inline]] inline void PutRgbSamples(float* __restrict r, float* __restrict g,
                                                 float* __restrict b, const T* s, int w,
                                                 Scale scale) {
  for (int x = 0; x < w; ++x) {
    r[x] = scale(s[3 * x]);
    g[x] = scale(s[3 * x + 1]);
    b[x] = scale(s[3 * x + 2]);
  }
}

ZEP_VECTOR_CLONES void PutRgbBytes(float* r, float* g, float* b, const uint8_t* line, int w) {
  PutRgbSamples(r, g, b, line, w, [](uint8_t v) { return float(v); });
}

ZEP_VECTOR_CLONES void PutRgbWords(float* r, float* g, float* b, const uint8_t* line, int w) {
  PutRgbSamples(r, g, b, reinterpret_cast<const LineWord*>(line), w, FromWordSample);
}
}  // namespace

void PutLine(fpbuffer& image, const uint8_t* line, size_t k0, int w, const Layout& f, int sample) {
  if (f.map[0]) {
    // 16-bit indices, each of which the map has a colour for.
    const auto* index = reinterpret_cast<const LineWord*>(line);
    for (int c = 0; c < 3; ++c) {
      float* const p = image.plane[c].x + k0;
      const uint16_t* const map = f.map[c];
      for (int x = 0; x < w; ++x) p[x] = FromWordSample(map[index[x]]);
    }
    return;
  }
  const size_t step = size_t(f.perLine());
  if (sample < 0 && step == 3 && f.kind == SampleKind::Unsigned && f.bits <= 16) {
    float* const r = image.plane[0].x + k0;
    float* const g = image.plane[1].x + k0;
    float* const b = image.plane[2].x + k0;
    return f.bits == 8 ? PutRgbBytes(r, g, b, line, w) : PutRgbWords(r, g, b, line, w);
  }
  const int first = sample < 0 ? 0 : sample, end = sample < 0 ? f.colours : sample + 1;
  WithSampleType(f, [&](auto type, auto scale) {
    for (int c = first; c < end; ++c) {
      PutSamples<decltype(type)>(image.plane[c].x + k0, line, sample < 0 ? size_t(c) : 0, step, w,
                                 scale);
    }
  });
}

// The scanlines a contiguous file's road holds at once: a block of rows on each thread.
int64_t RowsAtOnce(const Layout& f, int64_t h) {
  return std::min<int64_t>(h,
                           BlockFor(int64_t(f.samples) * f.width) * std::max(1, ParallelThreads()));
}
}  // namespace tiffio
