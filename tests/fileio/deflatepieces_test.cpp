#include "fileio/deflatepieces.h"
#include "fileio/literals.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/parallel.h"

namespace {
using Bytes = std::vector<uint8_t>;

uint32_t Hash(uint32_t x) {
  x = (x ^ (x >> 16)) * 0x7feb352du;
  x = (x ^ (x >> 15)) * 0x846ca68bu;
  return x ^ (x >> 16);
}

// Small signed differences, as a noisy photograph's filtered rows have them: matches save
// nothing there.
Bytes Differences(size_t n, uint32_t seed = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    const double u = (Hash(uint32_t(i) * 2 + 1 + seed) + 0.5) / 4294967296.0;
    const double v = (Hash(uint32_t(i) * 2 + seed) & 1 ? 1 : -1) * -6.0 * std::log(u);
    b[i] = uint8_t(int(std::lround(v)));
  }
  return b;
}

// Rows of slow waves, each like the row above but for a noise in a quarter of the bytes, as
// an enlarged or blurred picture's filtered rows: short matches everywhere, which shrink it
// to a fifth.
Bytes Smooth(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t x = i % 3001, y = i / 3001;
    const uint32_t h = Hash(uint32_t(i));
    b[i] = uint8_t(int(3 * std::sin(0.05 * double(x) + 0.3 * double(y / 7))) +
                   ((h & 3) == 0 ? int(h >> 30) - 1 : 0));
  }
  return b;
}

// Differences with, every KB, 40 bytes that came before within the window: matches save a
// few percent, the band where a piece coded as literals comes out above zlib's level 9.
Bytes Repeats(size_t n) {
  Bytes b = Differences(n, 11);
  for (size_t at = 1000; at + 40 <= n; at += 1000) {
    const size_t from = at - 40 - Hash(uint32_t(at)) % std::min<size_t>(at - 40, 30000);
    std::copy(b.begin() + ptrdiff_t(from), b.begin() + ptrdiff_t(from + 40),
              b.begin() + ptrdiff_t(at));
  }
  return b;
}

// Flat runs of a few values: what graphics filter to.
Bytes Flat(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = (i / 997) % 5 == 0 ? uint8_t(i / 4000) : 0;
  return b;
}

// Rows of a chart: each starts with marks that come again seven rows (21 KB) later, the
// rest blank. The marks shrink a piece's sample to about a 70th, and the repeats reach
// back across a piece's start into the one before it.
Bytes Chart(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t x = i % 3001, y = i / 3001;
    b[i] = x < 60 ? uint8_t(Hash(uint32_t(x + 60 * (y % 7)))) : 0;
  }
  return b;
}

// A raw deflate stream (windowBits -15) inflated by zlib, or nothing when zlib refuses it or
// it does not end exactly at the end of its bytes.
bool Inflate(const Bytes& stream, Bytes& out, int windowBits = -15) {
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK) return false;
  out.assign(size_t(1) << 16, 0);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  size_t done = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (done == out.size()) out.resize(out.size() * 2);
    z.next_out = out.data() + done;
    z.avail_out = uInt(out.size() - done);
    rc = inflate(&z, Z_NO_FLUSH);
    done = out.size() - z.avail_out;
  }
  inflateEnd(&z);
  out.resize(done);
  return rc == Z_STREAM_END && z.avail_in == 0;
}

Bytes Libdeflate(const Bytes& data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, data.size()));
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

