// The rows of the pages: what a typed text stores, table-driven over the edge cases of
// each group of pages, and the rows with rules of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "params/dialog2.h"
#include "params/pageids.h"
#include "params/pages.h"
#include "params/settings.h"
#include "support/zep_test.h"

namespace {

// A member written by name before the page opens, so that a case can start from a value other than
// the default. For example, overwriteInputFile starts at 1, so that typing "true" can be seen to
// store 0.
struct Preset {
  const char* member;
  double value;
};

// One typed text on one row of one page, and what the named member holds after OK. The element
// field picks the slot of an array member, so stackLevelParams element 2 is the row labelled
// "Level 3 Param.".
struct RowCase {
  PageId page;
  int row;
  const char* text;
  const char* member;
  std::optional<double> stored;  // unset: the member keeps its value
  // The index passed to ReadNumber and WriteNumber; it is 0 for members that are not arrays.
  int element = 0;
  // These are applied in order, before the value is taken as the one to keep. A later preset of
  // the same member wins.
  std::vector<Preset> presets = {};
};

// Each case types one text into one row and names the member that row writes. Where stored is
// unset the text must be refused, so the member keeps what it held. For example, tileHeight
// refuses "16" but stores "17", and a leading sign, spaces and a trailing unit still give 40.
// Expressions such as "3*0.5" are evaluated to 1.5. "Infinity" and "20000" both store the cap of
// 10000 on normalizationWeight. Word rows are case-sensitive, since "RGB" stores 2 while "rgb"
// keeps the default.
const RowCase kRowCases[] = {
    // Files and batch runs.
    {page::kBatchOperations, 4, "4000", "maximumCharacters", {}},
    {page::kBatchOperations, 4, "5000", "maximumCharacters", 5000},
    {page::kTiff, 1, "24", "tiffBitDepth", {}},
    {page::kTiff, 1, "32", "tiffBitDepth", 32},
    {page::kBatchOperations, 1, "true", "overwriteInputFile", 0, 0, {{"overwriteInputFile", 1}}},
    {page::kImageOpening, 1, "true", "noFloatBuffersOnRead", {}, 0, {{"noFloatBuffersOnRead", 1}}},
    {page::kImageOpening, 1, "True", "noFloatBuffersOnRead", 1},
    {page::kJpeg, 2, "RGB", "jpegColorSpace", 2},
    {page::kJpeg, 2, "rgb", "jpegColorSpace", {}},
    {page::kFits, 1, "16 bit unsigned", "fitsBitDepth", 20},
    // Resizing.
    {page::kResizingMethods, 6, "16", "tileHeight", {}},
    {page::kResizingMethods, 6, "17", "tileHeight", 17},
    {page::kResizingMethods, 6, "  +40 px", "tileHeight", 40},
    {page::kPseudoInverse,
     2,
     "Lanczoz",
     "pseudoInverseReduction",
     3,
     0,
     {{"pseudoInverseReduction", 0}}},
    {page::kBpPostProcessing, 2, "Lanczoz", "windowlessBaseEnlargement", 7},
    {page::kTwoXEnlargement,
     7,
     "Lanczoz",
     "backprojectionModeFirstPass",
     {},
     0,
     {{"backprojectionModeFirstPass", 2}}},
    {page::kTwoXEnlargement, 8, "ycbcr", "shortcut", {}, 0, {{"shortcut", 2}}},
    {page::kWindowlessXinLi, 5, "ycbcr", "windowlessShortcut", 1, 0, {{"windowlessShortcut", 2}}},
    {page::kWindowlessXinLi,
     2,
     "16",
     "windowless16Parameters",
     1,
     0,
     {{"windowless16Parameters", 0}}},
    {page::kWindowlessXinLi, 2, "8", "windowless16Parameters", 0},
    {page::kXinLi, 4, "Infinity", "normalizationWeight", 10000},
    {page::kXinLi, 4, "20000", "normalizationWeight", 10000},
    {page::kXinLi, 4, "-1", "normalizationWeight", {}, 0, {{"normalizationWeight", 5}}},
    {page::kXinLi, 4, "inf", "normalizationWeight", {}},
    {page::kArbitraryResize, 3, "3*0.5", "horizontalScaleFactor", 1.5},
    {page::kArbitraryResize, 3, "0", "horizontalScaleFactor", {}},
    {page::kArbitraryResize, 3, "-2", "horizontalScaleFactor", {}},
    {page::kArbitraryResize, 3, "1/0", "horizontalScaleFactor", {}},
    {page::kTwoXEnlargement, 6, "-3", "bpOrder", -3},
    {page::kTwoXEnlargement, 6, "6", "bpOrder", {}},
    {page::kTwoXEnlargement, 11, "3", "edgeSharpeningIters", 3},
    {page::kXinLi, 1, "4", "xinLiWindowSize", 4},
    {page::kXinLi, 1, "5", "xinLiWindowSize", {}},
    {page::kModifiedBSpline, 1, "0", "mbsScaleFactor", 0},
    {page::kModifiedBSpline, 1, "7", "mbsScaleFactor", 7},
    {page::kModifiedBSpline, 1, "1", "mbsScaleFactor", {}},
    {page::kModifiedBSpline, 1, "4", "mbsScaleFactor", {}},
    {page::kBpPostProcessing, 5, "Medium Low", "windowlessPost.edgeSharpening", 4},
    {page::kStairStepLanczos, 1, "1.1", "stairScaleIncrement", static_cast<double>(1.1f)},
    {page::kStairStepLanczos, 5, "Lanczos", "stairUsesLanczos", 1},
    {page::kStairStepLanczos, 5, "lanczos", "stairUsesLanczos", 0, 0, {{"stairUsesLanczos", 1}}},
    {page::kSeamCarving, 1, "-5", "seamWidth", -5},
    // Basic, geometry and layer.
    {page::kCurveParameters, 8, "600", "lookupElements", {}},
    {page::kCurveParameters, 9, "7", "controlPoints", 7, 0, {{"lookupElements", 601}}},
    {page::kCurveParameters, 9, "31", "controlPoints", 31, 0, {{"lookupElements", 601}}},
    {page::kCurveParameters, 9, "7", "controlPoints", {}, 0, {{"lookupElements", 2001}}},
    {page::kCurveParameters, 9, "31", "controlPoints", {}, 0, {{"lookupElements", 2001}}},
    {page::kCurveParameters, 9, "21", "controlPoints", 21, 0, {{"lookupElements", 2001}}},
    {page::kCurveParameters, 9, "1", "controlPoints", {}},
    {page::kInterpolateExtrapolateColor, 1, "1", "interpolateColorCoefficient", {}},
    {page::kInterpolateExtrapolateColor, 1, "0", "interpolateColorCoefficient", {}},
    {page::kAddSubtractColor, 1, "2", "addSubtractColorCoefficient", 2},
    {page::kMultiplyDivideByConstant, 1, "-1, 1.0001", "multiplyDivideConstant", -1},
    {page::kArbitraryRotation, 1, "nan", "rotationAngle", {}},
    {page::kMatchTopToBottom, 7, "100", "levelsPercentile", 100},
    {page::kMatchTopToBottom, 7, "101", "levelsPercentile", {}},
    {page::kMatchTopToBottom, 8, "5", "levelsIncrement", 5, 0, {{"levelsPercentile", 5}}},
    {page::kMatchTopToBottom, 8, "5.5", "levelsIncrement", {}, 0, {{"levelsPercentile", 5}}},
    {page::kMatchTopToBottom, 13, "LAD", "waveletMatchLad", 1},
    {page::kMatchTopToBottom, 13, "lad", "waveletMatchLad", 0, 0, {{"waveletMatchLad", 1}}},
    // Masks, view, options.
    {page::kScrollAmount, 1, "0", "scrollAmount", {}},
    {page::kScrollAmount, 1, "2000", "scrollAmount", {}},
    {page::kScrollAmount, 1, "-1024", "scrollAmount", -1024},
    {page::kMiscellaneous, 7, "5", "paintCursorXOffset", 5},
    {page::kMiscellaneous, 7, "6", "paintCursorXOffset", {}},
    {page::kSizeToFitScreen, 3, "0.5", "fitBicubicParameter", {}},
    {page::kSizeToFitScreen, 3, "-1", "fitBicubicParameter", -1},
    {page::kMaskByColor, 3, "0", "queueColors", {}},
    {page::kMaskByColor, 3, "6", "queueColors", {}},
    {page::kInputTexture, 1, "2", "autoregressiveWidth", 2},
    {page::kInputTexture, 1, "1", "autoregressiveWidth", {}},
    {page::kProperties, 1, "False", "autoQuery", 0},
    // Filters.
    {page::kBilateralFilter, 1, "4", "bilateralWindowSize", {}},
    {page::kBilateralFilter, 1, "5", "bilateralWindowSize", 5},
    {page::kBilateralFilter, 3, "gaussian", "bilateralDistribution", {}},
    {page::kBilateralFilter, 3, "Gaussian", "bilateralDistribution", 3},
    {page::kJensenEdgeEnhancement, 6, "0", "jensenEdgeIterations", {}},
    {page::kIsophoteSmoothing, 2, "1", "isophoteCoefficient", {}},
    {page::kIsophoteSmoothing, 2, "0.99", "isophoteCoefficient", 0.99},
    {page::kXsharpen, 4, "1", "xsharpenAmount", 1},
    {page::kXsharpen, 4, "1.01", "xsharpenAmount", {}},
    {page::kLensMotionBlur, 5, "-90", "motionBlurAngle", -90},
    // IFS, deconvolution.
    {page::kIfsChroma, 1, "0", "ifsCbRangeBlockSize", 0},
    {page::kIfsChroma, 1, "1", "ifsCbRangeBlockSize", {}},
    {page::kIfsLuminance, 1, "0", "ifsYRangeBlockSize", {}},
    {page::kIfsLuminance, 5, "0.5", "ifsYParameter2", {}},
    {page::kIfsLuminance, 5, "0.499", "ifsYParameter2", 0.499},
    {page::kDeconvolution, 2, "Box", "psfType", 5},
    {page::kDeconvolution, 2, "my Bicubic kernel", "psfType", 11},
    {page::kDeconvolution, 2, "Lanczos15+Decimate", "psfType", 9},
    {page::kDeconvolution, 2, "Custom", "psfType", 10},
    {page::kDeconvolution, 2, "lens blur", "psfType", {}},
    {page::kDeconvolution, 1, "LS", "deconvMethod", 1},
    {page::kDeconvolution, 1, "Whatever", "deconvMethod", 0},
    {page::kDeconvolution, 9, "yes", "deconvUseScratchDisk", 0, 0, {{"deconvUseScratchDisk", 1}}},
    // Stacking.
    {page::kBlockAlignment, 1, "1", "blockAlignSize", {}},
    {page::kBlockAlignment, 1, "8", "blockAlignSize", 8},
    {page::kBlockAlignment, 1, "128", "blockAlignSize", 128},
    {page::kBlockAlignment, 1, "129", "blockAlignSize", {}},
    {page::kStackImages, 11, "Infinity", "stackLevelParams", -1, 2},
    {page::kStackImages, 11, "16", "stackLevelParams", 16, 2},
    {page::kStackImages, 11, "16.5", "stackLevelParams", {}, 2},
    {page::kPyramidFusion, 1, "Infinity", "fusionContrastExponent", -1},
    {page::kPyramidFusion, 2, "-12", "fusionSaturationExponent", -12},
    {page::kPyramidFusion, 2, "-12.5", "fusionSaturationExponent", {}},
    {page::kStackImages, 8, "1", "stackScaleLevels", 1},
    {page::kStackImages, 8, "9", "stackScaleLevels", {}},
    {page::kAlignment, 10, "0.5", "alignMinScale", 0.5},
    {page::kAlignment, 10, "1", "alignMinScale", 1},
    {page::kAlignment, 11, "0.99", "alignMaxScale", {}},
    {page::kStackImages, 2, "99", "multivariateMedianIterations", {}},
};

// Every page test runs on the ZepTest setup. The RowsThatDependOnEarlierRows test uses its ui to
// expect the refusal message.
class PagesTest : public ZepTest {};

TEST_F(PagesTest, TypedTextStoresOrKeeps) {
  for (const RowCase& c : kRowCases) {
    SCOPED_TRACE(testing::Message()
                 << "page " << c.page.Number() << " row " << c.row << " text \"" << c.text << "\"");
    // A fresh record per case, so that no case sees what an earlier case stored.
    auto record = std::make_unique<Settings>(DefaultSettings());
    // Presets go in before the read of before, so a refused text must keep the preset value and
    // not the default.
    for (const Preset& p : c.presets) WriteNumber(*record, FieldNamed(p.member), p.value);
    const Field& field = FieldNamed(c.member);
    // The value a refused text must leave in place.
    const double before = ReadNumber(*record, field, c.element);
    // What the member holds for the expected value (floats round).
    auto expected = std::make_unique<Settings>(*record);
    if (c.stored) WriteNumber(*expected, field, *c.stored, c.element);
    const double want = c.stored ? ReadNumber(*expected, field, c.element) : before;

    // The dialog edits the record in place, so the read after PressOk sees what the row stored.
    Dialog2 dialog(*record);
    dialog.ShowPage(c.page);
    dialog.SetText(c.row, c.text);
    // OK succeeds even for texts the row refuses. The kept value, not the return, shows the
    // refusal.
    EXPECT_TRUE(dialog.PressOk());
    EXPECT_EQ(ReadNumber(*record, field, c.element), want);
  }
}

// The batch page's text rows: the output extension in row 2 and the file-name suffix in row 3.
TEST_F(PagesTest, TextRows) {
  auto record = std::make_unique<Settings>(DefaultSettings());
  Dialog2 dialog(*record);
  auto type = [&](int row, const std::string& text) {
    dialog.ShowPage(page::kBatchOperations);
    dialog.SetText(row, text);
    EXPECT_TRUE(dialog.PressOk());
  };
  type(2, "TIF");
  EXPECT_STREQ(record->file.batchExtension, "TIF");
  type(2, "jpg");  // case matters; anything else falls back to PNG
  EXPECT_STREQ(record->file.batchExtension, "PNG");
  type(3, ".v2");
  EXPECT_STREQ(record->file.batchSuffix, ".v2");
  // 65 characters are one too many, so the suffix from the line before stays.
  type(3, std::string(65, 'a'));
  EXPECT_STREQ(record->file.batchSuffix, ".v2");
  // The suffix becomes part of output file names: nothing that leaves the folder.
  for (const char* bad : {"/tmp/x", "..", "a\\b"}) {
    type(3, bad);
    EXPECT_STREQ(record->file.batchSuffix, ".v2") << bad;
  }
  // 64 characters is the longest suffix that is taken in full.
  type(3, std::string(64, 'a'));
  EXPECT_EQ(std::string(record->file.batchSuffix), std::string(64, 'a'));
  // An empty text is taken and clears the suffix.
  type(3, "");
  EXPECT_STREQ(record->file.batchSuffix, "");
}

// The background colour row, row 11 of the curve page, reads three comma-separated parts. Each
// part may be an expression, and it is cut to a byte. "300" stores 44, which is 300 minus 256.
// "1.9" stores 1 and "-1" stores 255. Any text without exactly three numeric parts keeps the
// colour, so those cases expect the starting 1,2,3.
TEST_F(PagesTest, ColourRows) {
  struct Case {
    const char* text;
    uint8_t r, g, b;
  };
  const Case cases[] = {{"300,0,0", 44, 0, 0}, {"1.9, -1, 255", 1, 255, 255},
                        {"10,20", 1, 2, 3},    {"10,20,30,40", 1, 2, 3},
                        {"a,b,c", 1, 2, 3},    {"2*3,100/4,7", 6, 25, 7}};
  for (const Case& c : cases) {
    auto record = std::make_unique<Settings>(DefaultSettings());
    // A start of 1,2,3 that differs from every stored result, so a kept colour can be told from a
    // stored one.
    const uint8_t start[3] = {1, 2, 3};
    std::memcpy(record->basic.backgroundColor, start, 3);
    Dialog2 dialog(*record);
    dialog.ShowPage(page::kCurveParameters);
    // The row shows the bytes as three plain integers joined by commas.
    EXPECT_EQ(dialog.Text(11), "1,2,3");
    dialog.SetText(11, c.text);
    EXPECT_TRUE(dialog.PressOk());
    EXPECT_EQ(record->basic.backgroundColor[0], c.r) << c.text;
    EXPECT_EQ(record->basic.backgroundColor[1], c.g) << c.text;
    EXPECT_EQ(record->basic.backgroundColor[2], c.b) << c.text;
  }
}

// Stored values as the pages show them. Code 5 of printInterpolationMode shows the word "Driver".
// The cap of 10000 on normalizationWeight, and -1 in stackLevelParams[2], show as "Infinity",
// which is the text the row cases store them from. A tiny float shows in exponent form and not as
// "0.000000".
TEST_F(PagesTest, ShownForms) {
  auto record = std::make_unique<Settings>(DefaultSettings());
  record->print.printInterpolationMode = 5;
  record->resize.normalizationWeight = 10000;
  record->stack.stackLevelParams[2] = -1;
  record->basic.endPointWeight = 1e-12f;
  record->resize.outputWidth = 0;
  Dialog2 dialog(*record);
  dialog.ShowPage(page::kImagePrinting);
  EXPECT_EQ(dialog.Text(3), "Driver");
  dialog.ShowPage(page::kXinLi);
  EXPECT_EQ(dialog.Text(4), "Infinity");
  EXPECT_EQ(dialog.Text(2), "1.0");  // "%.1f"
  dialog.ShowPage(page::kStackImages);
  EXPECT_EQ(dialog.Text(11), "Infinity");
  // The label counts levels from 1 while the element counts from 0.
  EXPECT_EQ(dialog.Label(11), "Level 3 Param.");
  dialog.ShowPage(page::kCurveParameters);
  EXPECT_EQ(dialog.Text(6), "0.100000");
  EXPECT_EQ(dialog.Text(5), "1.000000e-12");
  dialog.ShowPage(page::kSeamCarving);
  EXPECT_EQ(dialog.Text(3), "1.000000e+16");
  dialog.ShowPage(page::kStairStepLanczos);
  EXPECT_EQ(dialog.Text(5), "Bicubic");
  dialog.ShowPage(page::kIfsLuminance);
  // Pages with many rows: labels are checked past the first rows too.
  EXPECT_EQ(dialog.Label(8), "Ey: Range Block Size");
  EXPECT_EQ(dialog.Label(15), "Y & E: Sharpening Factor");
  dialog.ShowPage(page::kDeconvolution);
  EXPECT_EQ(dialog.Text(2), "Lens Blur");
}

// The precedence row is read before the sizes on page 30; the control-point rule sees
// the lookup size typed on the same page.
TEST_F(PagesTest, RowsThatDependOnEarlierRows) {
  // Row 8 sets lookupElements to 601, and row 9 is then checked against that new size. The row
  // cases show 7 accepted with 601 but refused with 2001.
  auto record = std::make_unique<Settings>(DefaultSettings());
  Dialog2 dialog(*record);
  dialog.ShowPage(page::kCurveParameters);
  dialog.SetText(8, "601");
  dialog.SetText(9, "7");
  EXPECT_TRUE(dialog.PressOk());
  EXPECT_EQ(record->basic.lookupElements, 601);
  EXPECT_EQ(record->basic.controlPoints, 7);

  // The refusal of "wide" in row 1 shows this message.
  ui.ExpectMessage("Please enter an integer.");
  dialog.ShowPage(page::kArbitraryResize);
  dialog.SetText(7, "Width and Height");
  dialog.SetText(1, "wide");
  // A refused numeric row makes OK fail. Rows read before it on the page keep what they stored.
  EXPECT_FALSE(dialog.PressOk());
  EXPECT_EQ(record->resize.precedence, 5);  // read before the row that stopped the page
}

// Row 3 of the saving page divides the High preset's plane parameters by the typed 3, for example
// 0.046875 / 3 for ifsYParameter1. The expected values are cast to float because the members are
// floats.
TEST_F(PagesTest, IfsQualityPreset) {
  auto record = std::make_unique<Settings>(DefaultSettings());
  Dialog2 dialog(*record);
  dialog.ShowPage(page::kIfsSaving);
  dialog.SetText(3, "3");
  dialog.SetText(4, "High");
  EXPECT_TRUE(dialog.PressOk());
  EXPECT_EQ(record->ifs.ifsYParameter1, static_cast<float>(0.046875 / 3));
  EXPECT_EQ(record->ifs.ifsYParameter2, static_cast<float>(0.01 / 3));
  EXPECT_EQ(record->ifs.ifsCbParameter2, static_cast<float>(0.002 / 3));
  EXPECT_EQ(record->ifs.ifsYErrorCorrections, 5);

  // With custom settings on, hand-edited planes stay.
  dialog.ShowPage(page::kIfsSaving);
  // Row 2 turns custom settings on. From then on a new divisor does not overwrite the planes.
  dialog.SetText(2, "True");
  EXPECT_TRUE(dialog.PressOk());
  dialog.ShowPage(page::kIfsLuminance);
  // Row 4 of the luminance page writes ifsYParameter1, which the final check finds still at 0.5.
  dialog.SetText(4, "0.5");
  EXPECT_TRUE(dialog.PressOk());
  dialog.ShowPage(page::kIfsSaving);
  dialog.SetText(3, "5");
  EXPECT_TRUE(dialog.PressOk());
  EXPECT_EQ(record->ifs.ifsYParameter1, 0.5f);
}

// The Honeycomb pattern lays out seven offsets: the origin and a ring of six starting at (10, 0).
// It also sets the point count to 7. The pattern replaces whatever row 3 typed. A radius typed in
// row 4 alone lays the ring out again at that radius, so 2 moves the first ring point to dx 2.
TEST_F(PagesTest, PeriodicPatternAndOffsets) {
  auto record = std::make_unique<Settings>(DefaultSettings());
  Dialog2 dialog(*record);
  dialog.ShowPage(page::kPeriodicSmoothing);
  dialog.SetText(3, "12");  // overridden by the pattern
  dialog.SetText(5, "Honeycomb");
  EXPECT_TRUE(dialog.PressOk());
  const int want[7][2] = {{0, 0}, {10, 0}, {5, 9}, {-5, 9}, {-10, 0}, {-5, -9}, {5, -9}};
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(record->periodic.periodicDx[k], want[k][0]) << k;
    EXPECT_EQ(record->periodic.periodicDy[k], want[k][1]) << k;
  }
  EXPECT_EQ(record->periodic.periodicPoints, 7);
  // A new radius alone lays the pattern out again.
  dialog.ShowPage(page::kPeriodicSmoothing);
  dialog.SetText(4, "2");
  EXPECT_TRUE(dialog.PressOk());
  EXPECT_EQ(record->periodic.periodicDx[1], 2);

