// Images through the fractal codec: files, enlargement, the bitmap path, and the commands
// that use them through a window's dispatcher.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/fake_host.h"
#include "app/flags.h"
#include "app/imageview.h"
#include "fileio/imagefile.h"
#include "image/colorspace.h"
#include "image/rgbbuffer.h"
#include "ops/ifs/ifs.h"
#include "params/blocks/file.h"
#include "params/blocks/ifs.h"
#include "params/commandids/resize.h"
#include "params/commands.h"
#include "params/pageids/file.h"
#include "params/program.h"
#include "params/recordoptions.h"
#include "platform/parallel.h"
#include "platform/programdir.h"
#include "support/dialog_scripts.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;

namespace {
// Dispatch and QueryCommand take plain ints, so the two command ids are cast once here.
constexpr int kIfs = int(cmd::IteratedFunctionSystems), kReopen = int(cmd::ReopenIfs);
// The exact text of the message the command shows first when ifsWarningMessage is on;
// ExpectMessage matches against it.
constexpr const char* kWarning =
    "Depending on image size and settings, IFS can take hours and even days to process!  "
    "Remember, you can use Break Key to abort processing.  Please, read the online "
    "instructions.";

// A smooth sine-cosine pattern plus a small hash term, so no two neighbouring pixels are equal. It
// stays between 70 and 181. For example, c=0, x=1, y=0 gives 120 + 50·sin(0.9)·1 + 7, about 166.2.
float Picture(int c, int x, int y) {
  return 120.0f + 50.0f * std::sin(0.9f * x + 0.4f * c) * std::cos(0.7f * y - 0.2f * c) +
         float((x * 7 + y * 13 + c * 5) % 11);
}

// The picture is always filled in the default space and only then converted. Every colour code
// therefore holds the same scene.
fpbuffer MakeImage(int w, int h, CSpaceCode code = cspace::kDefault) {
  fpbuffer f(w, h, cspace::kDefault);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) f.plane[c].z[y][x] = Picture(c, x, y);
  if (code != cspace::kDefault) f.convert(code);
  return f;
}

// Raw float bytes of every plane, end to end. Comparing these strings demands bit-identical
// results, not nearly equal ones.
std::string Bytes(const fpbuffer& f) {
  std::string b;
  for (int c = 0; c < f.channels; ++c)
    b.append(reinterpret_cast<const char*>(f.plane[c].x), size_t(f.n) * 4);
  return b;
}

// Plane settings shared by the tests. kOff fills the chroma slots of the luminance-only file. kY
// and kC differ only in their second and last values.
const IfsPlaneParams kOff{0, 0, 2, 0.125f, 0.01f, 1.3f};
const IfsPlaneParams kY{3, 1, 2, 0.5f, 0.1f, 2.0f};
const IfsPlaneParams kC{3, 0, 2, 0.5f, 0.1f, 1.3f};

// Only the .mat files and temp.bgr count as leftovers. TEMP.IFS is deliberately not counted,
// because the command keeps it for Reopen.
bool NoScratchLeft() {
  for (const auto& e : fs::directory_iterator(ScratchDirectory())) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".mat") || name == "temp.bgr") return false;
  }
  return true;
}

class IfsImageTest : public ZepTest {
 protected:
  // Each test starts from the same live settings, whatever an earlier test changed.
  void SetUp() override {
    ZepTest::SetUp();
    // No earlier test's temporary file.
    IfsReopenable() = false;
    // With autoQuery on, every property page is shown, so each test must queue one
    // ExpectProperties per page, in the order the command opens them.
    LiveOptions().autoQuery = 1;  // every page shows, and must be expected
    IfsParams& p = P();
    // Tests that want the warning turn this back on themselves.
    p.ifsWarningMessage = 0;
    p.ifsUseCustomSettings = 1;  // the saving page keeps the planes as set here
    p.ifsYRangeBlockSize = 3, p.ifsYParameter1 = 0.5f, p.ifsYParameter2 = 0.1f;
    p.ifsCbParameter1 = p.ifsCrParameter1 = 0.5f;
    p.ifsScaleFactor = 2;
    p.ifsIterations = 3;
    // Off by default; only the scratch-folder test turns it on, to reach the path that parks the
    // bitmap on disk.
    p.ifsUseScratchDisk = 0;
  }
  static IfsParams& P() { return LiveBlock<IfsParams>(); }
  std::string Path(const char* name) { return (home / name).string(); }
  // The bitmap must be allocated at the layer's size before todib writes into its top row. The
  // float layer and the display then hold the same picture.
  void Show(fpbuffer image) {
    v.currentLayer() = image;
    v.currentBitmap() = DisplayBitmap(image.width, image.height);
    v.currentLayer().todib(v.currentBitmap().toprow());
  }

