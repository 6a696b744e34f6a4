#include "fileio/literals.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {
// The raw deflate stream inflated by zlib, or nothing when zlib refuses it or it does not
// end exactly at the end of its bytes.
bool Inflate(const std::vector<uint8_t>& stream, std::vector<uint8_t>& out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  out.assign(size_t(1) << 20, 0);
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

// zlib's own coding of literals alone, for the size to compare with.
size_t ZlibHuffmanOnly(const std::vector<uint8_t>& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_HUFFMAN_ONLY);
  std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())) + 1024);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  const size_t n = out.size() - z.avail_out;
  deflateEnd(&z);
  return n;
}

struct Source {
  const char* name;
  std::vector<uint8_t> bytes;
};

uint32_t Hash(uint32_t x) {
  x = (x ^ (x >> 16)) * 0x7feb352du;
  x = (x ^ (x >> 15)) * 0x846ca68bu;
  return x ^ (x >> 16);
}

std::vector<Source> Sources() {
  std::vector<Source> s;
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
  std::vector<uint8_t> noise(200001);
  for (size_t i = 0; i < noise.size(); ++i) {
    const double u = (Hash(uint32_t(i) * 2 + 1) + 0.5) / 4294967296.0;
    const double v = (Hash(uint32_t(i) * 2) & 1 ? 1 : -1) * -6.0 * std::log(u);
    noise[i] = uint8_t(int(std::lround(v)));
  }
  s.push_back({"differences", noise});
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
}  // namespace

TEST(DeflateLiterals, InflatesToTheBytesAndIsNoLargerThanZlibsHuffmanCoding) {
  for (const Source& source : Sources()) {
    SCOPED_TRACE(source.name);
    const std::vector<uint8_t>& data = source.bytes;
    std::vector<uint8_t> stream, back;
    DeflateLiterals(data.data(), data.size(), true, stream);
    ASSERT_TRUE(Inflate(stream, back));
    EXPECT_TRUE(back == data);
    // Stored blocks bound the worst case; a code adapted to each block does as well as
    // zlib's on the rest.
    EXPECT_LE(stream.size(), data.size() + 5 * (data.size() / 32768 + 1));
    EXPECT_LE(double(stream.size()), 1.01 * double(ZlibHuffmanOnly(data)) + 8);
  }
}

TEST(DeflateLiterals, PiecesJoinIntoOneStream) {
  // Pieces that are not final end on a byte boundary and the next one follows; appending to
  // bytes already in the buffer keeps them.
  for (const Source& source : Sources()) {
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
