#include "numeric/core/bitmask.h"

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "numeric/core/cvector.h"
#include "numeric/core/matrix.h"
#include "numeric/test_masks.h"
#include "support/platform_test.h"

using BitmaskTest = PlatformTest;

TEST_F(BitmaskTest, LayoutAndWordCounts) {
  // ceil(n/32) words whichever way the mask was made.
  bitmask a(32, 1), b;
  b.dim(32, 1);
  EXPECT_EQ(a.words, 1);
  EXPECT_EQ(b.words, 1);
  EXPECT_EQ(bitmask(33, 1).words, 2);
  // Pixel (0, 1) of a 10-wide mask is bit 10 of word 0.
  bitmask m(10, 4);
  m.set(0, 1, true);
  EXPECT_EQ(m.bits[0], 0x400u);
  // Reshaping with the same count keeps the bits, read with the new width.
  bitmask r(4, 8);
  r.set(1, 2, true);  // index 9
  r.dim(8, 4);
  EXPECT_TRUE(r.get(1, 1));
  // Inverting complements the pixels but leaves the bits past n clear, so equal masks
  // compare equal word by word.
  bitmask t(5, 3);
  t.set(4, 2, true);
  t.invert();
  EXPECT_FALSE(t.get(4, 2));
  EXPECT_TRUE(t.get(0, 0));
  EXPECT_TRUE(TailClear(t));
  bitmask o(5, 3);
  o.invert().xorwith(t);
  EXPECT_EQ(o.bits[0], 1u << 14);
  o.orwith(t).andwith(t);
  EXPECT_EQ(o.bits[0], t.bits[0]);
}

// The cursor's byte mask outlines by the same rule as the bit mask's boundary.
TEST_F(BitmaskTest, GrowAndBoundary) {
  struct Case {
    const char* name;
    std::vector<std::string> in, grown, boundary;
  } cases[] = {
      {"corner", {"#...", "....", "...."}, {"#...", "....", "...."}, {"....", "....", "...."}},
      {"inner",
       {".....", ".#...", ".....", "....."},
       {"###..", "###..", "###..", "....."},
       {".....", ".#...", ".....", "....."}},
      {"block",
       {".....", ".###.", ".###.", ".###.", "....."},
       {"#####", "#####", "#####", "#####", "#####"},
       {".....", ".###.", ".#.#.", ".###.", "....."}},
      {"full", {"####", "####", "####"}, {"####", "####", "####"}, {"....", "....", "...."}},
  };
  for (const Case& c : cases) {
    bitmask g = Mask(c.in), b = Mask(c.in);
    EXPECT_EQ(Rows(g.grow()), c.grown) << c.name;
    EXPECT_EQ(Rows(b.boundary()), c.boundary) << c.name;
    bytemask bytes;
    bytes.dim(int(c.in[0].size()), int(c.in.size()));
    for (int y = 0; y < bytes.height; ++y) {
      for (int x = 0; x < bytes.width; ++x) bytes.set(x, y, c.in[size_t(y)][size_t(x)] == '#');
    }
    bytes.outline();
    for (int y = 0; y < bytes.height; ++y) {
      for (int x = 0; x < bytes.width; ++x) {
        EXPECT_EQ(bytes.get(x, y), c.boundary[size_t(y)][size_t(x)] == '#')
            << c.name << " " << x << " " << y;
      }
    }
  }
}

TEST_F(BitmaskTest, FlipsShiftsAndLines) {
  bitmask m = Mask({"#..", "##.", "..."});
  EXPECT_EQ(Rows(bitmask(m).fliph()), (std::vector<std::string>{"..#", ".##", "..."}));
  EXPECT_EQ(Rows(bitmask(m).flipv()), (std::vector<std::string>{"...", "##.", "#.."}));

  struct Shift {
    int dx, dy;
    std::vector<std::string> want;
  } shifts[] = {{1, 0, {".#..", "...."}}, {-1, 0, {"...#", "...."}}, {0, 1, {"....", "#..."}},
                {4, 0, {"#...", "...."}}, {-9, 0, {"#...", "...."}}, {2, -1, {"....", "..#."}}};
  for (const Shift& s : shifts) {
    bitmask r = Mask({"#...", "...."});
    EXPECT_EQ(Rows(r.shift(s.dx, s.dy)), s.want) << s.dx << " " << s.dy;
  }

  bitmask l(6, 4);
  l.line(0, 0, 4, 2, true);
  EXPECT_EQ(Rows(l), (std::vector<std::string>{"#.....", ".##...", "...##.", "......"}));
  l.line(4, 2, 0, 0, false);  // the same pixels from the other end
  int count, x, y, w, h;
  l.bounds(count, x, y, w, h);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(x + y + w + h, 0);
  // Steep lines and lines running past the edges are clipped to the mask.
  l.line(1, -3, 2, 9, true);
  l.bounds(count, x, y, w, h);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(x, 1);  // x = trunc(1.75 + y/12): 1 for rows 0 to 2, 2 for row 3
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 4);
  EXPECT_TRUE(l.get(2, 3));
  l.line(-100, 1, 100, 1, true);
  l.bounds(count, x, y, w, h);
  EXPECT_EQ(count, 9);
  EXPECT_EQ(w, 6);
}

