// Jensen Edge Enhancement, the Poisson Sharpener and Periodic Smoothing: their drivers on a
// colour image, and the commands through the dispatcher of a real image window.
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "image/colorspace.h"
#include "image/fpbuffer.h"
#include "numeric/core/sort.h"
#include "numeric/filters/orderstats.h"
#include "numeric/filters/periodic.h"
#include "numeric/solvers/sharpen.h"
#include "ops/filters/fpjensen.h"
#include "ops/filters/fpsharpen.h"
#include "params/blocks/blur.h"
#include "params/blocks/mask.h"
#include "params/blocks/periodic.h"
#include "params/commandids/blur.h"
#include "params/commandids/program.h"
#include "params/pageids/blur.h"
#include "params/pageids/misc.h"
#include "params/program.h"
#include "params/recordoptions.h"
#include "platform/progress.h"
#include "support/dialog_scripts.h"
#include "support/outcome.h"
#include "support/pictures.h"
#include "support/zep_test.h"

namespace {
// 16 rows is what the Jensen strip comment relies on: strips of 5, 5, 5 and 1.
constexpr int kW = 21, kH = 16;

fpbuffer Picture(CSpaceCode code = cspace::kDefault) {
  return FilledImage(
      kW, kH,
      [](int c, int x, int y) {
        // Columns 0-9 start at 60 and the rest at 190, plus 0-39 of hash noise, so every channel
        // has an edge between columns 9 and 10.
        return (x < 10 ? 60.0f : 190.0f) + float(PixelHash(c, x, y) % 40u);
      },
      code);
}

std::vector<float> Channel(const fpbuffer& f, int c) {
  // Copies a plane into a vector, so EXPECT_EQ compares every sample exactly and prints any
  // difference.
  return std::vector<float>(f.plane[c].x, f.plane[c].x + f.plane[c].n);
}

void ExpectImage(const fpbuffer& got, const fpbuffer& want) {
  ASSERT_EQ(got.channels, want.channels);
  for (int c = 0; c < got.channels; ++c) EXPECT_EQ(Channel(got, c), Channel(want, c)) << c;
}

PeriodicParams& Periodic() { return LiveBlock<PeriodicParams>(); }
BlurParams& Blur() { return LiveBlock<BlurParams>(); }

void RunPeriodic(fpbuffer& f, bool cond) {
  const PeriodicParams& p = Periodic();
  periodicsmooth(f, p.periodicDx, p.periodicDy, p.periodicPoints, p.periodicFunction,
                 p.periodicIterations, cond);
}

// The selection is ignored, which matches the Poisson entry's region flag of false.
void RunPoisson(fpbuffer& f, bitmask*, bool cond) {
  poissonsharpen(f, Blur().poissonIterations, Blur().poissonSharpeningAmount,
                 Blur().poissonScaleFactor, cond);
}

void RunJensen(fpbuffer& f, bitmask* selection, bool cond) {
  const BlurParams& p = Blur();
  // Calls jensenedges once per configured iteration, with the integer mode and defringing settings
  // turned into flags.
  for (int i = 0; i < p.jensenEdgeIterations; ++i) {
    jensenedges(f, p.jensenEdgeParameter1, p.jensenEdgeParameter2, p.jensenEdgeBlurring,
                p.jensenEdgeWindowSize, p.jensenEdgeDominantChannel, p.jensenEdgeMode != 0,
                selection, cond, p.jensenEdgeSegments, p.jensenEdgeDefringing != 0);
  }
}

struct Command {
  CommandId id;
  std::vector<PageId> pages;
  size_t words;  // of the block a recorded step keeps
  void (*driver)(fpbuffer&, bitmask*, bool);
  bool region;  // a right-button drag runs it on the painted pixels
};

// Jensen and Poisson keep 59 words of the blur block. Periodic smoothing keeps 37 words and shows
// two pages. The lambda adapts RunPeriodic to the shared driver signature.
const Command kCommands[] = {
    {cmd::JensenEdgeEnhancement, {page::kJensenEdgeEnhancement}, 59, RunJensen, true},
    {cmd::PoissonSharpener, {page::kPoissonSharpener}, 59, RunPoisson, false},
    {cmd::PeriodicSmoothing,
     {page::kPeriodicSmoothing, page::kIndexOffsets},
     37,
     [](fpbuffer& f, bitmask*, bool cond) { RunPeriodic(f, cond); },
     false},
};

class SharpenCommandTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    // Automatic query starts off, and the menu test turns it on where pages are wanted.
    LiveOptions().autoQuery = 0;
    Blur().poissonIterations = 6;
    Periodic().periodicRadius = 3;
    Periodic().ApplyPattern(1);  // honeycomb of radius 3
    Load(Picture());
  }
  void Load(const fpbuffer& image) {
    v.currentLayer() = image;
    v.currentBitmap() = DisplayBitmap(image.width, image.height);
    v.currentLayer().todib(v.currentBitmap().toprow());
    v.Paint(image.width, image.height);
  }
  // Applies the command's driver to a fresh picture, with cond taken from the live conditional
  // option, as the dispatcher's result should be.
  static fpbuffer Expected(const Command& c, bitmask* selection = nullptr) {
    fpbuffer f = Picture();
    c.driver(f, selection, LiveOptions().conditional != 0);
    return f;
  }
  void ExpectPages(const Command& c) {
    // Queues one accepted page per entry, in the order the command shows them.
    for (const PageId page : c.pages) ui.ExpectProperties(TypeAndOk(page));
  }

  FakeHost host;
  CImageView v{&host};
};
}  // namespace

