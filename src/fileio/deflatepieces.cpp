#include "fileio/deflatepieces.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <new>

#include "fileio/literals.h"
#include "platform/parallel.h"

namespace {
// Reads the blocks of a raw deflate stream, the bits of each byte from the lowest.
class DeflateWalk {
 public:
  DeflateWalk(const uint8_t* data, size_t n) : data_(data), bytes_(n), bits_(uint64_t(n) * 8) {}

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
  // Codes of up to this many bits are found in one look-up.
  static constexpr int kFastBits = 9;

  // A canonical Huffman code: the count of codes of each length, the symbols in code order,
  // and by the next kFastBits bits of the stream the symbol (low 9 bits) and length (above)
  // of the code they start with, 0 where that code is longer or there is none.
  struct Code {
    uint16_t count[16];
    uint16_t symbol[288];
    uint16_t fast[1 << kFastBits];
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
      std::fill(fast, fast + (1 << kFastBits), uint16_t(0));
      for (int len = 1, code = 0, k = 0; len <= kFastBits; ++len, code <<= 1) {
        for (int j = 0; j < count[len]; ++j, ++k, ++code) {
          int reversed = 0;  // the stream holds a code's first bit lowest
          for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1) << (len - 1 - b);
          for (int at = reversed; at < (1 << kFastBits); at += 1 << len) {
            fast[at] = uint16_t(symbol[k] | len << 9);
          }
        }
      }
      return true;
    }
  };

  // The next n bits (n <= 32) without taking them, the first the lowest; bits past the end
  // read as 0.
  uint32_t peek(int n) const {
    if (at_ >= bits_) return 0;
    const size_t byte = size_t(at_ >> 3), avail = std::min<size_t>(8, bytes_ - byte);
    uint64_t v = 0;
    for (size_t i = 0; i < avail; ++i) v |= uint64_t(data_[byte + i]) << (8 * i);
    return uint32_t((v >> (at_ & 7)) & ((uint64_t(1) << n) - 1));
  }

  // Takes the next n bits; past the end, at_ passes bits_ and the walk fails.
  uint32_t take(int n) {
    const uint32_t v = peek(n);
    at_ += uint64_t(n);
    return v;
  }

  // A symbol of the code: a short code from the table, a longer one bit by bit, first to
  // last from the most significant; -1 when the bits match no code or run past the end
  // (where a short code of zeros would otherwise match for ever).
  int decode(const Code& c) {
    if (const uint16_t e = c.fast[peek(kFastBits)]) {
      at_ += e >> 9;
      return at_ > bits_ ? -1 : int(e & 511);
    }
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
      code |= int(take(1));
      if (at_ > bits_) return -1;
      const int count = c.count[len];
      if (code - first < count) return c.symbol[index + code - first];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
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
  size_t bytes_;
  uint64_t bits_;
  uint64_t at_ = 0;
  uint64_t lastBlock_ = 0;
};
}  // namespace

bool WalkDeflate(const uint8_t* data, size_t n, DeflateEnds& ends) {
  DeflateWalk walk(data, n);
  if (!walk.run()) return false;
  ends.lastBlock = walk.lastBlock();
  ends.end = walk.end();
  return true;
}

bool LeaveStreamOpen(std::vector<uint8_t>& stream) {
  DeflateEnds ends;
  if (!WalkDeflate(stream.data(), stream.size(), ends) || (ends.end + 7) / 8 != stream.size()) {
    return false;
  }
  stream[ends.lastBlock >> 3] &= uint8_t(~(1u << (ends.lastBlock & 7)));
  // The stored block's three header bits (all 0) go after the last code, then the bits to
  // the byte boundary, then its length 0 and that length's complement.
  const uint64_t end = ends.end;
  if (end & 7) stream.back() &= uint8_t((1u << (end & 7)) - 1);
  if (end % 8 == 0 || end % 8 > 5) stream.push_back(0);
  stream.insert(stream.end(), {0, 0, 0xFF, 0xFF});
  return true;
}