Bytes Zlib(const Bytes& data, int level, int strategy, int windowBits = -15) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, strategy);
  Bytes out(deflateBound(&z, uLong(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

struct LiteralSource {
  const char* name;
  std::vector<uint8_t> bytes;
};

std::vector<LiteralSource> LiteralSources() {
  std::vector<LiteralSource> s;
  s.push_back({"empty", {}});
  s.push_back({"one byte", {7}});
  s.push_back({"one value", std::vector<uint8_t>(100000, 0x42)});
  std::vector<uint8_t> two(70000);
  for (size_t i = 0; i < two.size(); ++i) two[i] = i % 3 ? 0 : 255;
  s.push_back({"two values", two});
  // Every byte equally likely: the code cannot beat storing.
  std::vector<uint8_t> uniform(3 * 32768 + 5);
  for (size_t i = 0; i < uniform.size(); ++i) uniform[i] = uint8_t(Hash(uint32_t(i)));
  s.push_back({"uniform", uniform});
  // Small signed differences, as a noisy photograph's filtered rows have them.
  s.push_back({"differences", Differences(200001)});
  // Counts of the Fibonacci numbers within one block, shuffled: an unlimited code would be
  // 19 bits deep, deeper than deflate allows.
  std::vector<uint8_t> deep;
  uint32_t a = 1, b = 1;
  for (int symbol = 0; symbol < 20; ++symbol) {
    deep.insert(deep.end(), a, uint8_t(symbol * 11));
    const uint32_t c = a + b;
    a = b;
    b = c;
  }
  for (size_t i = deep.size(); i > 1; --i) std::swap(deep[i - 1], deep[Hash(uint32_t(i)) % i]);
  s.push_back({"deep code", deep});
  return s;
}

// The bits of a hand-made deflate stream, the first at the lowest bit of the first byte.
struct Bits {
  Bytes bytes;
  int used = 8;
  Bits& put(uint64_t value, int count) {  // bits past the 64th are 0
    for (int i = 0; i < count; ++i) {
      if (used == 8) bytes.push_back(0), used = 0;
      bytes.back() |= uint8_t((i < 64 ? (value >> i) & 1 : 0) << used++);
    }
    return *this;
  }
  // A Huffman code, its bits from the most significant.
  Bits& code(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) put((value >> i) & 1, 1);
    return *this;
  }
};
}  // namespace

TEST(WalkDeflate, FindsTheLastBlockOfEveryCodersStreamsSoThatAPieceCanFollow) {
  // Streams of stored, fixed and dynamic blocks, from both libraries, of lengths that end
  // the last block at every bit of a byte: each made open, then followed by a further piece,
  // inflates to both pieces' bytes.
  const Bytes tail = Differences(300, 7);
  const Bytes next = Libdeflate(tail, 6);
  std::set<uint64_t> endBits;
  struct Maker {
    const char* name;
    Bytes (*make)(const Bytes&);
  };
  const Maker makers[] = {
      {"libdeflate 0", [](const Bytes& d) { return Libdeflate(d, 0); }},
      {"libdeflate 1", [](const Bytes& d) { return Libdeflate(d, 1); }},
      {"libdeflate 6", [](const Bytes& d) { return Libdeflate(d, 6); }},
      {"libdeflate 10", [](const Bytes& d) { return Libdeflate(d, 10); }},
      {"libdeflate 12", [](const Bytes& d) { return Libdeflate(d, 12); }},
      {"zlib fixed", [](const Bytes& d) { return Zlib(d, 9, Z_FIXED); }},
      {"zlib 9", [](const Bytes& d) { return Zlib(d, 9, Z_DEFAULT_STRATEGY); }},
      {"zlib stored", [](const Bytes& d) { return Zlib(d, 0, Z_DEFAULT_STRATEGY); }},
  };
  for (const Maker& m : makers) {
    for (const Bytes& source : {Differences(70000), Smooth(200000), Flat(90000)}) {
      for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(5), size_t(17), size_t(40),
                       size_t(333), size_t(4099), source.size()}) {
        SCOPED_TRACE(testing::Message() << m.name << ", " << n << " bytes");
        const Bytes data(source.begin(), source.begin() + std::ptrdiff_t(n));
        Bytes stream = m.make(data);
        DeflateEnds ends;
        ASSERT_TRUE(WalkDeflate(stream.data(), stream.size(), ends));
        EXPECT_EQ((ends.end + 7) / 8, stream.size());
        EXPECT_EQ((stream[ends.lastBlock >> 3] >> (ends.lastBlock & 7)) & 1, 1);  // final
        endBits.insert(ends.end % 8);
        ASSERT_TRUE(LeaveStreamOpen(stream));
        Bytes joined = stream, back;
        joined.insert(joined.end(), next.begin(), next.end());
        ASSERT_TRUE(Inflate(joined, back));
        Bytes expected = data;
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_TRUE(back == expected);
      }
    }
  }
  // Every way the empty stored block may meet the last code: its header within the last
  // byte, spilling into a new one, or starting one.
  EXPECT_EQ(endBits.size(), 8u);
}

