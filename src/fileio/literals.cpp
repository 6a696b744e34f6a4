#include "fileio/literals.h"

#include <algorithm>
#include <cstring>

namespace {
// Bytes coded with one code: the code adapts to the picture's parts, and the code's
// description (some 100 bytes) stays near 0.3% of the block.
constexpr size_t kBlockBytes = 32768;
constexpr int kSymbols = 257;  // the literals and the end of block
constexpr int kEndOfBlock = 256;
constexpr int kLengthSymbols = 19;                // the alphabet of the code lengths
constexpr int kMaxBits = 15, kMaxLengthBits = 7;  // the longest codes deflate allows

// Bits out, the first at the lowest bit of the first byte.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  // Room for `bytes` more whole bytes of output.
  void Reserve(size_t bytes) {
    if (out_.size() - at_ < bytes + 8) out_.resize(at_ + bytes + 8);
  }
  void Put(uint32_t value, int count) {  // count <= 32; bits above count are 0
    bits_ |= uint64_t(value) << filled_;
    filled_ += count;
    if (filled_ >= 32) {
      for (int i = 0; i < 4; ++i) out_[at_++] = uint8_t(bits_ >> (8 * i));
      bits_ >>= 32;
      filled_ -= 32;
    }
  }
  // Pads with zero bits to the byte boundary and writes out what is held.
  void Align() {
    while (filled_ > 0) {
      out_[at_++] = uint8_t(bits_);
      bits_ >>= 8;
      filled_ = filled_ > 8 ? filled_ - 8 : 0;
    }
    bits_ = 0;
  }
  void Bytes(const uint8_t* data, size_t n) {  // after Align
    if (n) std::memcpy(out_.data() + at_, data, n);
    at_ += n;
  }
  size_t Filled() const { return size_t(filled_); }
  // The codes of the n bytes of data, `code` holding each byte's code (low 16 bits) and
  // length (above): three codes (45 bits at most) at a time beside the fewer than 8 held,
  // then the whole bytes out in one store of 8, which the reserve leaves room for.
  void Symbols(const uint8_t* data, size_t n, const uint32_t* code) {
    if (filled_ >= 8) {  // at most 7 bits held from here on
      const int bytes = filled_ >> 3;
      for (int i = 0; i < bytes; ++i) out_[at_++] = uint8_t(bits_ >> (8 * i));
      bits_ >>= 8 * bytes;
      filled_ &= 7;
    }
    uint8_t* p = out_.data() + at_;
    uint64_t bits = bits_;
    int filled = filled_;
    const auto put = [&](uint8_t byte) {
      const uint32_t e = code[byte];
      bits |= uint64_t(e & 0xFFFF) << filled;
      filled += int(e >> 16);
    };
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
      put(data[i]);
      put(data[i + 1]);
      put(data[i + 2]);
      std::memcpy(p, &bits, 8);
      p += filled >> 3;
      bits >>= filled & ~7;
      filled &= 7;
    }
    for (; i < n; ++i) {
      put(data[i]);
      std::memcpy(p, &bits, 8);
      p += filled >> 3;
      bits >>= filled & ~7;
      filled &= 7;
    }
    at_ = size_t(p - out_.data());
    bits_ = bits;
    filled_ = filled;
  }
  void Finish() { out_.resize(at_); }

 private:
  std::vector<uint8_t>& out_;
  size_t at_ = out_.size();
  uint64_t bits_ = 0;
  int filled_ = 0;
};