namespace {
// The bytes from the middle of a piece that decide how it is deflated.
constexpr size_t kSampleBytes = size_t(32) << 10;

// libdeflate's levels for zlib's level 9: its near-optimal parse at its cheapest and at its
// slowest. On the filtered rows of a smooth picture (a photograph enlarged 10x) in 1 MB
// pieces, libdeflate's 6 / 7 / 8 / 9 / 10 took 1.5 / 2.9 / 7.7 / 12.5 / 19.7 s for
// 15.14 / 14.78 / 14.35 / 14.17 / 13.00 MB, zlib's 9 65 s for 13.96 MB (a blurred
// photograph alike): only the near-optimal parse comes under zlib's. The lazy parse
// weighs the forms of rows (below).
constexpr int kNearOptimal = 10, kSlowest = 12, kLazy = 7;
// A piece whose sample the near-optimal parse shrinks to this part or less (flat colours,
// graphics; smooth photographs keep 16% and more) is redundant: it takes zlib's level 9
// after the window before the piece, as zlib codes it within a whole stream, or the
// near-optimal parse alone, the smaller; PNG rows take zlib's level 8 where the parse
// gains little (below).
constexpr size_t kRedundant = 8;
// A redundant piece whose sample shrinks to this part or less codes to a few KB, of which a
// block's code table and the history it lacks are a large part that only the slowest level
// makes up.
constexpr size_t kBarelyAny = 256;
// On a flat piece of PNG rows the row filter matters more than the parse. Its whole rows
// take the form (the adaptive filter's, all None or all Up) whose rows about the piece's
// middle, this many bytes of them, the lazy parse codes smallest. On a 6000 x 4000 chart
// (zlib's level 9 of the adaptive rows: 434 KB in 1.3-2.0 s) the file came to 389 KB in
// 0.9-1.1 s, against 429 KB in 2.8-4.0 s before; with a sample of 32 / 64 KB of rows,
// 398 / 392 KB, fewer pieces taking another form and more CPU, with 256 KB 390 KB. In another form
// than the adaptive one zlib's level 8 after the window codes a redundant piece: the chart came to
// 375 KB (0.86 of zlib 9's) at 0.85 of zlib 9's CPU, against 389 KB at 0.61 with the lazy parse; a
// chart of grid lines, curves, bars and labels (6000 x 4000, zlib 9: 189.0 KB) came to 186.6 KB at
// 1.06-1.10 of zlib 9's CPU, and to 190.2 KB with the lazy parse, 189.3 / 189.4 KB with zlib's
// level 7 / 6, 186.4 KB at 1.2 with its level 9 (the lazy parse's samples were as small as level
// 8's: its whole pieces were not). The near-optimal parse made the first chart 385 KB at twice
// zlib's CPU. zlib's level 9 after the window coded a barely-any piece: on the chart's barely-any
// pieces 8.8 KB in 0.03 s against the slowest level's 8.9 KB in 0.3 s, and on a 1500 x 1000 graphic
// 7758 bytes (zlib 9: 7861) in 5-16 ms a piece against 7742 bytes in 110 ms; level 8 now (below).
//
// A redundant piece that keeps the adaptive form takes zlib's level 9 and the near-optimal
// parse, the smaller, where the parse codes its sample more than 1 / kParseGain smaller
// than zlib's level 8 does; level 8 alone otherwise. On the 1500 x 1000 chart one such
// piece cost 99 ms of the save's 130 (zlib 9 of the whole stream: 59 ms) for 1.5% of its
// bytes (level 8 on its sample: 1.032 of the parse's). The busy pictures of the PNG tests
// have such pieces at 1.045-1.10, which the parse codes 15% smaller whole; the charts and
// graphics had 0.83-1.07. The form's sample grew from 128 KB to 384 KB to pay for it: with
// 128 KB it chose the wrong form for 25-45% of the flat pieces (the rows about the middle
// are not the piece), and 1-2.5 KB were lost on a 6000 x 4000 chart. Over eleven charts,
// graphics and drawings of 0.3-24 MP at one thread, against zlib's level 9 of the adaptive
// rows, the three changes took the files from 0.910 of its bytes at 1.06-1.08 of its CPU to
// 0.904 at 0.86-0.87.
constexpr size_t kFormSampleBytes = size_t(384) << 10;
constexpr size_t kParseGain = 25;

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, FreeCompressor>;

// libdeflate's compressor of a level; libdeflate fails only for want of memory.
Compressor MakeCompressor(int level) {
  Compressor c(libdeflate_alloc_compressor(level));
  if (!c) throw std::bad_alloc();
  return c;
}

// libdeflate's deflate of the n bytes of data into out as a piece (see PieceCoder::Code);
// libdeflate always ends its stream with a final block, which a piece but the last leaves
// open.
bool Libdeflate(libdeflate_compressor* c, const uint8_t* data, size_t n, bool last,
                std::vector<uint8_t>& out) {
  out.resize(libdeflate_deflate_compress_bound(c, n));
  const size_t bytes = libdeflate_deflate_compress(c, data, n, out.data(), out.size());
  if (bytes == 0) return false;
  out.resize(bytes);
  return last || LeaveStreamOpen(out);
}

// The literals alone of data[0, n) as a piece.
void Literals(const uint8_t* data, size_t n, bool last, std::vector<uint8_t>& out) {
  out.clear();
  DeflateLiterals(data, n, last, out);
}

// A zlib deflater of raw streams. A piece but the last ends with zlib's sync flush.
class Zlib {
 public:
  Zlib(int level, int memLevel, int strategy) {
    const int rc = deflateInit2(&z_, level, Z_DEFLATED, -15, memLevel, strategy);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    ok_ = rc == Z_OK;
  }
  ~Zlib() {
    if (ok_) deflateEnd(&z_);
  }
  Zlib(const Zlib&) = delete;
  Zlib& operator=(const Zlib&) = delete;