  // Row n of the offsets page shows pair n-1, so row 2 shows the pair at index 1. That pair was
  // laid out with radius 2 in the lines above.
  dialog.ShowPage(page::kIndexOffsets);
  EXPECT_EQ(dialog.Text(2), "2, 0");
  EXPECT_EQ(dialog.Label(2), "dx2, dy2");
  // Pair 3 is saved here so the check below can show that the unreadable "x" left it alone.
  const int32_t dx4 = record->periodic.periodicDx[3];
  const int32_t dy4 = record->periodic.periodicDy[3];
  // A single number sets only dx. Row 2 reads "-1.5, 2.7" as -2 and 2, rounding down. Row 3 reads
  // "-1.5" as -1.
  dialog.SetText(1, "3");
  dialog.SetText(2, "-1.5, 2.7");
  dialog.SetText(3, "-1.5");
  dialog.SetText(4, "x");
  EXPECT_TRUE(dialog.PressOk());
  EXPECT_EQ(record->periodic.periodicDx[0], 3);
  EXPECT_EQ(record->periodic.periodicDy[0], 0);
  EXPECT_EQ(record->periodic.periodicDx[1], -2);  // rounded down in this row only
  EXPECT_EQ(record->periodic.periodicDy[1], 2);
  EXPECT_EQ(record->periodic.periodicDx[2], -1);
  EXPECT_EQ(record->periodic.periodicDx[3], dx4);  // "x" leaves the pair
  EXPECT_EQ(record->periodic.periodicDy[3], dy4);