  FakeHost host;
  CImageView v{&host};
};
}  // namespace

TEST_F(IfsImageTest, LuminanceOnlyFileOpensGreyAtExactlyScaleTimesTheSize) {
  // 7 x 5 is no multiple of the range block: the padding never reaches the image.
  const fpbuffer image = MakeImage(7, 5);
  // Only the first slot holds real settings, so the chroma planes carry nothing of their own.
  writeifs(image, Path("y.IFS"), {kY, kOff, kOff, kOff}, 0);
  EXPECT_EQ(fs::file_size(Path("y.IFS")), 124u + 3 * 2 * 6 * 13);
  fpbuffer back;
  // Scale 2 must turn 7 x 5 into exactly 14 x 10, with no padded rows or columns.
  readifs(back, Path("y.IFS"), IfsDecoding{2, 3, {0, 0, 0, 0}, false});
  ASSERT_EQ(back.width, 14);
  ASSERT_EQ(back.height, 10);
  EXPECT_EQ(back.code, cspace::kDefault);
  // All three channels agree to 1e-3, which is what makes the luminance-only decode grey.
  for (int k = 0; k < back.n; ++k) {
    ASSERT_NEAR(back.plane[0].x[k], back.plane[1].x[k], 1e-3) << k;
    ASSERT_NEAR(back.plane[2].x[k], back.plane[1].x[k], 1e-3) << k;
  }
}

TEST_F(IfsImageTest, OpenedImagesArriveInTheLayersColourSpace) {
  const fpbuffer image = MakeImage(24, 21);
  writeifs(image, Path("c.IFS"), {kY, kY, kC, kC}, 1);
  // Scale 1 keeps the decode at the source size, so rgb and image can be indexed with the same k
  // below.
  const IfsDecoding d{1, 4, {1, 0, 0, 0}, false};
  fpbuffer rgb, hsv;
  hsv.setcode(cspace::kHSV);
  readifs(rgb, Path("c.IFS"), d);
  // The target buffer's code decides the output space. Converting the HSV result back must land
  // within 0.01 of the direct RGB decode.
  readifs(hsv, Path("c.IFS"), d);
  EXPECT_EQ(hsv.code, cspace::kHSV);
  hsv.convert(cspace::kDefault);
  double worst = 0, error = 0, spread = 0;
  for (int c = 0; c < 3; ++c) {
    const double mean = image.plane[c].sum() / image.n;
    for (int k = 0; k < rgb.n; ++k) {
      worst = std::max(worst, double(std::fabs(hsv.plane[c].x[k] - rgb.plane[c].x[k])));
      error += std::fabs(rgb.plane[c].x[k] - image.plane[c].x[k]);
      spread += std::fabs(image.plane[c].x[k] - mean);
    }
  }
  EXPECT_LT(worst, 0.01);
  // The total absolute error must stay under 30% of the picture's total deviation from its channel
  // means.
  EXPECT_LT(error, 0.3 * spread) << error / spread;  // the decode resembles the picture
}