  // data[0, n) deflated into out after the `history` bytes of `before`, which its matches
  // may reach back into. The output goes through a buffer of the coder's, so that a flat
  // piece, which codes to a few KB, does not fill and fault in pages for its bound.
  bool Code(const uint8_t* data, size_t n, bool last, std::vector<uint8_t>& out,
            const uint8_t* before = nullptr, size_t history = 0) {
    if (!ok_ || deflateReset(&z_) != Z_OK) return false;
    if (history && deflateSetDictionary(&z_, before, uInt(history)) != Z_OK) return false;
    out.clear();
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = uInt(n);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      z_.next_out = buffer_.data();
      z_.avail_out = uInt(buffer_.size());
      const int rc = deflate(&z_, flush);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
      out.insert(out.end(), buffer_.data(), buffer_.data() + (buffer_.size() - z_.avail_out));
      // Done when the stream has ended, or the flush is whole: input taken and room left.
      if (rc == Z_STREAM_END) return z_.avail_in == 0;
      if (!last && z_.avail_in == 0 && z_.avail_out != 0) return true;
      if (rc == Z_BUF_ERROR && z_.avail_out != 0) return false;  // no progress possible
    }
  }

 private:
  z_stream z_{};
  bool ok_ = false;
  std::array<uint8_t, size_t(64) << 10> buffer_;
};
}  // namespace

// Matches pay on smooth pictures, flat areas and enlargements. On a noisy photograph they
// save nothing: every coder's output there is the Huffman coding of the filtered bytes, and
// the search for matches that are not there took 80% of the save. So a piece is coded as
// literals alone (DeflateLiterals, five times as fast as zlib's Huffman-only strategy for
// the same bytes) when its middle kSampleBytes, deflated both ways, show that matches save
// less than 0.5% of it; every other piece takes the matcher (at level 9 the near-optimal
// parse, or on flat pieces the slowest level or zlib's level 9 after the window before the
// piece, and on flat PNG rows the form of the rows the sample chooses), and a short one is
// deflated every way whole, the smallest kept. A coder is made when a piece first needs it,
// so that a small picture makes only the ones it uses.
class PieceCoder::Coders {
 public:
  explicit Coders(int level) : level_(level) {}