TEST_F(BitmaskTest, IndicesAndPositive) {
  matrix p(4, 2);
  const float values[] = {0.5f, 0.0f, -1.0f, 2.0f, NAN, 1e-30f, 0.0f, 7.0f};
  for (int k = 0; k < 8; ++k) p.x[k] = values[k];
  bitmask m;
  m.positive(p);
  cvector<int> v;
  m.indices(v);
  EXPECT_EQ(std::vector<int>(v.x, v.x + v.n), (std::vector<int>{0, 3, 5, 7}));
  // An empty mask leaves the vector untouched.
  bitmask empty;
  empty.indices(v);
  EXPECT_EQ(v.n, 4);
}

TEST_F(BitmaskTest, ByteMaskAndDisc) {
  bytemask b;
  b.dim(16, 2);
  EXPECT_EQ(b.bytes, 5);
  b.set(3, 0, true);
  EXPECT_EQ(b.data[0], 0x10);
  EXPECT_TRUE(b.get(3, 0));
  bytemask copy(b);
  copy.invert();
  EXPECT_EQ(copy.data[0], 0xEF);

  b.circle(3, 2, 2);
  EXPECT_EQ(b.width, 16);
  EXPECT_EQ(b.height, 11);
  // An outline around the centre (5, 5), the centre itself set, the padding clear.
  EXPECT_TRUE(b.get(5, 5));
  EXPECT_TRUE(b.get(2, 5));
  EXPECT_TRUE(b.get(8, 5));
  EXPECT_TRUE(b.get(5, 8));
  EXPECT_FALSE(b.get(3, 5));
  EXPECT_FALSE(b.get(9, 5));
  for (int y = 0; y < 11; ++y) {
    for (int x = 11; x < 16; ++x) EXPECT_FALSE(b.get(x, y));
  }
  bytemask far;
  far.circle(2, 40, -40);  // centre outside: nothing drawn outside the bytes
  EXPECT_EQ(far.width, 16);
  far = bytemask();  // an empty copy frees, and reads nothing
  EXPECT_EQ(far.data, nullptr);
  EXPECT_EQ(far.bytes, 0);
  b.free();
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.width + b.height + b.n + b.bytes, 0);

  cmatrix c(3, 3);
  EXPECT_EQ(c.disk(), 9);
  c.dim(5, 5);
  EXPECT_EQ(c.disk(), 21);
  EXPECT_EQ(c.rows[0][0], 0);
  EXPECT_EQ(c.rows[0][1], 1);
  EXPECT_EQ(c.rows[4][4], 0);
  c.zero();
  for (int k = 0; k < c.n; ++k) EXPECT_EQ(c.data[k], 0) << k;
}

// Copies and moves carry shape and bits (a moved-from mask is empty), the plane of ones
// and zeros goes out and back through a threshold, and the tail past n is cleared alone.
TEST_F(BitmaskTest, CopiesMovesPlanesAndTheTail) {
  const bitmask m = Mask({"#..#.", ".##..", "....#"});
  bitmask copy(4, 4);
  copy.assign(m);
  EXPECT_EQ(Rows(copy), Rows(m));
  bitmask moved(std::move(copy));
  EXPECT_EQ(Rows(moved), Rows(m));
  EXPECT_FALSE(copy.present());
  bitmask target(2, 2);
  target = std::move(moved);
  EXPECT_EQ(Rows(target), Rows(m));
  EXPECT_FALSE(moved.present());

  matrix plane;
  m.toplane(plane);
  ASSERT_EQ(plane.nx, 5);
  ASSERT_EQ(plane.ny, 3);
  for (int k = 0; k < plane.n; ++k) EXPECT_EQ(plane.x[k], m.getbit(k) ? 1.0f : 0.0f) << k;
  plane.x[0] = 0.5f;   // at the threshold: clear
  plane.x[1] = 0.75f;  // above: set
  bitmask back(9, 9);
  back.fromplane(plane, 0.5f);
  EXPECT_EQ(Rows(back), (std::vector<std::string>{".#.#.", ".##..", "....#"}));
  EXPECT_TRUE(TailClear(back));

  bitmask tail(5, 3);  // 15 bits of one word
  tail.bits[0] = 0xFFFFFFFFu;
  tail.cleartail();
  EXPECT_EQ(tail.bits[0], 0x7FFFu);
  tail.free();
  EXPECT_FALSE(tail.present());
  EXPECT_EQ(tail.bits, nullptr);
  EXPECT_EQ(tail.width + tail.height + tail.n, 0);
}