TEST_F(IfsImageTest, ScratchPlanesSurviveMedianPhasesAndLeaveNothing) {
  const fpbuffer image = MakeImage(8, 8);
  writeifs(image, Path("s.IFS"), {kY, kY, kC, kC}, 0);
  fpbuffer direct, parked;
  readifs(direct, Path("s.IFS"), IfsDecoding{2, 3, {1, 1, 1, 1}, false});
  // The last field routes the planes through scratch files. The result must be byte-identical to
  // the in-memory decode, and the files must be gone afterwards.
  readifs(parked, Path("s.IFS"), IfsDecoding{2, 3, {1, 1, 1, 1}, true});
  EXPECT_EQ(Bytes(direct), Bytes(parked));
  EXPECT_TRUE(NoScratchLeft());

  // Mode 1 with two iterations is two median iterations from black and no mean one.
  ifscodec codec;
  // read returns null on success.
  ASSERT_EQ(codec.read(Path("s.IFS")), nullptr);
  matrix viaMode, viaMedian;
  codec.planes[0].decodemode(viaMode, 2, 2, 1);
  codec.planes[0].decodemedian(viaMedian, 2, 2);
  // decodemedian's result is cropped to 16 x 16, the 8 x 8 source at scale 2, so that its size
  // matches decodemode's.
  viaMedian.crop(0, 0, 16, 16);
  ASSERT_EQ(viaMode.n, viaMedian.n);
  EXPECT_EQ(0, std::memcmp(viaMode.x, viaMedian.x, size_t(viaMode.n) * 4));
}

TEST(IfsTiles, TilesAreCutToThePicture) {
  // 700 wide in 500-wide tiles gives columns at 0 and 500. The 300-high picture cuts both tiles'
  // height from 500 to 300.
  const std::vector<IfsTile> tiles = IfsTiles(700, 300, 500, 500);
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(tiles[0].x, 0);
  EXPECT_EQ(tiles[1].x, 500);
  EXPECT_EQ(tiles[1].y, 0);
  EXPECT_EQ(tiles[1].height, 300);
  // Columns fall at 0, 50 and 100, so the last tile is 1 pixel wide.
  EXPECT_EQ(IfsTiles(101, 50, 50, 50).size(), 3u);
}

TEST_F(IfsImageTest, CommandCodesAndDecodesThroughTheTemporaryFileThenReopens) {
  Show(MakeImage(8, 6));
  P().ifsWarningMessage = 1;
  // Reopen stays disabled until a temporary file has been written in this run.
  EXPECT_FALSE(v.QueryCommand(kReopen).enabled);
  ui.ExpectMessage(kWarning);
  ui.ExpectProperties(TypeAndOk(page::kIfsSaving));
  ui.ExpectProperties(TypeAndOk(page::kIfsLuminance));
  ui.ExpectProperties(TypeAndOk(page::kIfsChroma));
  ui.ExpectProperties(TypeAndOk(page::kIfsOpening));
  v.Dispatch(kIfs);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "WARNING");
  // 8 x 6 at the default scale factor 2, set in SetUp, gives 16 wide.
  EXPECT_EQ(v.currentLayer().width, 16);
  EXPECT_EQ(v.currentBitmap().width(), 16);
  EXPECT_TRUE(v.QueryCommand(kReopen).enabled);
  std::vector<std::string> pane4;
  // Only pane-4 lines that start with a tab are the phase notes. Their first two must be the write
  // and then the read.
  for (const auto& [pane, text] : ui.paneHistory)
    if (pane == 4 && text.starts_with("\t")) pane4.push_back(text);
  ASSERT_GE(pane4.size(), 2u);
  EXPECT_EQ(pane4[0], "\tWriting temporary IFS file.");
  EXPECT_EQ(pane4[1], "\tReading temporary IFS file.");
  EXPECT_TRUE(fs::exists(ScratchPath("TEMP.IFS")));
  EXPECT_TRUE(NoScratchLeft());

  // Reopen decodes the same codes again at another scale, without coding anew.
  ui.ExpectProperties(TypeAndOk(page::kIfsOpening, {{1, "3"}}));
  v.Dispatch(kReopen);
  EXPECT_EQ(v.currentLayer().width, 24);
  EXPECT_EQ(v.currentLayer().height, 18);

  // Without float images on read it decodes into the bitmap alone.
  LiveBlock<FileParams>().noFloatBuffersOnRead = 1;
  ui.ExpectProperties(TypeAndOk(page::kIfsOpening, {{1, "1"}}));
  v.Dispatch(kReopen);
  EXPECT_FALSE(v.HasFloat());
  // With no float buffer, the decode goes to the bitmap only; at scale 1 it stays 8 wide.
  EXPECT_EQ(v.currentBitmap().width(), 8);
  EXPECT_TRUE(NoScratchLeft());
}