  dialog.ShowPage(page::kPeriodicSmoothing);
  // Custom stores pattern code 0 and does not lay out offsets, so the typed pairs stay.
  dialog.SetText(5, "Custom");
  EXPECT_TRUE(dialog.PressOk());
  EXPECT_EQ(record->periodic.periodicPattern, 0);
  EXPECT_EQ(record->periodic.periodicDx[0], 3);  // Custom keeps the typed pairs
}

// --- A row shows its stored value so that reading back what it shows changes nothing ---

bool SameRecord(const Settings& a, const Settings& b) {
  // A byte compare, so two records holding 0.0 and -0.0 count as different, where == on the
  // members would not.
  return std::memcmp(&a, &b, sizeof(Settings)) == 0;
}

// Values that no fixed form shows in full (a quarter, thirds, 1e-7, 123456.789, the largest
// float and double, negative zero, 32-bit integer bounds) and the member's own bounds, their
// neighbours inside and points a third of the way in: each as the member stores it, where
// it accepts it.
std::vector<double> StoredValues(const Field& f, const Settings& record) {
  // The largest float, held as a double, so that float members get their exact bound.
  const double kFloatMax = std::numeric_limits<float>::max();
  std::vector<double> tries = {0.25,
                               1.0 / 3.0,
                               -1.0 / 3.0,
                               2.0 / 3.0,
                               1e-7,
                               123456.789,
                               -0.0,
                               0.1,
                               1e-300,
                               kFloatMax,
                               -kFloatMax,
                               7,
                               -7,
                               2147483647,
                               -2147483648.0,
                               4294967295.0,
                               std::numeric_limits<double>::max()};
  const Accept& a = f.accept;
  const double inf = std::numeric_limits<double>::infinity();
  // Infinite bounds are skipped. Each finite bound adds itself, its nearest doubles on both sides
  // and points a third and 1e-7 away.
  for (const double bound : {a.min, a.max}) {
    if (!std::isfinite(bound)) continue;
    tries.insert(tries.end(), {bound, std::nextafter(bound, 0.0), std::nextafter(bound, inf),
                               std::nextafter(bound, -inf), bound + 1.0 / 3.0, bound - 1.0 / 3.0,
                               bound + 1e-7, bound - 1e-7});
  }
  // With both bounds finite, points inside the range are added too: a third of the way in, that
  // point rounded, and a step of a ten-millionth of the range.
  if (std::isfinite(a.min) && std::isfinite(a.max)) {
    tries.insert(tries.end(),
                 {a.min + (a.max - a.min) / 3.0, std::round(a.min + (a.max - a.min) / 3.0),
                  a.min + (a.max - a.min) * 1e-7});
  }
  std::vector<double> values;
  // A scratch copy, so the caller's record is never written.
  auto scratch = std::make_unique<Settings>(record);
  for (const double t : tries) {
    // Writing and reading back gives the value in the member's own type. For example, 1/3 into a
    // float member comes back as the float nearest to 1/3, and that is the value a row must show
    // and read back.
    WriteNumber(*scratch, f, t);
    const double v = ReadNumber(*scratch, f);
    // Acceptance is checked against the scratch record because a member's bounds can depend on
    // other members, as controlPoints depends on lookupElements.
    if (!Accepts(f, v, *scratch)) continue;
    bool seen = false;
    // Duplicates are dropped by bytes, so 0.0 and -0.0 both stay as separate values to try.
    for (const double w : values) seen = seen || std::memcmp(&w, &v, sizeof v) == 0;
    if (!seen) values.push_back(v);
  }
  return values;
}