// Huffman code lengths of at most maxBits for the counts: every symbol counted gets a code,
// the rest none. Where the optimal code is too deep, the deep codes are cut to maxBits and
// the code made whole again by lengthening the longest codes left shorter, as zlib does; the
// codes stay complete as deflate's decoders require, a lone symbol getting a partner.
void CodeLengths(const uint32_t* counts, int n, int maxBits, uint8_t* lengths) {
  std::vector<int> used;
  for (int s = 0; s < n; ++s) {
    if (counts[s]) used.push_back(s);
  }
  std::fill(lengths, lengths + n, uint8_t(0));
  if (used.size() < 2) {
    const int lone = used.empty() ? 0 : used[0];
    lengths[lone] = 1;
    lengths[lone == 0 ? 1 : 0] = 1;
    return;
  }
  const size_t m = used.size();
  std::sort(used.begin(), used.end(),
            [&](int a, int b) { return counts[a] != counts[b] ? counts[a] < counts[b] : a < b; });
  // Nodes 0..m-1 are the leaves by rising count, m.. the merged ones in the order made; the
  // two lightest of the leaves and merged nodes left are merged each time.
  std::vector<uint64_t> node(2 * m - 1);
  std::vector<size_t> parent(2 * m - 1);
  for (size_t i = 0; i < m; ++i) node[i] = counts[used[i]];
  size_t leaf = 0, merged = m;
  const auto lightest = [&](size_t made) {
    if (leaf < m && (merged == made || node[leaf] <= node[merged])) return leaf++;
    return merged++;
  };
  for (size_t made = m; made < 2 * m - 1; ++made) {
    const size_t a = lightest(made), b = lightest(made);
    node[made] = node[a] + node[b];
    parent[a] = parent[b] = made;
  }
  // Depths from the root down (a node's parent comes after it), counted by length.
  std::vector<int> depth(2 * m - 1, 0), ofLength(m + 1, 0);
  for (size_t i = 2 * m - 2; i-- > 0;) depth[i] = depth[parent[i]] + 1;
  for (size_t i = 0; i < m; ++i) ++ofLength[size_t(depth[i])];
  if (int(m) > maxBits) {
    uint64_t kraft = 0;  // in units of 2^-maxBits
    for (size_t len = size_t(maxBits) + 1; len <= m; ++len) {
      ofLength[size_t(maxBits)] += ofLength[len];
      ofLength[len] = 0;
    }
    for (int len = 1; len <= maxBits; ++len)
      kraft += uint64_t(ofLength[size_t(len)]) << (maxBits - len);
    for (; kraft > (uint64_t(1) << maxBits); --kraft) {
      --ofLength[size_t(maxBits)];
      for (int len = maxBits - 1; len > 0; --len) {
        if (ofLength[size_t(len)]) {
          --ofLength[size_t(len)];
          ofLength[size_t(len) + 1] += 2;
          break;
        }
      }
    }
  }
  // The longest codes to the rarest symbols.
  size_t next = 0;
  for (size_t len = m; len > 0; --len) {
    for (int k = 0; k < ofLength[len]; ++k) lengths[used[next++]] = uint8_t(len);
  }
}