TEST_F(SharpenCommandTest, PeriodicFunctionsAndCondChannels) {
  // Channel 2 alone visible: Cond on leaves channels 0 and 1; off filters all three.
  const fpbuffer before = Picture(cspace::kRGB | 0x4);
  float (*const statistics[])(matrix&) = {
      [](matrix& m) { return median(m); }, [](matrix& m) { return wmmr(m); },
      [](matrix& m) { return shorthmean(m); }, [](matrix& m) { return mean(m); },
      [](matrix& m) { return median(m); }};
  // Codes 0-3 select median, wmmr, shorthmean and mean. Code 9 is unknown and falls back to the
  // median.
  const int codes[] = {0, 1, 2, 3, 9};  // an unknown code is the median
  for (int i = 0; i < 5; ++i) {
    Periodic().periodicFunction = codes[i];
    for (const bool cond : {true, false}) {
      SCOPED_TRACE(testing::Message() << "function " << codes[i] << (cond ? ", Cond" : ""));
      fpbuffer f = before;
      RunPeriodic(f, cond);
      for (int c = 0; c < 3; ++c) {
        matrix want(before.plane[c]);
        if (!cond || c == 2) {
          // A filtered channel must equal a neighbourhood pass with the same offsets and the
          // matching statistic, and must differ from the input. Other channels stay identical.
          neighbourhood(want, Periodic().periodicDx, Periodic().periodicDy, 7, statistics[i], 1);
          EXPECT_NE(Channel(f, c), Channel(before, c)) << c;
        }
        EXPECT_EQ(Channel(f, c), std::vector<float>(want.x, want.x + want.n)) << c;
      }
    }
  }
}

