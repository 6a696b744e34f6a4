// The pages of the option toggles, masks, painting, the view, printing, bar patterns and
// inpainting.
#include "params/pageids/file.h"
#include "params/pageids/mask.h"
#include "params/pageids/misc.h"
#include "params/pages_build.h"

namespace pages {

namespace {
// Whole grey levels for the integer view rows; unlike the basic pages' list of the same name, this
// one sits in this file's own unnamed namespace and has no 127.5.
const Texts kLevels = {"0", "127", "255"};
// Used by both paint cursor offsets and by the inpainting page's evenScaleOffset row.
const Texts kCursorOffsets = {"-2", "-1", "0", "1", "2"};
// Powers of two from 2 to 256, for both bar spacings.
const Texts kBarSpacings = {"2", "4", "8", "16", "32", "64", "128", "256"};
const Texts kBarOffsets = {"0", "1", "2", "4", "8", "16"};
// Seq(3, 10) followed by "15": "3" to "10" and then one larger size, for both autoregressive
// dimensions.
const Texts kAutoregressive = Cat({Seq(3, 10), {"15"}});
}  // namespace

// Pages need not fill all 16 rows or fill them in sequence; the miscellaneous page below skips
// rows 4 and 6.
void AddMiscPages(std::vector<Page>& pages) {
  pages.push_back(MakePage(page::kProperties, {Flag(1, "autoQuery"), Flag(2, "autoMenu")}));
  pages.push_back(MakePage(page::kConditionalOperations, {Flag(1, "conditional")}));
  pages.push_back(MakePage(
      page::kView, {Int(1, "backgroundGreyLevel", kLevels), Int(2, "frameWindowRed", kLevels),
                    Int(3, "frameWindowGreen", kLevels), Int(4, "frameWindowBlue", kLevels)}));
  // colorSpaceGamma suggests 0.4545455 and 0.5555556, the reciprocals of 2.2 and 1.8, alongside
  // those two values.
  pages.push_back(MakePage(
      page::kMiscellaneous,
      {Flag(1, "soundOnCompletion"), Flag(2, "monitorWakeAtCompletion"),
       Flag(3, "monitorSleepAtStart"),
       Num(5, "colorSpaceGamma", "%f", {"0.4545455", "0.5", "0.5555556", "1.8", "2", "2.2"}),
       Int(7, "paintCursorXOffset", kCursorOffsets),
       Int(8, "paintCursorYOffset", kCursorOffsets)}));
  pages.push_back(MakePage(page::kScrollAmount,
                           {Int(1, "scrollAmount", {"-50", "-25", "-10", "10", "25", "50"})}));
  pages.push_back(MakePage(page::kScrollLock, {Flag(1, "scrollLock")}));

  // The tolerance rows have empty lists; their values come only from typing.
  pages.push_back(
      MakePage(page::kMaskByColor,
               {Num(1, "colorTolerance", "%f", {}), Num(2, "colorToleranceIncrement", "%f", {}),
                Int(3, "queueColors", Seq(1, 5)), Pick(4, "colorNorm")}));
  pages.push_back(
      MakePage(page::kMaskByEdgeDetection,
               {Num(1, "edgeTolerance", "%f", {}), Num(2, "edgeToleranceIncrement", "%f", {}),
                Pick(3, "edgeDetectionType"),
                Num(4, "logStandardDeviation", "%f", {"0.5", "0.75", "1", "2", "4", "8", "10"}),
                Flag(5, "zeroNormalization")}));
  // cursorColor offers its member's names in list order; cursorRadius has no suggestions.
  pages.push_back(MakePage(page::kPaint, {Pick(1, "cursorColor"), Int(2, "cursorRadius", {})}));
  pages.push_back(MakePage(page::kInputTexture, {Int(1, "autoregressiveWidth", kAutoregressive),
                                                 Int(2, "autoregressiveHeight", kAutoregressive)}));
  // Rows 3 and 11 to 14 hold nothing; Cat follows "1" to "5" with 10 and 20 for the standard
  // deviation.
  pages.push_back(MakePage(
      page::kTschumperleInpainting,
      {Flag(1, "initialize"),
       Num(2, "initializationExitTolerance", "%f", {"0.1", "0.01", "0.001", "0.0001"}),
       Int(4, "inpaintMode", {"1", "2"}), Pick(5, "inpaintDominantChannel"),
       Num(6, "stepSize", "%f", {"0.5", "1.0", "1.5", "2.0"}),
       Num(7, "inpaintParameter", "%f", {"1", "2", "3"}),
       Int(8, "stepIterations", {"0", "10", "100", "500", "1000", "2000", "5000"}),
       Num(9, "inpaintStandardDeviation", "%f", Cat({Seq(1, 5), {"10", "20"}})),
       Int(10, "recalculationInterval", {"1", "10", "50", "100"}),
       Int(15, "enlargementScale", Seq(2, 8)), Int(16, "evenScaleOffset", kCursorOffsets)}));
  pages.push_back(
      MakePage(page::kSizeToFitScreen,
               {Pick(1, "fitInterpolationMethod"), Int(2, "fitLanczosOrder", {"2", "3", "4", "15"}),
                Num(3, "fitBicubicParameter", "%f", {"0", "-0.5", "-1"})}));
  // A Pick row shows an empty box for a code its list does not name; unnamedShows puts a text
  // there instead.
  PageRow printMode = Pick(3, "printInterpolationMode");
  printMode.unnamedShows = "Driver";  // the printer driver scales any other code
  pages.push_back(MakePage(page::kImagePrinting,
                           {Flag(1, "horizontalCentering"), Flag(2, "verticalCentering"), printMode,
                            Int(4, "printLanczosOrder", {"2", "3", "4", "15", "64"})}));
  // Row 4 separates the vertical group (rows 1 to 3) from the horizontal one (rows 5 to 7).
  pages.push_back(
      MakePage(page::kDrawBarPattern,
               {Int(1, "verticalBarWidth", Seq(1, 10)), Int(2, "verticalBarSpacing", kBarSpacings),
                Int(3, "verticalBarOffset", kBarOffsets), Int(5, "horizontalBarWidth", Seq(1, 10)),
                Int(6, "horizontalBarSpacing", kBarSpacings),
                Int(7, "horizontalBarOffset", kBarOffsets), Flag(8, "offsetFromBottom")}));
  // Doubling iteration counts from 100 to 800.
  pages.push_back(
      MakePage(page::kSmoothMask, {Int(1, "smoothMaskIterations", {"100", "200", "400", "800"})}));
}

}  // namespace pages