// The canonical codes of the lengths, bit-reversed, as the writer sends them first bit first.
void Codes(const uint8_t* lengths, int n, uint16_t* codes) {
  int count[kMaxBits + 1] = {};
  for (int s = 0; s < n; ++s) ++count[lengths[s]];
  count[0] = 0;
  int next[kMaxBits + 2] = {};
  for (int bits = 1, code = 0; bits <= kMaxBits; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  for (int s = 0; s < n; ++s) {
    const int len = lengths[s];
    if (!len) continue;
    int code = next[len]++, reversed = 0;
    for (int i = 0; i < len; ++i, code >>= 1) reversed = (reversed << 1) | (code & 1);
    codes[s] = uint16_t(reversed);
  }
}

// One code-length symbol of the run-length description, with its extra bits.
struct LengthSymbol {
  uint8_t symbol, extra, extraBits;
};

// The lengths as deflate describes them: runs of zeros by 17 and 18, repeats by 16.
std::vector<LengthSymbol> DescribeLengths(const uint8_t* lengths, int n) {
  std::vector<LengthSymbol> out;
  for (int i = 0; i < n;) {
    const uint8_t value = lengths[i];
    int run = 1;
    while (i + run < n && lengths[i + run] == value) ++run;
    i += run;
    if (value == 0) {
      for (; run >= 11; run -= std::min(run, 138)) {
        out.push_back({18, uint8_t(std::min(run, 138) - 11), 7});
      }
      for (; run >= 3; run -= std::min(run, 10)) {
        out.push_back({17, uint8_t(std::min(run, 10) - 3), 3});
      }
    } else {
      out.push_back({value, 0, 0});
      --run;
      for (; run >= 3; run -= std::min(run, 6))
        out.push_back({16, uint8_t(std::min(run, 6) - 3), 2});
    }
    for (; run > 0; --run) out.push_back({value, 0, 0});
  }
  return out;
}

// One block of literals: a dynamic Huffman block, or a stored one when that is no longer.
void Block(BitWriter& w, const uint8_t* data, size_t n, bool final) {
  // Four tables, so that a run of one byte does not wait on its own count.
  uint32_t counts[kSymbols] = {}, more[3][256] = {};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++counts[data[i]];
    ++more[0][data[i + 1]];
    ++more[1][data[i + 2]];
    ++more[2][data[i + 3]];
  }
  for (; i < n; ++i) ++counts[data[i]];
  for (int s = 0; s < 256; ++s) counts[s] += more[0][s] + more[1][s] + more[2][s];
  counts[kEndOfBlock] = 1;
  uint8_t lengths[kSymbols + 2];
  CodeLengths(counts, kSymbols, kMaxBits, lengths);
  // No lengths and distances are sent, but a decoder takes a distance code all the same:
  // two of one bit, as zlib writes it for blocks without matches.
  lengths[kSymbols] = lengths[kSymbols + 1] = 1;
  const std::vector<LengthSymbol> description = DescribeLengths(lengths, kSymbols + 2);
  uint32_t lengthCounts[kLengthSymbols] = {};
  for (const LengthSymbol& d : description) ++lengthCounts[d.symbol];
  uint8_t lengthLengths[kLengthSymbols];
  CodeLengths(lengthCounts, kLengthSymbols, kMaxLengthBits, lengthLengths);
  static const uint8_t kOrder[kLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                 11, 4,  12, 3, 13, 2, 14, 1, 15};
  int sent = kLengthSymbols;
  while (sent > 4 && lengthLengths[kOrder[sent - 1]] == 0) --sent;

  uint64_t bits = 3 + 5 + 5 + 4 + 3 * uint64_t(sent);
  for (const LengthSymbol& d : description) bits += lengthLengths[d.symbol] + d.extraBits;
  for (int s = 0; s < kSymbols; ++s) bits += uint64_t(counts[s]) * lengths[s];
  // A stored block: its header, the bits to the byte boundary, its length and complement.
  const uint64_t storedBits = 3 + (8 - (w.Filled() + 3) % 8) % 8 + 32 + 8 * uint64_t(n);
  w.Reserve(std::max<uint64_t>(bits, storedBits) / 8 + 16);
  if (storedBits <= bits) {
    w.Put(final ? 1 : 0, 3);
    w.Align();
    const uint8_t head[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)};
    w.Bytes(head, 4);
    w.Bytes(data, n);
    return;
  }
  w.Put((final ? 1 : 0) | (2 << 1), 3);
  w.Put(kSymbols - 257, 5);
  w.Put(2 - 1, 5);
  w.Put(uint32_t(sent - 4), 4);
  for (int i = 0; i < sent; ++i) w.Put(lengthLengths[kOrder[i]], 3);
  uint16_t lengthCodes[kLengthSymbols] = {};
  Codes(lengthLengths, kLengthSymbols, lengthCodes);
  for (const LengthSymbol& d : description) {
    w.Put(lengthCodes[d.symbol], lengthLengths[d.symbol]);
    if (d.extraBits) w.Put(d.extra, d.extraBits);
  }
  uint16_t codes[kSymbols] = {};
  Codes(lengths, kSymbols, codes);
  uint32_t table[256];
  for (int s = 0; s < 256; ++s) table[s] = codes[s] | uint32_t(lengths[s]) << 16;
  w.Symbols(data, n, table);
  w.Put(codes[kEndOfBlock], lengths[kEndOfBlock]);
}
}  // namespace

void DeflateLiterals(const uint8_t* data, size_t n, bool final, std::vector<uint8_t>& out) {
  // No block is longer than storing it, so this is room for all: the output grows in place,
  // touching each page of it once.
  out.reserve(out.size() + n + 5 * (n / kBlockBytes + 2) + 16);
  BitWriter w(out);
  for (size_t at = 0; at < n || (at == 0 && final); at += kBlockBytes) {
    const size_t take = std::min(kBlockBytes, n - at);
    Block(w, data + at, take, final && at + take == n);
  }
  if (!final) {
    w.Reserve(8);
    w.Put(0, 3);  // an empty stored block, not final
    w.Align();
    const uint8_t head[4] = {0, 0, 0xFF, 0xFF};
    w.Bytes(head, 4);
  }
  w.Align();
  w.Finish();
}