// Every row of every page, for every stored value above that its member accepts: the page
// opened on the record shows a text that, read back by the row, stores the very bytes the
// record holds (the noise of fixed forms such as "%f", "%.2f", "%.16f" and "%e" included);
// the choice and flag rows do so for every code, the colour, text and offset rows for the
// record's own values. OK on a page opened untouched changes no byte either.
TEST_F(PagesTest, EveryRowReadsBackTheValueItShows) {
  int checked = 0;
  for (const Page* page : AllPages()) {
    for (const PageRow& row : page->rows) {
      // Labels and rows that write no member have nothing to read back.
      if (row.kind == RowKind::Label || !row.field) continue;
      const Field& f = *row.field;
      std::vector<double> values;
      // Choice rows, and flag rows that name their codes, are tried with every code they list.
      if (row.kind == RowKind::Choice || (row.kind == RowKind::Flag && f.accept.choices)) {
        for (const Choice& c : *f.accept.choices) values.push_back(c.code);
      } else if (row.kind == RowKind::Flag) {
        values = {0, 1};
      } else if (row.kind == RowKind::Text || row.kind == RowKind::Colour) {
        // A single pass with a dummy value. Text and colour rows are not written below and keep
        // the default record's own values.
        values = {0};  // the record's own
      } else {
        values = StoredValues(f, DefaultSettings());
      }
      for (const double value : values) {
        // A row read through float precision can give back only what a float holds, one read
        // as a 32-bit integer only such an integer.
        if (row.viaFloat && double(float(value)) != value) continue;
        // Integer rows skip fractions, values outside the 32-bit range and -0.0, which an integer
        // cannot carry.
        if (row.kind == RowKind::Integer &&
            !(value == std::trunc(value) && value >= -2147483648.0 && value <= 2147483647.0 &&
              !std::signbit(value)))
          continue;
        SCOPED_TRACE(testing::Message() << "page " << page->id.Number() << " row " << row.row
                                        << " (" << f.name << ") holding " << value);
        auto record = std::make_unique<Settings>(DefaultSettings());
        if (row.kind != RowKind::Text && row.kind != RowKind::Colour)
          WriteNumber(*record, f, value, row.element);
        if (row.kind == RowKind::Choice || row.kind == RowKind::Flag) {
          // A name stores its code with what the row derives from it (the offset pattern
          // lays out its offsets): the record as the row itself leaves it.
          ReadRow(*record, row, ShowRow(*record, row));
          ASSERT_EQ(ReadNumber(*record, f, row.element), value) << "the name stores another code";
        }
        // The copy that both checks below compare against.
        const auto before = std::make_unique<Settings>(*record);
        Dialog2 dialog(*record);
        dialog.ShowPage(page->id);
        const std::string shown = dialog.Text(row.row);
        // OK with nothing typed must read every row's shown text and store the same bytes.
        EXPECT_TRUE(dialog.PressOk());
        EXPECT_TRUE(SameRecord(*record, *before)) << "OK on the page as shown changed it";
        // The shown text is read through the row alone, apart from the dialog, to name the row
        // that changes a value.
        const ReadOutcome outcome = ReadRow(*record, row, shown);
        EXPECT_TRUE(SameRecord(*record, *before)) << "\"" << shown << "\" read back differently";
        EXPECT_TRUE(outcome == ReadOutcome::Stored) << "\"" << shown << "\" was not taken";
        ++checked;
      }
    }
  }
  // Guards against a loop that silently checks almost nothing, for example if AllPages came back
  // empty.
  EXPECT_GT(checked, 1000);
}

}  // namespace