namespace {
// A dynamic block header whose 258 code lengths are written as runs of zeros (code 17):
// `runs` runs of 10, then one of 3 + last, then room to read on.
Bits ZeroLengths(int runs, int last) {
  Bits b;
  b.put(1, 1).put(2, 2).put(0, 5).put(0, 5);        // 257 literal/length codes, 1 distance code
  b.put(14, 4).put(1, 3).put(1, 3).put(0, 3 * 16);  // codes 16 and 17 of 1 bit, no others
  for (int i = 0; i < runs; ++i) b.code(1, 1).put(7, 3);
  b.code(1, 1).put(uint32_t(last), 3);
  return b.put(0, 32);
}
}  // namespace

TEST(WalkDeflate, RefusesWhatIsNotOneWholeStream) {
  // Every shortened stream, and bytes after a whole one, which the join cannot take.
  const Bytes whole = Libdeflate(Smooth(3000), 10);
  DeflateEnds ends;
  for (size_t n = 0; n < whole.size(); ++n) {
    EXPECT_FALSE(WalkDeflate(whole.data(), n, ends)) << n << " of " << whole.size();
  }
  Bytes longer = whole;
  longer.push_back(0);
  ASSERT_TRUE(WalkDeflate(longer.data(), longer.size(), ends));
  EXPECT_FALSE(LeaveStreamOpen(longer));
  EXPECT_EQ(longer.size(), whole.size() + 1);  // unchanged
  Bytes empty;
  EXPECT_FALSE(LeaveStreamOpen(empty));

  // Damaged headers and codes, each with a byte of room after it.
  const struct {
    const char* name;
    Bits bits;
  } cases[] = {
      {"block type 3", Bits().put(1, 1).put(3, 2).put(0, 16)},
      {"stored length and complement disagree",
       Bits().put(1, 1).put(0, 2).put(0, 5).put(4, 16).put(0xFFFA, 16)},
      // A fixed block: distance codes 30 and 31 and length symbols 286 and 287 do not occur.
      {"fixed distance 30", Bits().put(1, 1).put(1, 2).code(1, 7).code(30, 5).put(0, 16)},
      {"fixed length 286", Bits().put(1, 1).put(1, 2).code(0xC0 + 6, 8).code(0, 5).put(0, 16)},
      // Dynamic blocks: more than 286 literal/length codes; a repeat with nothing before it;
      // more code-length codes than their lengths allow; lengths past the last code; no
      // end-of-block code.
      {"287 literal codes", Bits().put(1, 1).put(2, 2).put(30, 5).put(0, 5).put(15, 4).put(0, 32)},
      {"repeat first", Bits()
                           .put(1, 1)
                           .put(2, 2)
                           .put(0, 5)
                           .put(0, 5)
                           .put(0, 4)
                           .put(1, 3)   // code 16: 1 bit
                           .put(0, 3)   // 17
                           .put(0, 3)   // 18
                           .put(1, 3)   // 0: 1 bit
                           .code(1, 1)  // 16 first
                           .put(0, 16)},
      {"oversubscribed", Bits()
                             .put(1, 1)
                             .put(2, 2)
                             .put(0, 5)
                             .put(0, 5)
                             .put(0, 4)
                             .put(1, 3)
                             .put(1, 3)
                             .put(1, 3)
                             .put(0, 3)
                             .put(0, 16)},
      {"repeat past the end", ZeroLengths(26, 7)},
      {"no end of block", ZeroLengths(25, 5)},
  };
  for (const auto& c : cases) {
    Bytes bytes = c.bits.bytes;
    EXPECT_FALSE(WalkDeflate(bytes.data(), bytes.size(), ends)) << c.name;
    EXPECT_FALSE(LeaveStreamOpen(bytes)) << c.name;
    EXPECT_TRUE(bytes == c.bits.bytes) << c.name;
  }
}

namespace {
// data as the zlib stream of a level, given to the deflater in calls of the sizes in
// `calls` (each call's bytes after those taken before; the last call takes the rest).
Bytes Piecewise(Bytes data, int level, size_t pieceBytes, std::vector<size_t> calls = {}) {
  Bytes stream;
  PiecewiseZlib zlib(level, pieceBytes, [&stream](const uint8_t* p, size_t n) {
    stream.insert(stream.end(), p, p + n);
  });
  size_t at = 0, held = 0;
  for (size_t call : calls) {
    held = std::min(held + call, data.size() - at);
    size_t taken = 0;
    EXPECT_EQ(zlib.Add(data.data() + at, held, false, taken), Deflated::kWhole);
    EXPECT_EQ(taken % pieceBytes, 0u);
    EXPECT_LE(taken, held);
    at += taken;
    held -= taken;
  }
  size_t taken = 0;
  EXPECT_EQ(zlib.Add(data.data() + at, data.size() - at, true, taken), Deflated::kWhole);
  EXPECT_EQ(at + taken, data.size());
  return stream;
}
}  // namespace

