// The shipped presharpening kernels, their lookup and checks, the presharpening of a plane
// and of a layer, and the Presharpen command through the dispatcher.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "image/colorspace.h"
#include "image/fpbuffer.h"
#include "numeric/core/matrix.h"
#include "numeric/resample/kernelfile.h"
#include "numeric/resample/presharpen.h"
#include "numeric/resample/resample.h"
#include "params/blocks/resize.h"
#include "params/commandids/internal.h"
#include "params/pageids/resize.h"
#include "params/program.h"
#include "params/recordoptions.h"
#include "support/dialog_scripts.h"
#include "support/outcome.h"
#include "support/pictures.h"
#include "support/zep_test.h"

namespace {

// The texture is a sine ramp around 110 with amplitude 50, plus hash noise from 0 to 30. The seed
// shifts both the phase and the hash column, so seeded planes differ.
matrix Texture(int w, int h, int seed = 0) {
  return FilledPlane(w, h, [seed](int x, int y) {
    return 110.0f + 50.0f * std::sin(0.9f * x + 0.4f * y + seed) +
           float(PixelHash(0, x + seed, y) % 31u);
  });
}

// The plane is copied to a vector, so whole planes compare with one expectation and a readable
// failure.
std::vector<float> Values(const matrix& m) { return {m.x, m.x + m.n}; }

// The shipped table, read as the commands read it.
matrix Table() {
  // ReadKernelTable returns an empty string on success and the message text otherwise.
  matrix table;
  EXPECT_EQ(ReadKernelTable(table), "");
  return table;
}

// A .mat file: header words as given, then the values.
void WriteMat(const std::filesystem::path& path, int32_t w, int32_t h, int32_t count,
              const std::vector<float>& values) {
  // The header words are written as given and need not agree with the values, which lets the tests
  // make damaged files. Everything is written in the machine's byte order.
  std::ofstream f(path, std::ios::binary);
  const int32_t header[3] = {w, h, count};
  f.write(reinterpret_cast<const char*>(header), sizeof header);
  f.write(reinterpret_cast<const char*>(values.data()), std::streamsize(4 * values.size()));
}

// Lanczos-3 enlargement by s, then the model's reduction by s.
matrix RoundTrip(const matrix& y, int model, int s) {
  matrix ex, ey, rx, ry, up, down;
  BuildLanczosKernelForScale(ex, 3, y.nx, s, 0, true);
  BuildLanczosKernelForScale(ey, 3, y.ny, s, 0, true);
  ResampleSeparable(up, y, ex, ey);
  BuildReductionKernel(rx, model, false, up.nx, s);
  BuildReductionKernel(ry, model, false, up.ny, s);
  return ResampleSeparable(down, up, rx, ry);
}

// Both matrices are assumed to be the same size; the mean runs over a.n.
double RmsDifference(const matrix& a, const matrix& b) {
  double sum = 0;
  for (int i = 0; i < a.n; ++i) sum += double(a.x[i] - b.x[i]) * (a.x[i] - b.x[i]);
  return std::sqrt(sum / a.n);
}

// There are 441 columns, one 21 x 21 kernel per row. Each kernel must sum to 1 and be unchanged by
// transposing and by flipping either axis. For example, (i, j) = (0, 3) must equal (3, 0), (20, 3)
// and (0, 17).
TEST(KernelFile, EveryKernelIsANormalisedSymmetricProduct) {
  const matrix table = Table();
  ASSERT_EQ(table.nx, 441);
  ASSERT_EQ(table.ny, kKernelRows);
  for (int row = 0; row < kKernelRows; ++row) {
    const float* k = table.z[row];
    double sum = 0;
    for (int i = 0; i < 441; ++i) sum += k[i];
    EXPECT_NEAR(sum, 1.0, 1e-5) << row;
    for (int i = 0; i < 21; ++i) {
      for (int j = 0; j < 21; ++j) {
        const float v = k[i * 21 + j];
        ASSERT_EQ(v, k[j * 21 + i]) << row;
        ASSERT_EQ(v, k[(20 - i) * 21 + j]) << row;
        ASSERT_EQ(v, k[i * 21 + 20 - j]) << row;
      }
    }
  }
}

// For each of the five models at scales 2 and 4, presharpening at amount 1 must at least halve the
// rms error of the Lanczos-up, model-down round trip.
TEST(KernelFile, PresharpeningUndoesTheModelsRoundTrip) {
  const matrix table = Table();
  const matrix y = Texture(48, 40);
  for (int model = 0; model < 5; ++model) {
    for (int s : {2, 4}) {
      matrix kernel, sharpened;
      LoadKernel(kernel, table, model, s);
      presharpen(sharpened, y, kernel, 1);
      const double plain = RmsDifference(RoundTrip(y, model, s), y);
      const double presharpened = RmsDifference(RoundTrip(sharpened, model, s), y);
      EXPECT_LE(presharpened, 0.5 * plain) << "model " << model << " scale " << s;
    }
  }
}

// Every kernel read back is uniform and equal to the row number it came from. A value between
// whole row numbers, such as 27.5 for model 4 at scale 6, shows that the kernel for that scale
// mixes rows.
TEST(KernelFile, LoadKernelFollowsTheScaleTable) {
  // Row r of a made-up table holds r everywhere.
  matrix table(441, 30);
  for (int r = 0; r < 30; ++r) {
    for (int i = 0; i < 441; ++i) table.z[r][i] = float(r);
  }
  struct Case {
    int model, scale;
    float value;
  };
  const Case cases[] = {{0, 2, 0},     {0, 5, 3},     {0, 7, 4},  {0, 9, 5},
                        {4, 6, 27.5f}, {4, 8, 28.5f}, {2, 3, 13}, {3, 4, 20}};
  for (const Case& c : cases) {
    matrix k;
    LoadKernel(k, table, c.model, c.scale);
    ASSERT_EQ(k.nx, 21);
    ASSERT_EQ(k.ny, 21);
    EXPECT_EQ(Values(k), std::vector<float>(441, c.value)) << c.model << " " << c.scale;
  }
}

// Amount 0 returns the input exactly, and amount 2 gives twice the change of amount 1. Together
// these show the result is the input plus the amount times the kernel's change.
TEST(KernelFile, AmountBlendsWithTheIdentity) {
  const matrix table = Table();
  const matrix y = Texture(30, 20);
  matrix kernel, none, once, twice;
  LoadKernel(kernel, table, 2, 3);
  presharpen(none, y, kernel, 0);
  EXPECT_EQ(Values(none), Values(y));
  presharpen(once, y, kernel, 1);
  presharpen(twice, y, kernel, 2);
  EXPECT_NE(Values(once), Values(y));
  for (int i = 0; i < y.n; ++i) {
    ASSERT_NEAR(twice.x[i] - y.x[i], 2 * (once.x[i] - y.x[i]), 2e-3f) << i;
  }
}

class PresharpenCommandTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    // autoQuery 0 lets commands run on the live settings without a dialog; the fixed model 4,
    // scale 3 and amount 1 are what Expected uses.
    LiveOptions().autoQuery = 0;
    P().presharpenReductionModel = 4;
    P().presharpenScaleFactor = 3;
    P().presharpeningAmount = 1;
    Load(Picture());
  }
  static ResizeParams& P() { return LiveBlock<ResizeParams>(); }
  static fpbuffer Picture(CSpaceCode code = cspace::kDefault) {
    fpbuffer f(24, 18, code);
    for (int c = 0; c < 3; ++c) f.plane[c] = Texture(24, 18, c);
    return f;
  }
  // The layer and a display bitmap of the same size are set together, the bitmap drawn from the
  // layer.
  void Load(const fpbuffer& image) {
    v.currentLayer() = image;
    v.currentBitmap() = DisplayBitmap(image.width, image.height);
    v.currentLayer().todib(v.currentBitmap().toprow());
  }
  // The picture presharpened by the live settings on the given channels.
  static fpbuffer Expected(const fpbuffer& before, unsigned channels) {
    matrix kernel;
    LoadKernel(kernel, Table(), P().presharpenReductionModel, P().presharpenScaleFactor);
    fpbuffer f = before;
    for (int c = 0; c < 3; ++c) {
      if (channels & (1u << c))
        presharpen(f.plane[c], before.plane[c], kernel, P().presharpeningAmount);
    }
    return f;
  }
  void ExpectLayer(const fpbuffer& want) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(Values(v.currentLayer().plane[c]), Values(want.plane[c])) << c;
    }
  }

  FakeHost host;
  CImageView v{&host};
};
}  // namespace