  bool Choose(uint8_t* data, size_t n, const RowForms* forms, uint64_t at, Plan& plan) {
    plan = Plan{};
    // Level 0 stores.
    if (level_ == 0) return true;
    plan.kind = Plan::kShort;
    if (n < 2 * kSampleBytes) return true;
    const uint8_t* sample = data + (n - kSampleBytes) / 2;
    Literals(sample, kSampleBytes, false, scratch_);
    const size_t literal = scratch_.size();
    const size_t matched = LibdeflateSize(Deflater(Matching()), sample, kSampleBytes);
    // A matcher that fails (0) fails again on the whole piece, and so the save.
    if (matched == 0) return false;
    if (200 * matched >= 199 * literal) {
      plan.kind = Plan::kLiterals;
    } else if (level_ == 9 && kBarelyAny * matched <= kSampleBytes) {
      plan.kind = Plan::kBarelyAny;
    } else if (level_ == 9 && kRedundant * matched <= kSampleBytes) {
      plan.kind = Plan::kRedundant;
    } else {
      plan.kind = Plan::kMatched;
    }
    if (forms && (plan.kind == Plan::kRedundant || plan.kind == Plan::kBarelyAny)) {
      plan.rows = true;
      plan.form = BestForm(data, n, *forms, at);
      if (plan.form < 0) return false;
      // Rows in another form, and flat rows in the adaptive one that the near-optimal parse
      // codes no better than zlib's level 8 does (within kParseGain), take level 8 alone.
      if (plan.kind == Plan::kRedundant && plan.form == 0) {
        if (!Zlib8().Code(sample, kSampleBytes, false, scratch_)) return false;
        plan.level8 = scratch_.size() * kParseGain <= matched * (kParseGain + 1);
      }
      // The last step, which asks for no memory: a piece whose planning was refused memory
      // is planned again from its bytes as given.
      if (plan.form > 0) {
        plan.level8 = plan.kind == Plan::kRedundant;
        Reform(data, n, *forms, at, plan.form);
      }
    }
    return true;
  }

  bool Code(const uint8_t* data, size_t n, bool last, const uint8_t* history, size_t historyBytes,
            const Plan& plan, std::vector<uint8_t>& out) {
    switch (plan.kind) {
      case Plan::kStored:
        return Libdeflate(Deflater(0), data, n, last, out);
      case Plan::kShort:
        return Smallest(data, n, last, history, historyBytes, out);
      case Plan::kLiterals:
        Literals(data, n, last, out);
        return true;
      case Plan::kMatched:
        return Libdeflate(Deflater(Matching()), data, n, last, out);
      case Plan::kBarelyAny:
        // Rows in the form their sample chose come out under zlib's level 9 of the whole
        // stream with zlib's level 8 after the window alone, at a tenth of the slowest
        // level's time. Its level 9 made eleven charts and graphics 107 bytes smaller in
        // 1,055,143 (0.9038 of zlib 9's of the adaptive rows against 0.9039) for 7% more of
        // the CPU (0.93 of zlib 9's against 0.87).
        if (plan.rows) return Zlib8().Code(data, n, last, out, history, historyBytes);
        return Libdeflate(Deflater(kSlowest), data, n, last, out);
      case Plan::kRedundant:
        break;
    }
    if (plan.level8) return Zlib8().Code(data, n, last, out, history, historyBytes);
    return Zlib9().Code(data, n, last, out, history, historyBytes) &&
           SmallerOf(Deflater(Matching()), data, n, last, out);
  }

 private:
  int Matching() const { return level_ == 9 ? kNearOptimal : level_; }

  // out, or libdeflate's coding of the piece with c where that is smaller; false when a
  // coder fails.
  bool SmallerOf(libdeflate_compressor* c, const uint8_t* data, size_t n, bool last,
                 std::vector<uint8_t>& out) {
    if (!Libdeflate(c, data, n, last, scratch_)) return false;
    if (scratch_.size() < out.size()) out.swap(scratch_);
    return true;
  }