TEST_F(SharpenCommandTest, PoissonSharpensTheChannelsCondGivesAndCountsTheirIterations) {
  // YCbCr with the luminance alone visible.
  const fpbuffer before = Picture(cspace::kYCbCr | 0x1);
  for (const bool cond : {true, false}) {
    fpbuffer f = before;
    poissonsharpen(f, 5, 2, 0.25f, cond);
    // With cond on, only the luminance runs, for 5 iterations. With cond off, 15 iterations run
    // over three channels, for example a factor of 101 / 15.
    EXPECT_FLOAT_EQ(Progress().factor, 101.0f / (cond ? 5 : 15));
    EXPECT_EQ(Progress().count, cond ? 5 : 15);
    for (int c = 0; c < 3; ++c) {
      matrix want(before.plane[c]);
      // The single-plane overload on each channel is the reference.
      if (!cond || c == 0) poissonsharpen(want, 5, 2, 0.25f);
      EXPECT_EQ(Channel(f, c), std::vector<float>(want.x, want.x + want.n)) << cond << c;
    }
    EXPECT_NE(Channel(f, 0), Channel(before, 0));
  }
  fpbuffer none = before;
  poissonsharpen(none, 0, 2, 0.25f, false);
  ExpectImage(none, before);
}

TEST_F(SharpenCommandTest, EachCommandFromItsMenuF2F3AndCtrl) {
  for (const Command& c : kCommands) {
    SCOPED_TRACE(int(c.id));
    const fpbuffer want = Expected(c);
    // The command must change channel 0, so the equalities that follow are not trivial.
    EXPECT_NE(Channel(want, 0), Channel(Picture(), 0));

    LiveOptions().autoQuery = 1;
    Load(Picture());
    ExpectPages(c);
    v.Dispatch(c.id);
    ui.VerifyAllAnswered();
    ExpectImage(v.currentLayer(), want);

    // Automatic query is still on, yet neither F2 nor F3 shows a page for these commands.
    for (bool* key : {&Flags().F2Active, &Flags().F3Active}) {
      Load(Picture());
      *key = true;
      v.Dispatch(c.id);  // no page
      ExpectImage(v.currentLayer(), want);
    }

    Load(Picture());
    Flags().CtrlHeld = true;
    ExpectPages(c);
    v.Dispatch(c.id);
    ui.VerifyAllAnswered();
    // Ctrl shows the pages but leaves the picture alone and only selects the command.
    ExpectImage(v.currentLayer(), Picture());
    EXPECT_EQ(v.f2OperationId, int(c.id));
    // Clears every flag, so none carries into the cancel run.
    Flags() = CommandFlags();

    // Cancelling the last page ends the command.
    for (size_t k = 0; k + 1 < c.pages.size(); ++k) ui.ExpectProperties(TypeAndOk(c.pages[k]));
    ui.ExpectProperties(CancelOn(c.pages.back()));
    v.Dispatch(c.id);
    ui.VerifyAllAnswered();
    ExpectImage(v.currentLayer(), Picture());
    LiveOptions().autoQuery = 0;

    // A right-button drag with it as the F2 operation: Jensen on the painted pixels, the
    // others not at all.
    v.SelectOperation(c.id, false);
    v.paintMode = true;
    LiveBlock<MaskParams>().cursorRadius = 1;
    // Window row kH - 1 - 8 is picture row 8. The drag runs along it from column 8 to column 12.
    v.OnRightButtonDown(Point{8, kH - 1 - 8});
    for (int x = 9; x <= 12; ++x) v.OnMouseMove(Point{x, kH - 1 - 8});
    v.OnRightButtonUp(Point{12, kH - 1 - 8}, {});
    v.paintMode = false;
    if (!c.region) {
      ExpectImage(v.currentLayer(), Picture());
      continue;
    }
    // The drag widened by the radius of 1: rows 7-9 and columns 7-13.
    bitmask painted(kW, kH);
    for (int y = 7; y <= 9; ++y) {
      for (int x = 7; x <= 13; ++x) painted.set(x, y, true);
    }
    // A copy is passed because the driver takes a non-const selection pointer.
    bitmask selection(painted);
    ExpectImage(v.currentLayer(), Expected(c, &selection));
    EXPECT_NE(Channel(v.currentLayer(), 0), Channel(Picture(), 0));
    for (int k = 0; k < kW * kH; ++k) {
      if (painted.getbit(k)) continue;
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(v.currentLayer().plane[ch].x[k], Picture().plane[ch].x[k]) << k;
      }
    }
  }
}