TEST_F(IfsImageTest, CancelOrRefusalKeepsTheImageAndTheFileBefore) {
  Show(MakeImage(8, 6));
  const std::string before = Bytes(v.currentLayer());
  // A cancel while coding: the image as it was, no temporary file yet.
  for (int poll : {1, 40}) {
    ui.ExpectProperties(TypeAndOk(page::kIfsSaving));
    ui.ExpectProperties(TypeAndOk(page::kIfsLuminance));
    ui.ExpectProperties(TypeAndOk(page::kIfsChroma));
    ui.ExpectProperties(TypeAndOk(page::kIfsOpening));
    platform.CancelAtPoll(poll);
    v.Dispatch(kIfs);
    // The cancel is cleared after each dispatch so that it does not fire in the next one.
    platform.CancelAtPoll(0);
    EXPECT_EQ(Bytes(v.currentLayer()), before) << poll;
    EXPECT_TRUE(v.HasBitmap());
    EXPECT_TRUE(NoScratchLeft());
  }

  // A saved file is replaced only by a complete one.
  ui.ExpectProperties(TypeAndOk(page::kIfsSaving));
  ui.ExpectProperties(TypeAndOk(page::kIfsLuminance));
  ui.ExpectProperties(TypeAndOk(page::kIfsChroma));
  // SaveImageFile returns false on success and true on failure or cancel.
  ASSERT_FALSE(SaveImageFile(v, Path("kept.ifs"), 0));
  const std::string saved = ZepTest::ReadBytes(Path("kept.ifs"));
  ui.ExpectProperties(TypeAndOk(page::kIfsSaving));
  ui.ExpectProperties(TypeAndOk(page::kIfsLuminance));
  ui.ExpectProperties(TypeAndOk(page::kIfsChroma));
  platform.CancelAtPoll(5);
  // The cancelled save must leave the earlier file byte for byte.
  EXPECT_TRUE(SaveImageFile(v, Path("kept.ifs"), 0));
  platform.CancelAtPoll(0);
  EXPECT_EQ(ZepTest::ReadBytes(Path("kept.ifs")), saved);
  EXPECT_EQ(Bytes(v.currentLayer()), before);

  // The coding's sharpening passes, as many as the setting says, are heard while the save
  // codes (the file is replaced only when complete), as they are in the command.
  SetWorkPollUnits(1);
  auto savePolls = [&](int sharpening) {
    LiveBlock<IfsParams>().ifsSharpeningFactor = sharpening;
    ui.ExpectProperties(TypeAndOk(page::kIfsSaving));
    ui.ExpectProperties(TypeAndOk(page::kIfsLuminance));
    ui.ExpectProperties(TypeAndOk(page::kIfsChroma));
    platform.CancelAtPoll(0);
    EXPECT_FALSE(SaveImageFile(v, Path("passes.ifs"), 0));
    return platform.polls;
  };
  const int plain = savePolls(0), sharpened = savePolls(50);
  SetWorkPollUnits(0);
  LiveBlock<IfsParams>().ifsSharpeningFactor = 0;
  // Fifty sharpening passes must add at least fifty polls over the plain save.
  EXPECT_GE(sharpened, plain + 50) << plain;

  // A crafted file: said, and nothing changed.
  std::string bad = saved;
  // A single byte of a valid file is changed, so the header no longer passes the reader's checks.
  bad[4 * 7] = 1;  // Y range block 1
  std::ofstream(Path("bad.IFS"), std::ios::binary) << bad;
  ui.ExpectProperties(TypeAndOk(page::kIfsOpening));
  ui.ExpectMessage("Problem reading IFS file");
  // OpenImageFile also returns true on failure. It reports with an ERROR caption and leaves the
  // layer untouched.
  EXPECT_TRUE(OpenImageFile(v, Path("bad.IFS"), 0, true));
  EXPECT_EQ(ui.messages.back().caption, "ERROR");
  EXPECT_EQ(Bytes(v.currentLayer()), before);
}