// The same result must come from three routes. The first is a dialog answered on the presharpening
// page. The second is an F2 press on the live settings. The third records a step, changes the
// scale to 7, and plays the step back.
TEST_F(PresharpenCommandTest, RunsFromPageF2AndARecordedProgram) {
  const fpbuffer want = Expected(Picture(), 0x7);
  ASSERT_NE(Values(want.plane[0]), Values(Picture().plane[0]));

  LiveOptions().autoQuery = 1;
  ui.ExpectProperties(TypeAndOk(page::kPresharpening));
  v.Dispatch(cmd::Presharpen);
  ui.VerifyAllAnswered();
  ExpectLayer(want);
  LiveOptions().autoQuery = 0;

  Load(Picture());
  Flags().F2Active = true;
  v.Dispatch(cmd::Presharpen);
  ExpectLayer(want);

  // A recorded step keeps the block; playing it back wins over later settings.
  Load(Picture());
  LiveBlock<RecordedProgram>().stepCount = 1;
  Flags().F2Active = Flags().Recording = true;
  v.Dispatch(cmd::Presharpen);
  Flags().Recording = false;
  P().presharpenScaleFactor = 7;
  Load(Picture());
  Flags().F2Active = Flags().Playing = true;
  Flags().PlayStep = 1;
  v.Dispatch(cmd::Presharpen);
  // Playing the step writes its recorded block back to the live settings, so the scale reads 3
  // again.
  EXPECT_EQ(P().presharpenScaleFactor, 3);
  ExpectLayer(want);
}