  // The form whose whole rows about the piece's middle the lazy parse codes smallest, the
  // form given (0) first on a tie; -1 when a coder fails.
  int BestForm(const uint8_t* data, size_t n, const RowForms& forms, uint64_t at) {
    const size_t line = forms.line;
    const uint64_t first = (at + line - 1) / line, end = (at + n) / line;
    if (end <= first) return 0;
    const uint64_t rows = end - first;
    const uint64_t sampleRows = std::clamp<uint64_t>(kFormSampleBytes / line, 1, rows);
    const uint64_t sampleRow = first + (rows - sampleRows) / 2;
    const size_t sampleBytes = size_t(sampleRows) * line;
    size_t least = LibdeflateSize(Deflater(kLazy), data + (sampleRow * line - at), sampleBytes);
    if (least == 0) return -1;
    int best = 0;
    sampled_.resize(sampleBytes);
    for (int form = 1; form <= forms.forms; ++form) {
      forms.write(sampleRow, size_t(sampleRows), form, sampled_.data());
      const size_t size = LibdeflateSize(Deflater(kLazy), sampled_.data(), sampleBytes);
      if (size == 0) return -1;
      if (size < least) least = size, best = form;
    }
    return best;
  }

  // The whole rows of the piece data[0, n) (bytes [at, at + n) of the stream) written in
  // form `form` in place.
  static void Reform(uint8_t* data, size_t n, const RowForms& forms, uint64_t at, int form) {
    const size_t line = forms.line;
    const uint64_t first = (at + line - 1) / line, end = (at + n) / line;
    if (end > first) forms.write(first, size_t(end - first), form, data + (first * line - at));
  }

  // libdeflate's deflate of data[0, n): its bytes, 0 when it fails.
  size_t LibdeflateSize(libdeflate_compressor* c, const uint8_t* data, size_t n) {
    scratch_.resize(libdeflate_deflate_compress_bound(c, n));
    return libdeflate_deflate_compress(c, data, n, scratch_.data(), scratch_.size());
  }

  // A piece too short for a sample: literals alone or the matcher, and at level 9 also
  // zlib's level 9 with its default strategy and libpng's filtered one (on the few KB of a
  // small picture's rows they are cheap, and come out under libdeflate's slowest level
  // there now and then), the smallest.
  bool Smallest(const uint8_t* data, size_t n, bool last, const uint8_t* history,
                size_t historyBytes, std::vector<uint8_t>& out) {
    if (!Libdeflate(Deflater(level_ == 9 ? kSlowest : level_), data, n, last, out)) return false;
    Literals(data, n, last, scratch_);
    if (scratch_.size() < out.size()) out.swap(scratch_);
    if (level_ == 9) {
      for (Zlib* zlib : {&Zlib9(), &Zlib9Filtered()}) {
        if (!zlib->Code(data, n, last, scratch_, history, historyBytes)) return false;
        if (scratch_.size() < out.size()) out.swap(scratch_);
      }
    }
    return true;
  }

  // libdeflate's compressor of a level, made when first asked for.
  libdeflate_compressor* Deflater(int level) {
    Compressor& c = deflaters_[size_t(level)];
    if (!c) c = MakeCompressor(level);
    return c.get();
  }
  // zlib's level 9 as it codes a whole stream: its default strategy made charts 1% smaller
  // than libpng's filtered one.
  Zlib& Zlib9() {
    if (!zlib9_) zlib9_ = std::make_unique<Zlib>(9, 8, Z_DEFAULT_STRATEGY);
    return *zlib9_;
  }
  // zlib's level 8 as it codes a whole stream, for redundant rows in another form.
  Zlib& Zlib8() {
    if (!zlib8_) zlib8_ = std::make_unique<Zlib>(8, 8, Z_DEFAULT_STRATEGY);
    return *zlib8_;
  }
  Zlib& Zlib9Filtered() {
    if (!zlib9Filtered_) zlib9Filtered_ = std::make_unique<Zlib>(9, 8, Z_FILTERED);
    return *zlib9Filtered_;
  }