// Codes for more error corrections than memory holds are refused before any is made, on the
// float road and tile by tile on the bitmap road: said, and the picture as it was.
TEST_F(IfsImageTest, CodesBeyondTheMemoryAreRefusedBeforeAnyIsMade) {
  for (const bool bitmapOnly : {false, true}) {
    SCOPED_TRACE(bitmapOnly ? "bitmap" : "float");
    Show(MakeImage(8, 6));
    // Clearing the float layer leaves only the bitmap, which sends the command down its
    // tile-by-tile path.
    if (bitmapOnly) v.currentLayer().clear(true);
    const std::string before = Bytes(v.currentLayer());
    const std::vector<uint8_t> bitmap(v.currentBitmap().data(),
                                      v.currentBitmap().data() + v.currentBitmap().bytes());
    // Error corrections this large cannot be allocated, so the command must refuse before changing
    // anything.
    P().ifsYErrorCorrections = INT32_MAX;
    ui.ExpectProperties(TypeAndOk(page::kIfsSaving));
    ui.ExpectProperties(TypeAndOk(page::kIfsLuminance));
    ui.ExpectProperties(TypeAndOk(page::kIfsChroma));
    ui.ExpectProperties(TypeAndOk(page::kIfsOpening));
    ui.ExpectMessage("Out of Memory");
    v.Dispatch(kIfs);
    // Exactly one message, the Out of Memory one, and the list is cleared for the next pass.
    EXPECT_EQ(ui.messages.size(), 1u);
    ui.messages.clear();
    EXPECT_EQ(Bytes(v.currentLayer()), before);
    ASSERT_EQ(v.currentBitmap().width(), 8);
    EXPECT_TRUE(std::equal(bitmap.begin(), bitmap.end(), v.currentBitmap().data()));
    EXPECT_TRUE(NoScratchLeft());
  }
}

// Started without a scratch folder, the command that needs one says why and changes nothing.
TEST_F(IfsImageTest, WithoutAScratchFolderTheCommandSaysWhyAndKeepsTheImage) {
  Show(MakeImage(8, 6));
  const std::string before = Bytes(v.currentLayer());
  ShutDownProgramDirectory();
  // A plain file is put where the scratch folder would go, so making the folder fails with "File
  // exists".
  const fs::path blocker = home / ("scratch-" + std::to_string(getpid()));
  std::ofstream(blocker) << "x";
  ASSERT_FALSE(InitProgramDirectory(home));
  for (PageId page : {page::kIfsSaving, page::kIfsLuminance, page::kIfsChroma, page::kIfsOpening})
    ui.ExpectProperties(TypeAndOk(page));
  ui.ExpectMessage(
      "PROBLEM OPENING FILE FOR WRITING!\nNo scratch folder could be made at start-up (File "
      "exists)");
  v.Dispatch(kIfs);
  EXPECT_EQ(Bytes(v.currentLayer()), before);

  // The bitmap path that parks its bitmap in a scratch file: said, and the bitmap stays.
  const auto shown = [&] {
    const DisplayBitmap& b = v.currentBitmap();
    return std::string(reinterpret_cast<const char*>(b.data()), size_t(b.bytes()));
  };
  const std::string bitmap = shown();
  v.currentLayer().clear(true);
  // With the float layer cleared and the scratch disk on, the command takes the path that parks
  // the bitmap in a scratch file. That path must also fail and say why.
  P().ifsUseScratchDisk = 1;
  for (PageId page : {page::kIfsSaving, page::kIfsLuminance, page::kIfsChroma, page::kIfsOpening})
    ui.ExpectProperties(TypeAndOk(page));
  ui.ExpectMessage(
      "PROBLEM OPENING FILE FOR WRITING!\nNo scratch folder could be made at start-up (File "
      "exists)");
  v.Dispatch(kIfs);
  EXPECT_EQ(v.currentBitmap().width(), 8);
  EXPECT_EQ(shown(), bitmap);
  // The blocking file must not be overwritten.
  EXPECT_EQ(ReadBytes(blocker), "x");
}