TEST(PiecewiseZlib, JoinsPiecesIntoOneZlibStreamAtEveryLevel) {
  // Pieces too short for a sample, of two samples and more, one byte, and the data given in
  // calls that leave part of a piece for the next; each level's stream the same on one
  // thread and on several.
  struct Source {
    const char* name;
    Bytes bytes;
  };
  const Source sources[] = {{"empty", {}},
                            {"one byte", {9}},
                            {"differences", Differences(300001)},
                            {"smooth", Smooth(400000)},
                            {"flat", Flat(250000)},
                            {"chart", Chart(350000)}};
  const size_t pieces[] = {1 << 20, 100000, 5000};
  for (int level = 0; level <= 9; ++level) {
    for (const Source& s : sources) {
      for (size_t piece : pieces) {
        if (piece < 100000 && (s.bytes.size() > 300000 || level % 3 != 0)) continue;
        SCOPED_TRACE(testing::Message()
                     << s.name << ", level " << level << ", pieces of " << piece);
        SetParallelThreads(1);
        const Bytes one = Piecewise(s.bytes, level, piece, {piece / 2, 2 * piece + 1, 7});
        SetParallelThreads(3);
        const Bytes three = Piecewise(s.bytes, level, piece);
        SetParallelThreads(0);
        EXPECT_TRUE(one == three);
        Bytes back;
        ASSERT_TRUE(Inflate(one, back, 15));  // the header and the check value too
        EXPECT_TRUE(back == s.bytes);
        EXPECT_EQ(one[0], 0x78);
      }
    }
  }
}

TEST(PiecewiseZlib, CodesLiteralsWhereMatchesSaveNothingAndMatchesWhereTheyDo) {
  // Noisy pieces come out as the Huffman coding of their bytes makes them; at level 9,
  // pieces where matches save a few percent, pieces of short matches and flat ones are no
  // larger than zlib's level 9 makes them, and those of many matches well under literals.
  const Bytes noise = Differences(3 << 20, 3);
  for (int level : {1, 6, 9}) {
    const size_t ours = Piecewise(noise, level, 1 << 20).size();
    const size_t huffman = Zlib(noise, 9, Z_HUFFMAN_ONLY, 15).size();
    EXPECT_LE(double(ours), 1.001 * double(huffman)) << level;
  }
  // The repeats save between 0.5% and 10% of a sample's literals: a rule that takes
  // literals unless matches save more than that band puts them above zlib's level 9.
  const Bytes repeats = Repeats(3 << 20);
  const Bytes sample(repeats.begin() + (1 << 20), repeats.begin() + (1 << 20) + (32 << 10));
  const double saved =
      1.0 - double(Libdeflate(sample, 10).size()) / double(Zlib(sample, 9, Z_HUFFMAN_ONLY).size());
  ASSERT_TRUE(saved > 0.005 && saved < 0.1) << saved;
  // The chart's samples shrink to between a 256th and an 8th, where a piece takes zlib's
  // level 9 after the window before it, or the near-optimal parse, the smaller.
  const Bytes rows = Chart(1 << 16), chartSample(rows.begin() + (1 << 15), rows.end());
  const size_t shrunk = Libdeflate(chartSample, 10).size();
  ASSERT_TRUE(256 * shrunk > chartSample.size() && 8 * shrunk <= chartSample.size()) << shrunk;
  const struct {
    const char* name;
    Bytes data;
    bool manyMatches;
  } cases[] = {{"repeats", repeats, false},
               {"smooth", Smooth(3 << 20), true},
               {"flat", Flat(3 << 20), true},
               {"chart", Chart(3 << 20), true}};
  for (const auto& c : cases) {
    const size_t ours = Piecewise(c.data, 9, 1 << 20).size();
    const size_t zlib9 = std::min(Zlib(c.data, 9, Z_DEFAULT_STRATEGY, 15).size(),
                                  Zlib(c.data, 9, Z_FILTERED, 15).size());
    EXPECT_LE(ours, zlib9) << c.name;
    if (c.manyMatches) {
      EXPECT_LT(4 * ours, 3 * Zlib(c.data, 9, Z_HUFFMAN_ONLY, 15).size()) << c.name;
    }
  }
}