  int level_;
  std::array<Compressor, 13> deflaters_;
  std::unique_ptr<Zlib> zlib8_, zlib9_, zlib9Filtered_;
  std::vector<uint8_t> scratch_, sampled_;
};

PieceCoder::PieceCoder(int level) : coders_(std::make_unique<Coders>(level)) {}
PieceCoder::~PieceCoder() = default;

bool PieceCoder::Choose(uint8_t* data, size_t n, const RowForms* forms, uint64_t at, Plan& plan) {
  return coders_->Choose(data, n, forms, at, plan);
}

bool PieceCoder::Code(const uint8_t* data, size_t n, bool last, const uint8_t* history,
                      size_t historyBytes, const Plan& plan, std::vector<uint8_t>& out) {
  const size_t window = std::min(historyBytes, kHistoryBytes);
  return coders_->Code(data, n, last, history + (historyBytes - window), window, plan, out);
}

PiecewiseZlib::PiecewiseZlib(int level, size_t pieceBytes, Sink out)
    : level_(level),
      pieceBytes_(std::clamp<size_t>(pieceBytes, 1, kLargestPiece)),
      out_(std::move(out)) {}
PiecewiseZlib::~PiecewiseZlib() = default;

namespace {
std::atomic<void (*)()> memoryHook{nullptr};

void RunMemoryHook() {
  if (void (*hook)() = memoryHook.load()) hook();
}
}  // namespace

void SetDeflateMemoryHook(void (*hook)()) { memoryHook = hook; }

std::unique_ptr<PieceCoder> PiecewiseZlib::TakeCoder(bool past) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<PieceCoder> c = std::move(idle_.back());
      idle_.pop_back();
      return c;
    }
    if (!past && coders_ >= coderLimit_) return nullptr;
    ++coders_;
  }
  try {
    RunMemoryHook();
    return std::make_unique<PieceCoder>(level_);
  } catch (const std::bad_alloc&) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // No more coders than there were when this one was refused.
    coderLimit_ = std::min(coderLimit_, --coders_);
    return nullptr;
  }
}

void PiecewiseZlib::GiveCoder(std::unique_ptr<PieceCoder> coder) {
  const std::lock_guard<std::mutex> lock(mutex_);
  idle_.push_back(std::move(coder));
}

void PiecewiseZlib::DropCoder() {
  const std::lock_guard<std::mutex> lock(mutex_);
  coderLimit_ = std::min(coderLimit_, --coders_);
}

Deflated PiecewiseZlib::EachPiece(size_t count,
                                  const std::function<bool(PieceCoder&, size_t)>& job) {
  enum : char { kLeft, kDone, kFailed };
  std::vector<char> done(count, kLeft);
  // Piece i's job run; false when memory was refused (the piece is then left).
  const auto run = [&](PieceCoder& coder, size_t i) {
    try {
      RunMemoryHook();
      done[i] = job(coder, i) ? kDone : kFailed;
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  };
  // Each thread takes the next piece not taken: a thread refused memory leaves the rest to
  // the others. Which thread runs a piece changes none of its bytes.
  std::atomic<size_t> next{0};
  ParallelBlocks(int64_t(count), 1, [&](int64_t, int64_t) {
    if (next.load() >= count) return;
    std::unique_ptr<PieceCoder> coder = TakeCoder(false);
    if (!coder) return;
    for (size_t i; (i = next++) < count;) {
      if (!run(*coder, i)) {
        coder.reset();
        DropCoder();
        return;
      }
    }
    GiveCoder(std::move(coder));
  });
  // The pieces left, on the calling thread with one coder, the others' memory given back.
  if (std::find(done.begin(), done.end(), kLeft) != done.end()) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (idle_.size() > 1) {
        coders_ -= idle_.size() - 1;
        idle_.resize(1);
      }
    }
    std::unique_ptr<PieceCoder> coder = TakeCoder(true);
    if (!coder) return Deflated::kOutOfMemory;
    for (size_t i = 0; i < count; ++i) {
      if (done[i] == kLeft && !run(*coder, i)) return Deflated::kOutOfMemory;
    }
    GiveCoder(std::move(coder));
  }
  return std::find(done.begin(), done.end(), kFailed) != done.end() ? Deflated::kFailed
                                                                    : Deflated::kWhole;
}