TEST_F(IfsImageTest, SaveAndOpenByExtension) {
  Show(MakeImage(10, 7));
  ui.ExpectProperties(TypeAndOk(page::kIfsSaving));
  ui.ExpectProperties(TypeAndOk(page::kIfsLuminance));
  ui.ExpectProperties(TypeAndOk(page::kIfsChroma));
  ASSERT_FALSE(SaveImageFile(v, Path("pic.IFS"), 0));
  CImageView other{&host};
  // Opening at scale 2 from a second view gives 20 x 14.
  ui.ExpectProperties(TypeAndOk(page::kIfsOpening, {{1, "2"}}));
  ASSERT_FALSE(OpenImageFile(other, Path("pic.IFS"), 0, true));
  EXPECT_EQ(other.currentLayer().width, 20);
  EXPECT_EQ(other.currentBitmap().height(), 14);

  LiveBlock<FileParams>().noFloatBuffersOnRead = 1;
  ui.ExpectProperties(TypeAndOk(page::kIfsOpening, {{1, "1"}}));
  ASSERT_FALSE(OpenImageFile(other, Path("pic.IFS"), 0, true));
  EXPECT_FALSE(other.HasFloat());
  EXPECT_EQ(other.currentBitmap().width(), 10);
  EXPECT_TRUE(NoScratchLeft());

  ui.ExpectMessage("IFS not supported without floating point buffer.");
  // A view holding only a bitmap cannot be saved as IFS, so the save returns true after the
  // message.
  EXPECT_TRUE(SaveImageFile(other, Path("none.IFS"), 0));
}

TEST_F(IfsImageTest, BitmapPathEnlargesTileByTile) {
  // A flat colour is coded by means alone and comes back flat at every tile seam.
  fpbuffer flat(30, 20, cspace::kDefault);
  for (int c = 0; c < 3; ++c) flat.plane[c].fill(40.0f + 60.0f * float(c));
  Show(flat);
  v.currentLayer().clear(true);
  // Both tile sizes are set here. The loop then changes only the width, so the height of 50 holds
  // for both passes.
  P().ifsTileWidth = P().ifsTileHeight = 50;  // limited to 30 x 20: one tile
  // Each pass doubles the bitmap: 30 x 20, then 60 x 40, then 120 x 80. The second pass cuts 60
  // columns into 12-wide tiles at 0, 12, 24, 36 and 48.
  for (int tile : {50, 12}) {
    P().ifsTileWidth = tile;
    ui.ExpectProperties(TypeAndOk(page::kIfsSaving));
    ui.ExpectProperties(TypeAndOk(page::kIfsLuminance));
    ui.ExpectProperties(TypeAndOk(page::kIfsChroma));
    ui.ExpectProperties(TypeAndOk(page::kIfsOpening));
    v.Dispatch(kIfs);
  }
  const DisplayBitmap& b = v.currentBitmap();
  ASSERT_EQ(b.width(), 120);
  ASSERT_EQ(b.height(), 80);
  rgbbuffer view(const_cast<uint8_t*>(b.toprow()), b.width(), b.height());
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) {
      const bytepixel p = view.at(x, y);
      // Every pixel, seams included, must stay within 1 of the flat 40, 100, 160.
      ASSERT_NEAR(p.r, 40, 1) << x << "," << y;
      ASSERT_NEAR(p.g, 100, 1);
      ASSERT_NEAR(p.b, 160, 1);
    }
}

TEST_F(IfsImageTest, F2ReplaysTheWholeBlockFromTheProgramStep) {
  Show(MakeImage(6, 6));
  RecordedProgram& program = LiveBlock<RecordedProgram>();
  // One step is recorded, and the recording captures the whole IFS block as it stands during the
  // dispatch.
  program.stepCount = 1;
  P().ifsScaleFactor = 3;
  Flags().F2Active = Flags().Recording = true;
  v.Dispatch(kIfs);
  Flags().Recording = false;
  EXPECT_EQ(v.currentLayer().width, 18);
  Show(MakeImage(6, 6));
  // The live values are changed before the replay, so the test shows that playback puts the
  // recorded block back.
  P().ifsScaleFactor = 1;  // the step's 3 must win
  P().ifsTileHeight = 77;  // the last word of the block comes back too
  Flags().F2Active = Flags().Playing = true;
  Flags().PlayStep = 1;
  v.Dispatch(kIfs);
  EXPECT_EQ(v.currentLayer().width, 18);
  EXPECT_EQ(P().ifsScaleFactor, 3);
  // 500 is the tile height the block held when it was recorded, not the 77 set just before the
  // replay.
  EXPECT_EQ(P().ifsTileHeight, 500);
}
