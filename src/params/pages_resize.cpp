// The pages of the resizing and enlargement methods.
#include "params/pageids/resize.h"
#include "params/pages_build.h"

namespace pages {

namespace {
// A text naming no reduction or enlargement kernel falls back to Lanczos3 or Lanczos7;
// most shortcut rows fall back to YCbCr.
constexpr int32_t kReductionFallback = 3;
// OrElse takes this on every base-enlargement pick of the post-processing, pseudo-inverse and DDL
// pages.
constexpr int32_t kEnlargementFallback = 7;
// The two-times enlargement page's Pick(8, "shortcut") has no OrElse, so on that row an unnamed
// text keeps the stored code instead.
constexpr int32_t kShortcutFallback = 1;

// Inverse sharpening amounts, negatives after positives, shared by the windowless, pseudo-inverse
// and DDL pages.
const Texts kSharpeningAmounts = {"0", "0.1", "1", "2", "-0.1", "-1", "-2"};
const Texts kSharpeningRadii = {"0", "0.25", "1", "2"};
// "0" to "5" and then "10", for the back-projection iteration rows of the windowless and DDL
// pages.
const Texts kBackProjections = Cat({Seq(0, 5), {"10"}});
// First edge-sharpening parameters of the three post-processing sub-records; the entries are not
// in ascending order.
const Texts kParam1 = {"0", "0.5", "0.1", "0.2", "0.3"};
const Texts kSizes = {"240", "320", "480", "600", "640", "768", "800", "1024", "1280"};
// Offered on the Expr scale rows, which also take a product or quotient; a stored 0.5 shows as
// 0.5000000000000000 under "%.16f" and finds the entry "0.5" by number.
const Texts kScales = {"0.25", "0.33333333", "0.5", "0.66666667", "1", "1.5", "2", "3", "4"};
// Half-pixel offsets for the two number offset rows.
const Texts kHalfOffsets = {"0.0", "-0.5", "0.5"};
const Texts kSeamSizes = {"240", "360", "480", "600", "768", "800", "1024"};

// The back-projection post-processing rows of one sub-record, at their rows of a page.
PageRow SuperRez(int row, const std::string& sub) {
  // The dotted name reaches the superRezIters member inside the named sub-record, such as
  // "ddlPost.superRezIters"; the temporary string lives until Int returns. Seq(0, 100, 10) gives
  // "0", "10" and so on up to "100".
  return Int(row, (sub + ".superRezIters").c_str(), Seq(0, 100, 10));
}
}  // namespace

// A Pick followed by OrElse stores the named fallback for a text that names nothing; a Pick
// without OrElse keeps the old code.
void AddResizePages(std::vector<Page>& pages) {
  pages.push_back(
      MakePage(page::kResizingMethods,
               {Flag(1, "useScratchDisk"), Pick(2, "dominantChannel"),
                Note(3, "(For use with Triangulation,"), Note(4, "Xin Li, or Jensen, only)"),
                Int(6, "tileHeight", {"16", "32", "64", "128", "256"}),
                Note(7, "(For use with No Floating Ping Buffer)")}));
  // Shown("%f") gives this integer row a form not ending in 'd', so a stored 3 shows as 3.000000.
  // FindShownEntry then finds the entry "3" by number, and the Integer row reads the leading 3
  // back.
  pages.push_back(MakePage(
      page::kTwoXEnlargement,
      {Int(1, "numberOfIterations", Seq(1, 5)), Note(2, "(0 - Automatic Arbitrary Scaling"),
       Flag(3, "centerToHalfPixel"), Int(5, "bpIterationsFirstPass", {"0", "1", "2", "5", "10"}),
       Int(6, "bpOrder", Seq(0, 5)), Pick(7, "backprojectionModeFirstPass"), Pick(8, "shortcut"),
       Num(9, "exitTolerance", "%f", {"0", "0.1", "0.05", "0.01"}),
       Num(10, "regularizationAmount", "%f", {"0", "0.1", "0.5", "1"}),
       Int(11, "edgeSharpeningIters", {"0", "2", "3", "4", "5"}).Shown("%f"),
       Num(12, "edgeSharpeningAmount", "%f", {"0.1", "0.2", "0.3"}),
       Num(13, "edgeRejection", "%f", {"0", "0.1", "0.5"}),
       Int(14, "bpIterationsSecondPass", {"0", "1", "2", "5", "10"}),
       Pick(15, "backprojectionModeSecondPass"),
       Num(16, "presharpenAmount", "%f", {"0", "1", "1.1", "1.2"})}));
  // clampToMax makes a value above the accepted maximum store that maximum.
  PageRow normalization =
      Num(4, "normalizationWeight", "%f", {"Infinity", "500", "400", "300", "200", "100", "0"});
  normalization.clampToMax = true;
  // The "%.1f" and "%.8f" forms set how the bias and the taper weight show; window sizes run from
  // 2 to 12 in steps of 2.
  pages.push_back(MakePage(
      page::kXinLi, {Int(1, "xinLiWindowSize", Seq(2, 12, 2)),
                     Num(2, "xinLiBias", "%.1f",
                         {"1", "12.5", "25", "50", "75", "100", "200", "300", "400", "500"}),
                     Num(3, "taperedWindowWeight", "%.8f", {"0", "0.5", "1.0", "1.5", "2.0"}),
                     normalization, Flag(5, "zhaoModified12thOrder"),
                     Num(6, "zhaoAntialiasParameter", "%f", {"0", "0.5", "1.0", "1.5", "2.0"})}));
  // The "%.2f" forms show values with the same two decimals the suggestions are printed with, so a
  // stored 0.45 shows exactly as its entry "0.45".
  pages.push_back(MakePage(
      page::kJensenHybrids,
      {Int(1, "jensenWindowSize", Seq(3, 11)),
       Num(2, "edgeDetectionParameter1", "%.2f", Steps(0.42, 0.48, 0.01, "%.2f")),
       Num(3, "edgeDetectionParameter2", "%.2f", Steps(0, 0.07, 0.01, "%.2f")),
       Num(4, "edgeBlurringParameter", "%.1f", {"0.0", "5.0", "10.0"}), Flag(5, "specialMode")}));
  // The notes on rows 2 to 4 state the odd-or-zero rule across three lines of text.
  pages.push_back(MakePage(
      page::kModifiedBSpline,
      {Int(1, "mbsScaleFactor", {"0", "3", "5", "7", "9", "11"}), Note(2, "(Must be odd integer,"),
       Note(3, "except, 0 for automatic"), Note(4, "arbitrary rescaling.)")}));
  pages.push_back(MakePage(
      page::kOldDdl, {Int(1, "oldDdlOrder", Seq(0, 5)), Note(2, "(Only 0 to 5 allowed here.)"),
                      Note(3, "(Order 1 is Bilinear)"), Note(4, "(Order 0 is Experimental)"),
                      Flag(6, "oldDdlHaloSuppression")}));
  // The 4/16 flag stores code 0 for a text matching neither name, and the shortcut and reduction
  // picks fall back to the constants above. Row 7 is a heading note.
  pages.push_back(MakePage(
      page::kWindowlessXinLi,
      {Int(1, "windowlessSizeIters", {"1", "2", "3"}),
       Flag(2, "windowless16Parameters", {"4", "16"}).OrElse(0),
       Int(3, "cgIterations", {"100", "200", "300", "400", "500", "1000", "2000"}),
       Flag(4, "startingEstimate"), Pick(5, "windowlessShortcut").OrElse(kShortcutFallback),
       Flag(6, "windowlessHaloSuppression"), Note(7, "Regularization Parameters:"),
       Num(8, "laplacianNondirectional", "%f", {"0", "0.5", "1"}),
       Num(9, "laplacianDirectional", "%f", {"10", "15", "20"}),
       Num(10, "identityWeight", "%f", {"0", "1", "2"}),
       Num(11, "normalization", "%f", {"0", "1", "2"}),
       Int(12, "windowlessBackProjIters", kBackProjections),
       Pick(13, "windowlessReductionMethod").OrElse(kReductionFallback),
       Num(14, "windowlessInverseSharpeningAmount", "%f", kSharpeningAmounts),
       Num(15, "windowlessInverseSharpeningRadius", "%f", kSharpeningRadii),
       Flag(16, "windowlessTestReductionParams")}));
  // Row 3 binds the same windowlessShortcut member as row 5 of the windowless page, so both pages
  // edit one value.
  pages.push_back(MakePage(
      page::kBpPostProcessing,
      {SuperRez(1, "windowlessPost"),
       Pick(2, "windowlessBaseEnlargement").OrElse(kEnlargementFallback),
       Pick(3, "windowlessShortcut").OrElse(kShortcutFallback),
       Num(4, "windowlessPost.jaggyRemoval", "%f", {"0", "0.1", "0.2", "0.3", "0.4", "0.5"}),
       Pick(5, "windowlessPost.edgeSharpening"),
       Num(6, "windowlessPost.edgeSharpeningParam1", "%f", kParam1),
       Num(7, "windowlessPost.edgeSharpeningParam2", "%f", Seq(5, 35, 5))}));
  // The post rows follow the same pattern as the DDL page's post rows, bound here to the
  // pseudoInversePost sub-record; "%g" prints the jaggy-removal steps without trailing zeros.
  pages.push_back(MakePage(
      page::kPseudoInverse,
      {Int(1, "integerEnlargementScale", Seq(2, 10)),
       Pick(2, "pseudoInverseReduction").OrElse(kReductionFallback),
       Num(3, "pseudoInverseSharpeningAmount", "%f", kSharpeningAmounts),
       Num(4, "pseudoInverseSharpeningRadius", "%f", kSharpeningRadii),
       Pick(5, "pseudoInverseBaseEnlargement").OrElse(kEnlargementFallback),
       Pick(6, "pseudoInverseShortcut").OrElse(kShortcutFallback), SuperRez(7, "pseudoInversePost"),
       Num(8, "pseudoInversePost.jaggyRemoval", "%f", Steps(0, 0.5, 0.1, "%g")),
       Pick(9, "pseudoInversePost.edgeSharpening"),
       Num(10, "pseudoInversePost.edgeSharpeningParam1", "%f", kParam1),
       Num(11, "pseudoInversePost.edgeSharpeningParam2", "%f", Seq(5, 35, 5)),
       Flag(16, "pseudoInverseTestReductionParams")}));
  // readOrder holds row numbers, not indexes: 7 is the precedence pick, read before rows 1 to 6
  // and 8, which then follow in row order.
  Page arbitrary = MakePage(
      page::kArbitraryResize,
      {Int(1, "outputWidth", kSizes), Int(2, "outputHeight", kSizes),
       Expr(3, "horizontalScaleFactor", "%.16f", kScales),
       Expr(4, "verticalScaleFactor", "%.16f", kScales),
       Num(5, "horizontalOffset", "%f", kHalfOffsets), Num(6, "verticalOffset", "%f", kHalfOffsets),
       Pick(7, "precedence"), Flag(8, "kernelExpansionForReductions")});
  // The precedence decides which of the sizes the resize command takes, so it is read
  // before them.
  arbitrary.readOrder = {7};
  pages.push_back(std::move(arbitrary));
  // Row 15 is empty; the page mixes the DDL enlargement rows with rows of its own ddlPost
  // sub-record.
  pages.push_back(MakePage(
      page::kDdl,
      {Int(1, "ddlSizeIters", {"1", "2", "3"}), Pick(2, "ddlShortcut").OrElse(kShortcutFallback),
       Int(3, "ddlOrder", Seq(0, 5)), Flag(4, "ddlPresharpen"),
       Int(5, "ddlBackProjIters", kBackProjections),
       Pick(6, "ddlReductionMethod").OrElse(kReductionFallback),
       Num(7, "ddlInverseSharpeningAmount", "%f", kSharpeningAmounts),
       Num(8, "ddlInverseSharpeningRadius", "%f", kSharpeningRadii), SuperRez(9, "ddlPost"),
       Pick(10, "ddlBaseEnlargement").OrElse(kEnlargementFallback),
       Num(11, "ddlPost.jaggyRemoval", "%f", Steps(0, 0.5, 0.1, "%g")),
       Pick(12, "ddlPost.edgeSharpening"), Num(13, "ddlPost.edgeSharpeningParam1", "%f", kParam1),
       Num(14, "ddlPost.edgeSharpeningParam2", "%f", Seq(5, 35, 5)),
       Flag(16, "ddlTestReductionParams")}));
  pages.push_back(
      MakePage(page::kBicubic, {Num(1, "bicubicSharpeningFactor", "%.2f", {"0", "-0.5", "-1.0"})}));
  pages.push_back(MakePage(page::kLanczos, {Int(1, "lanczosOrder", {"2", "3", "15", "64"})}));
  // Cat puts "0" before Steps from 0.1 by 0.05, printed with "%g" as "0.1", "0.15" and so on.
  pages.push_back(MakePage(page::kTriangulation, {Num(1, "blurAmountForReductions", "%f",
                                                      Cat({{"0"}, Steps(0.1, 0.5, 0.05, "%g")}))}));
  // viaFloat reads this double member at float precision, so a typed 1.1 is stored as the nearest
  // float rather than the nearest double.
  PageRow increment = Num(1, "stairScaleIncrement", "%f", {"1.05", "1.1", "1.15", "1.2"});
  increment.viaFloat = true;
  // A text naming neither Bicubic nor Lanczos stores code 0.
  pages.push_back(MakePage(
      page::kStairStepLanczos,
      {increment, Note(2, "(Reciprocal is automatically"), Note(3, "used for reductions.)"),
       Flag(5, "stairUsesLanczos", {"Bicubic", "Lanczos"}).OrElse(0)}));
  pages.push_back(MakePage(page::kPyramidSimulation,
                           {Num(1, "pyramidSharpness", "%f", {"0", "0.5", "1"}),
                            Num(2, "pyramidScaleIncrement", "%f", {"1.2", "1.25", "1.3", "1.35"}),
                            Num(3, "haloWidthFactor", "%f", {"0.9", "1", "1.1"})}));
  pages.push_back(MakePage(page::kPresharpening, {Int(1, "presharpenScaleFactor", Seq(2, 9)),
                                                  Pick(2, "presharpenReductionModel"),
                                                  Num(3, "presharpeningAmount", "%f", {"1"})}));
  // Under "%e" an avoidance energy of 1e16 shows as 1.000000e+16 and matches the entry "1.0e16" by
  // number; energyFunctionType offers codes 0 to 11.
  pages.push_back(
      MakePage(page::kSeamCarving,
               {Int(1, "seamWidth", kSeamSizes), Int(2, "seamHeight", kSeamSizes),
                Num(3, "avoidanceEnergyValue", "%e", {"1.0e16"}),
                Num(4, "removalEnergyValue", "%f", {"0", "-10", "-100", "-1000", "-10000"}),
                Int(5, "energyFunctionType", Seq(0, 11)), Flag(6, "updateEnergyFunction"),
                Int(7, "derivativeBlendingIterations",
                    {"0", "10", "25", "50", "100", "200", "300", "400", "500"}),
                Flag(8, "useDiagonalDerivatives"),
                Num(9, "blendingAvoidanceWeight", "%f", {"0", "0.1", "1"})}));
}

}  // namespace pages