Deflated PiecewiseZlib::Add(uint8_t* data, size_t n, bool last, size_t& taken) {
  taken = 0;
  if (!started_) {
    // The zlib header zlib itself writes for a 32 KB window at this level.
    const unsigned levelFlags = level_ < 2 ? 0 : level_ < 6 ? 1 : level_ == 6 ? 2 : 3;
    unsigned header = (0x78u << 8) | (levelFlags << 6);
    header += 31 - header % 31;
    const uint8_t head[2] = {uint8_t(header >> 8), uint8_t(header)};
    out_(head, 2);
    started_ = true;
  }
  // Whole pieces only, but for the end of the stream, which has one piece at least.
  const size_t count =
      last ? std::max<size_t>((n + pieceBytes_ - 1) / pieceBytes_, 1) : n / pieceBytes_;
  const auto size = [&](size_t i) { return std::min(pieceBytes_, n - i * pieceBytes_); };
  pieces_.resize(count);
  const RowForms* forms = forms_.line && forms_.forms > 0 ? &forms_ : nullptr;
  // First every piece's plan, which rewrites its rows in place where they take another
  // form: the bytes the piece after refers back into.
  std::vector<PieceCoder::Plan> plans(count);
  Deflated result = EachPiece(count, [&](PieceCoder& coder, size_t i) {
    return coder.Choose(data + i * pieceBytes_, size(i), forms, done_ + i * pieceBytes_, plans[i]);
  });
  if (result != Deflated::kWhole) return result;
  // The bytes before a piece that starts within the window of this call's start: the end
  // of history_ and this call's bytes before the piece, joined.
  const size_t joinedCount =
      std::min(count, (PieceCoder::kHistoryBytes + pieceBytes_ - 1) / pieceBytes_);
  std::vector<std::vector<uint8_t>> joined(joinedCount);
  for (size_t i = 0; i < joinedCount; ++i) {
    const size_t at = i * pieceBytes_;
    const size_t fromHistory = std::min(history_.size(), PieceCoder::kHistoryBytes - at);
    joined[i].assign(history_.end() - ptrdiff_t(fromHistory), history_.end());
    joined[i].insert(joined[i].end(), data, data + at);
  }
  std::vector<uint32_t> adlers(count, 0);
  result = EachPiece(count, [&](PieceCoder& coder, size_t i) {
    const size_t at = i * pieceBytes_;
    const bool early = i < joinedCount;
    const uint8_t* before = early ? joined[i].data() : data + at - PieceCoder::kHistoryBytes;
    const size_t beforeBytes = early ? joined[i].size() : PieceCoder::kHistoryBytes;
    if (!coder.Code(data + at, size(i), last && i + 1 == count, before, beforeBytes, plans[i],
                    pieces_[i])) {
      return false;
    }
    adlers[i] = libdeflate_adler32(1, data + at, size(i));
    return true;
  });
  if (result != Deflated::kWhole) {
    for (auto& piece : pieces_) std::vector<uint8_t>().swap(piece);
    return result;
  }
  for (size_t i = 0; i < count; ++i) {
    adler_ = uint32_t(adler32_combine(adler_, adlers[i], z_off_t(size(i))));
    taken += size(i);
    out_(pieces_[i].data(), pieces_[i].size());
  }
  // The window the next call's first pieces start after.
  const size_t keep = std::min(taken, PieceCoder::kHistoryBytes);
  history_.erase(
      history_.begin(),
      history_.end() - ptrdiff_t(std::min(history_.size(), PieceCoder::kHistoryBytes - keep)));
  history_.insert(history_.end(), data + taken - keep, data + taken);
  done_ += taken;
  if (last) {
    const uint8_t check[4] = {uint8_t(adler_ >> 24), uint8_t(adler_ >> 16), uint8_t(adler_ >> 8),
                              uint8_t(adler_)};
    out_(check, 4);
  }
  return Deflated::kWhole;
}