namespace {
std::thread::id callingThread;
std::atomic<int> memoryCalls{0};
int refusedCall = -1;

void RefuseOnWorkers() {
  if (std::this_thread::get_id() != callingThread) throw std::bad_alloc();
}
// The refusedCall-th coder made or piece coded, counted over every thread.
void RefuseOneCall() {
  if (memoryCalls++ == refusedCall) throw std::bad_alloc();
}
void RefuseAll() { throw std::bad_alloc(); }
}  // namespace

TEST(PiecewiseZlib, MemoryRefusedToSomeThreadsLeavesTheirPiecesToTheOthers) {
  // Whichever thread was refused a coder or a piece's memory, and whenever, the stream is
  // the one made with memory enough; refused everywhere, the deflate says so.
  Bytes data = Smooth(400000);
  const Bytes noise = Differences(300000, 5);
  data.insert(data.end(), noise.begin(), noise.end());
  callingThread = std::this_thread::get_id();
  SetParallelThreads(4);
  for (int level : {1, 9}) {
    const Bytes whole = Piecewise(data, level, 100000);
    const struct {
      const char* name;
      void (*hook)();
      int call;
    } cases[] = {{"workers", RefuseOnWorkers, -1},
                 {"first call", RefuseOneCall, 0},
                 {"second call", RefuseOneCall, 1},
                 {"sixth call", RefuseOneCall, 5}};
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", level " << level);
      memoryCalls = 0;
      refusedCall = c.call;
      SetDeflateMemoryHook(c.hook);
      const Bytes refused = Piecewise(data, level, 100000, {250000});
      SetDeflateMemoryHook(nullptr);
      EXPECT_TRUE(refused == whole);
      if (c.call >= 0) {
        EXPECT_GT(memoryCalls.load(), c.call);  // the refusal happened
      }
    }
    SetDeflateMemoryHook(RefuseAll);
    PiecewiseZlib zlib(level, 100000, [](const uint8_t*, size_t) {});
    size_t taken = 0;
    EXPECT_EQ(zlib.Add(data.data(), data.size(), true, taken), Deflated::kOutOfMemory);
    SetDeflateMemoryHook(nullptr);
  }
  SetParallelThreads(0);
}

TEST(DeflateLiterals, InflatesToTheBytesAndIsNoLargerThanZlibsHuffmanCoding) {
  for (const LiteralSource& source : LiteralSources()) {
    SCOPED_TRACE(source.name);
    const std::vector<uint8_t>& data = source.bytes;
    std::vector<uint8_t> stream, back;
    DeflateLiterals(data.data(), data.size(), true, stream);
    ASSERT_TRUE(Inflate(stream, back));
    EXPECT_TRUE(back == data);
    // Stored blocks bound the worst case; a code adapted to each block does as well as
    // zlib's on the rest.
    EXPECT_LE(stream.size(), data.size() + 5 * (data.size() / 32768 + 1));
    EXPECT_LE(double(stream.size()), 1.01 * double(Zlib(data, 9, Z_HUFFMAN_ONLY).size()) + 8);
  }
}

TEST(DeflateLiterals, PiecesJoinIntoOneStream) {
  // Pieces that are not final end on a byte boundary and the next one follows; appending to
  // bytes already in the buffer keeps them.
  for (const LiteralSource& source : LiteralSources()) {
    SCOPED_TRACE(source.name);
    const std::vector<uint8_t>& data = source.bytes;
    std::vector<uint8_t> stream = {0xAB}, back;
    size_t at = 0;
    for (const size_t piece : {size_t(0), size_t(1), size_t(40000), size_t(5)}) {
      const size_t n = std::min(piece, data.size() - at);
      DeflateLiterals(data.data() + at, n, false, stream);
      at += n;
    }
    DeflateLiterals(data.data() + at, data.size() - at, true, stream);
    ASSERT_EQ(stream[0], 0xAB);
    stream.erase(stream.begin());
    ASSERT_TRUE(Inflate(stream, back));
    EXPECT_TRUE(back == data);
  }
}
