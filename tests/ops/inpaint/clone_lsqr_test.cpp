// Seamless cloning run long enough lands on the minimiser of its least-squares energy: the
// problem is rebuilt independently in Python from the pictures and the region alone (rings,
// pairs, targets, light-level factor, gradient mixing) and solved by scipy's lsqr from the
// same start values.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "image/fpbuffer.h"
#include "ops/inpaint/fpinpaint.h"
#include "support/zep_test.h"

namespace {
const char* kOracle = R"(
import sys
import numpy as np
from scipy.sparse import coo_matrix
from scipy.sparse.linalg import lsqr

folder, W, H, mode, a, w = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), \
    float(sys.argv[5]), float(sys.argv[6])
D = np.fromfile(folder + '/d.f32', np.float32).astype(np.float64)
S = np.fromfile(folder + '/s.f32', np.float32).astype(np.float64)
R = np.fromfile(folder + '/r.u8', np.uint8).astype(bool)
n = W * H

def neighbours(k):
    x, y = k % W, k // W
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            if dx or dy:
                yield min(max(x + dx, 0), W - 1) + W * min(max(y + dy, 0), H - 1)

outer = [k for k in range(n) if not R[k] and any(R[j] for j in neighbours(k))]
inner = [k for k in range(n) if R[k] and any(not R[j] for j in neighbours(k))]
pairs = {'ih': [], 'iv': [], 'bh': [], 'bv': []}
for y in range(H - 1):
    for x in range(W - 1):
        b = x + W * y
        for far, name in ((b + 1, 'h'), (b + W, 'v')):
            if R[b] and R[far]:
                pairs['i' + name].append(b)
            elif R[b] != R[far]:
                pairs['b' + name].append(b)
step = {'ih': 1, 'bh': 1, 'iv': W, 'bv': W}
g = {k: np.array([S[b + step[k]] - S[b] for b in v]) for k, v in pairs.items()}
e = D[outer]
s = 1.0
if mode in (3, 4) and inner and outer:
    m = S[inner].mean()
    if m != 0:
        s = e.sum() / (len(outer) * m)
for k in g:
    g[k] = g[k] * s
mixed = ['ih', 'iv', 'bh', 'bv'] if mode == 1 else ['bh', 'bv'] if mode in (2, 4) else []
for k in mixed:
    own = np.array([D[b + step[k]] - D[b] for b in pairs[k]])
    g[k] = np.where(np.abs(g[k]) < np.abs(own), own, g[k])

x = D.copy()
x[R] = s * S[R]
V = sorted(set(outer) | {b for v in pairs.values() for b in v})
col = {k: i for i, k in enumerate(V)}
rows, cols, vals, rhs = [], [], [], []

def equation(terms, value):
    # terms: (pixel, coefficient); fixed pixels move to the right-hand side.
    r = len(rhs)
    for k, c in terms:
        if k in col:
            rows.append(r); cols.append(col[k]); vals.append(c)
        else:
            value -= c * x[k]
    rhs.append(value)

for k, ek in zip(outer, e):
    equation([(k, a)], a * ek)
for name in ('ih', 'iv', 'bh', 'bv'):
    f = w if name[0] == 'b' else 1.0
    for b, t in zip(pairs[name], g[name]):
        equation([(b + step[name], f), (b, -f)], f * t)
A = coo_matrix((vals, (rows, cols)), shape=(len(rhs), len(V))).tocsr()
x0 = x[V]
result = lsqr(A, np.array(rhs), x0=x0, atol=1e-14, btol=1e-14, iter_lim=100000)[0]
x[V] = result
x.astype(np.float32).tofile(folder + '/lsqr.f32')
)";

float Dest(int x, int y) { return 90.0f + 30.0f * std::sin(0.5f * x) + 2.0f * y; }
float Source(int x, int y) { return 40.0f + 25.0f * std::cos(0.7f * x + 0.3f * y) + 0.5f * x * y; }

void Write(const std::filesystem::path& path, const void* data, size_t bytes) {
  std::ofstream(path, std::ios::binary)
      .write(static_cast<const char*>(data), std::streamsize(bytes));
}

class CloneLsqrTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    if (std::system("/usr/bin/python3 -c 'import numpy, scipy.sparse.linalg' 2>/dev/null") != 0) {
      GTEST_SKIP() << "python3-scipy is not installed";
    }
    std::ofstream(home / "oracle.py") << kOracle;
  }

  // scipy's minimiser of channel 0's problem: destination d, source s, the region as d's
  // image mask, weights 2 (inside) and 3 (outside).
  std::vector<float> Lsqr(const fpbuffer& d, const fpbuffer& s, int mode) {
    std::vector<uint8_t> region(size_t(d.n));
    for (int k = 0; k < d.n; ++k) region[size_t(k)] = d.mask.getbit(k);
    Write(home / "d.f32", d.plane[0].x, sizeof(float) * size_t(d.n));
    Write(home / "s.f32", s.plane[0].x, sizeof(float) * size_t(s.n));
    Write(home / "r.u8", region.data(), region.size());
    const std::string command = "/usr/bin/python3 '" + (home / "oracle.py").string() + "' '" +
                                home.string() + "' " + std::to_string(d.width) + " " +
                                std::to_string(d.height) + " " + std::to_string(mode) + " 2 3";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<float> want(size_t(d.n));
    std::ifstream(home / "lsqr.f32", std::ios::binary)
        .read(reinterpret_cast<char*>(want.data()), std::streamsize(want.size() * 4));
    return want;
  }
};