// The picture's code shows only channels 0 and 1. With conditional set, only those two are
// sharpened and plane 2 stays bit for bit.
TEST_F(PresharpenCommandTest, CondSharpensTheVisibleChannelsOnly) {
  const fpbuffer before = Picture(cspace::kRGB | 0x3);
  Load(before);
  LiveOptions().conditional = 1;
  Flags().F2Active = true;
  v.Dispatch(cmd::Presharpen);
  ExpectLayer(Expected(before, 0x3));
  EXPECT_EQ(Values(v.currentLayer().plane[2]), Values(before.plane[2]));
}

// The cases sit one step outside the models 0 to 4 and scales 2 to 9 used elsewhere. Each must
// show its message, leave the layer as it was, and report Refused.
TEST_F(PresharpenCommandTest, OutOfRangeSettingsShowTheirMessageAndChangeNothing) {
  struct Case {
    int model, scale;
    const char* message;
  };
  const Case cases[] = {{5, 3, "Error.\nShrinkmode out of range."},
                        {-1, 3, "Error.\nShrinkmode out of range."},
                        {0, 1, "Error.\nSize out of range."},
                        {0, 10, "Error.\nSize out of range."}};
  for (const Case& c : cases) {
    Load(Picture());
    P().presharpenReductionModel = c.model;
    P().presharpenScaleFactor = c.scale;
    ui.ExpectMessage(c.message);
    Flags().F2Active = true;
    const StepOutcome outcome = v.Dispatch(cmd::Presharpen);
    ui.VerifyAllAnswered();
    ExpectLayer(Picture());
    EXPECT_EQ(outcome, StepOutcome::Refused);
  }
}

// A Kernels file in home that is short, 440 wide, 29 rows, has a count that disagrees, or holds
// one NaN must each raise the same single damaged message and leave the layer unchanged.
TEST_F(PresharpenCommandTest, ADamagedKernelFileShowsOneMessageAndChangesNothing) {
  const std::string damaged =
      "File, \"Kernels\" (included in zep.zip), is damaged.\nError.\nA file included with "
      "ZEP.ZIP is missing.";
  const std::filesystem::path file = home / "Kernels";
  std::vector<float> good(441 * 30, 0.0f);
  std::vector<float> nan = good;
  // One NaN in row 7 is enough to reject the whole file.
  nan[441 * 7 + 3] = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    int32_t w, h, count;
    std::vector<float> values;
  };
  const Case cases[] = {
      {"short", 441, 30, 441 * 30, std::vector<float>(441 * 29)},
      {"width 440", 440, 30, 440 * 30, std::vector<float>(440 * 30)},
      {"29 rows", 441, 29, 441 * 29, std::vector<float>(441 * 29)},
      {"count mismatch", 441, 30, 441 * 31, good},
      {"NaN", 441, 30, 441 * 30, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteMat(file, c.w, c.h, c.count, c.values);
    Load(Picture());
    ui.ExpectMessage(damaged);
    Flags().F2Active = true;
    v.Dispatch(cmd::Presharpen);
    ui.VerifyAllAnswered();
    ExpectLayer(Picture());
  }
  // The file is removed so later reads fall back to the missing case below.
  std::filesystem::remove(file);

  matrix table;
  // A path with no file gives the not-found message and leaves the table empty; an empty path
  // gives the same message.
  EXPECT_EQ(ReadKernelTable(table, home / "nowhere"),
            "File, \"Kernels\" (included in zep.zip), not found.");
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(ReadKernelTable(table, {}), "File, \"Kernels\" (included in zep.zip), not found.");
}