TEST_F(SharpenCommandTest, PeriodicDefaultsLeaveThePicture) {
  Periodic().SetDefaults();
  LiveOptions().autoQuery = 1;
  ExpectPages(kCommands[2]);
  const StepOutcome outcome = v.Dispatch(cmd::PeriodicSmoothing);
  ExpectImage(v.currentLayer(), Picture());
  EXPECT_EQ(outcome, StepOutcome::Done);
}

TEST_F(SharpenCommandTest, ARecordedStepKeepsItsBlockAndReplaysIt) {
  Blur().poissonSharpeningAmount = 3;
  Blur().jensenEdgeIterations = 2;
  Blur().jensenEdgeMode = 0;
  Periodic().periodicFunction = 2;
  Periodic().periodicIterations = 2;
  for (const Command& c : kCommands) {
    SCOPED_TRACE(int(c.id));
    const BlurParams blur = Blur();
    const PeriodicParams periodic = Periodic();
    // Periodic smoothing records the periodic block, and the other two record the blur block.
    const void* block = c.id == cmd::PeriodicSmoothing ? static_cast<const void*>(&periodic)
                                                       : static_cast<const void*>(&blur);
    v.Dispatch(cmd::RecordProgram);
    v.SelectOperation(c.id, false);
    v.Dispatch(cmd::F2ProgrammedOperation);
    ASSERT_EQ(LiveBlock<RecordedProgram>().stepCount, 1);
    const uint8_t* step = LiveBlock<RecordedProgram>().steps[0].bytes;
    // The recorded step must match the command's first words of its block, byte for byte.
    EXPECT_EQ(std::memcmp(step, block, 4 * c.words), 0);
    // Stopping the recording shows the steps page, which is accepted.
    ui.ExpectProperties(TypeAndOk(page::kSteps1To16));
    v.Dispatch(cmd::RecordProgram);

    const fpbuffer want = Expected(c);
    // Resetting to the defaults makes the replay depend only on the step's copy.
    Blur().SetDefaults();
    Periodic().SetDefaults();
    Load(Picture());
    v.Dispatch(cmd::RunProgram);
    ExpectImage(v.currentLayer(), want);
    // Restores the settings the next command is expected to record.
    Blur() = blur;
    Periodic() = periodic;
  }
}

TEST_F(SharpenCommandTest, APoissonCancelKeepsTheWholePicture) {
  // At the first tick, and in the second channel after the first was sharpened.
  for (const int poll : {1, 8}) {
    SCOPED_TRACE(poll);
    Load(Picture());
    Flags().F2Active = true;
    // Cancels at the given poll of the dispatcher's progress.
    platform.CancelAtPoll(poll);
    const StepOutcome outcome = v.Dispatch(cmd::PoissonSharpener);
    // After a cancel the whole picture is restored, including any channel already sharpened.
    ExpectImage(v.currentLayer(), Picture());
    EXPECT_EQ(outcome, StepOutcome::Cancelled);
  }
}

// Refused at the first strip of the first iteration, with one message.
TEST_F(SharpenCommandTest, JensenDefringingOnRgbIsRefusedOnce) {
  Blur().jensenEdgeDefringing = 1;
  Blur().jensenEdgeIterations = 2;
  Blur().jensenEdgeSegments = 3;  // 16 rows: strips of 5, 5, 5 and 1
  Flags().F2Active = true;
  // The message is expected exactly once, even though two iterations and several strips are
  // configured.
  ui.ExpectMessage("Color space must be YCbCr, YCbCr2 or YUV!");
  const StepOutcome outcome = v.Dispatch(cmd::JensenEdgeEnhancement);
  ui.VerifyAllAnswered();
  ExpectImage(v.currentLayer(), Picture());
  // The command reports Refused and leaves the picture unchanged.
  EXPECT_EQ(outcome, StepOutcome::Refused);
}