// A flat destination of 100 holding a hole of -500 (rows 12-19, columns 15-24) as its
// mask, and a source of 50 plus Gaussian noise of spread 5 on every channel.
void HolePair(fpbuffer& d, fpbuffer& s, unsigned seed) {
  const int W = 40, H = 32;
  d = fpbuffer(W, H, 0x17);
  s = fpbuffer(W, H, 0x17);
  d.clearmask();
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, 5.0f);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const bool hole = y >= 12 && y <= 19 && x >= 15 && x <= 24;
      d.mask.set(x, y, hole);
      for (int ch = 0; ch < 3; ++ch) {
        d.plane[ch].z[y][x] = hole ? -500.0f : 100.0f;
        s.plane[ch].z[y][x] = 50.0f + noise(random);
      }
    }
  }
}

std::pair<float, float> Range(const float* v, int n) {
  const auto [lo, hi] = std::minmax_element(v, v + n);
  return {*lo, *hi};
}
}  // namespace

TEST_F(CloneLsqrTest, EnoughIterationsReachTheLsqrMinimiser) {
  const int W = 16, H = 13;
  struct Case {
    const char* name;
    int mode;
    bool (*inside)(int x, int y);
  };
  const Case cases[] = {
      // A disc in the middle: every channel of the solve, normal mode.
      {"disc, mode 0", 0, [](int x, int y) { return (x - 7) * (x - 7) + (y - 6) * (y - 6) <= 12; }},
      // Against the right and top edges: R pixels there are no base pixels.
      {"corner, mode 4", 4, [](int x, int y) { return x >= 10 && y >= 7; }},
      {"band, mode 1", 1, [](int x, int y) { return y >= 4 && y <= 8 && x >= 2 && x <= 12; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fpbuffer d(W, H, 0x17), s(W, H, 0x17);
    d.clearmask();
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          d.plane[ch].z[y][x] = Dest(x, y);
          s.plane[ch].z[y][x] = Source(x, y);
        }
        d.mask.set(x, y, c.inside(x, y));
      }
    }
    const std::vector<float> want = Lsqr(d, s, c.mode);
    SeamlessClone(d, s, 3000, 2.0f, 3.0f, c.mode, nullptr);
    for (int k = 0; k < W * H; ++k) {
      ASSERT_NEAR(d.plane[0].x[k], want[size_t(k)], 0.01f) << k % W << "," << k / W;
    }
  }
}

// Once the residual has reached its rounding floor, further iterations only stepped on
// rounding noise, which grew without bound (1e25 by 500 iterations on this hole): the solve
// stays at the minimiser however many iterations it is given.
TEST_F(CloneLsqrTest, ManyIterationsStayAtTheMinimiser) {
  for (int mode : {0, 3}) {
    fpbuffer d, s;
    HolePair(d, s, 5);
    const std::vector<float> want = Lsqr(d, s, mode);
    const auto [lo, hi] = Range(want.data(), d.n);
    for (int iterations : {500, 5000}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << iterations << " iterations");
      fpbuffer x;
      x.copy(d);
      SeamlessClone(x, s, iterations, 2.0f, 3.0f, mode, nullptr);
      for (int ch = 0; ch < 3; ++ch) {
        // The channels hold different noise; channel 0 is the one scipy solved.
        const auto [clo, chi] = Range(x.plane[ch].x, x.n);
        EXPECT_GT(clo, 0.0f);
        EXPECT_LT(chi, 250.0f);
      }
      for (int k = 0; k < d.n; ++k) {
        ASSERT_NEAR(x.plane[0].x[k], want[size_t(k)], 1e-3f * (hi - lo))
            << k % d.width << "," << k / d.width;
      }
    }
  }
}

// Over many noise draws the result never leaves the range of the pictures by more than the
// exact minimiser does.
TEST_F(CloneLsqrTest, NoDrawOvershootsTheMinimiser) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    const int mode = seed % 2 == 0 ? 0 : 3;
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", mode " << mode);
    fpbuffer d, s;
    HolePair(d, s, seed);
    const std::vector<float> want = Lsqr(d, s, mode);
    const auto [wlo, whi] = Range(want.data(), d.n);
    SeamlessClone(d, s, 500, 2.0f, 3.0f, mode, nullptr);
    const auto [lo, hi] = Range(d.plane[0].x, d.n);
    const float slack = 1e-3f * (whi - wlo);
    EXPECT_GE(lo, wlo - slack);
    EXPECT_LE(hi, whi + slack);
  }
}
