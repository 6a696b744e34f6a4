// The pages of the blurring, sharpening and noise filters.
#include "params/pageids/blur.h"
#include "params/pages_build.h"

namespace pages {

namespace {
// Doubling iteration counts, shared by the hysteresis and fast bilateral pages.
const Texts kDoubling = {"1", "2", "4", "8"};
// Written with three decimals; the unsharp blur and no-op thresholds share it.
const Texts kThresholds = {"0.000", "0.010", "0.015", "0.020", "0.025"};
// The same list serves both gaussian sigmas, so the two rows offer identical values.
const Texts kSigmas = {"0", "0.5", "1", "2", "4", "8", "16", "32"};
// Shared by the bilateral spread factor and nlMeansThreshold.
const Texts kSpreads = {"1.0", "2.0", "3.0", "4.0", "5.0"};
// Odd sizes, shared by the bilateral and xsharpen window rows.
const Texts kOddWindows = {"3", "5", "7", "9"};
}  // namespace

// Every valued row here uses Val, so whether a row reads and shows as an integer ("%d") or a
// number ("%f") follows the member's type in the member table; changing that type changes the row
// without touching this list.
void AddFilterPages(std::vector<Page>& pages) {
  pages.push_back(
      MakePage(page::kHysteresisSmoothing,
               {Val(1, "hysteresisTolerance", {"5", "10", "20", "40"}),
                Val(2, "hysteresisIterations", kDoubling), Flag(3, "hysteresisCombineChannels"),
                Flag(4, "hysteresisArtifactReduction"),
                Val(5, "hysteresisHaloIterations", {"0", "25", "50", "100", "250", "500"})}));
  pages.push_back(MakePage(
      page::kFastBilateral,
      {Val(1, "fastBilateralRangeStdDev", {"5", "10", "20", "40"}),
       Val(2, "fastBilateralRadius", {"5", "10", "20", "30"}),
       Val(3, "fastBilateralIterations", kDoubling), Flag(4, "fastBilateralCombineChannels")}));
  pages.push_back(MakePage(page::kAverage3x3, {Val(1, "averageIterations", Seq(1, 10))}));
  pages.push_back(
      MakePage(page::kLensMotionBlur,
               {Val(1, "lensBlurRadius", Seq(1, 9)), Val(2, "lensBlurIterations", Seq(1, 10)),
                Flag(3, "lensBlurMaskedInput"), Val(4, "motionBlurDistance", Seq(3, 10)),
                Val(5, "motionBlurAngle", {"0", "30", "45", "60", "-30", "-45", "-60"})}));
  // Cat places the three fractional radii ahead of the whole radii "1" to "9".
  pages.push_back(
      MakePage(page::kMedian, {Val(1, "medianRadius", Cat({{"0.65", "0.675", "0.7"}, Seq(1, 9)})),
                               Val(2, "medianIterations", Seq(1, 5)), Flag(3, "medianMaskedInput"),
                               Flag(4, "medianGaussianWeighted")}));
  pages.push_back(
      MakePage(page::kWmmr, {Val(1, "wmmrRadius", Seq(1, 9)), Val(2, "wmmrIterations", Seq(1, 10)),
                             Flag(3, "wmmrMaskedInput")}));
  pages.push_back(
      MakePage(page::kBilateralFilter,
               {Val(1, "bilateralWindowSize", kOddWindows),
                Val(2, "bilateralSpreadFactor", kSpreads), Pick(3, "bilateralDistribution"),
                Val(4, "bilateralIterations", Seq(1, 10)), Flag(5, "bilateralUseMedian")}));
  // isophoteMode offers -1, 0 and 1 only as suggestions; what the member accepts comes from the
  // member table.
  pages.push_back(MakePage(
      page::kIsophoteSmoothing,
      {Val(1, "isophoteIterations", {"1", "2", "4", "8", "16", "32"}),
       Val(2, "isophoteCoefficient", {"0.1", "0.2"}), Val(3, "isophoteModulus", Seq(0, 10)),
       Val(4, "isophoteOffset", Seq(0, 10)), Val(5, "isophoteMode", {"-1", "0", "1"})}));
  // Steps prints each edge parameter with "%.2f", running from 0.40 towards 0.50 and from 0.00
  // towards 0.07 by 0.01. Row 9 is left empty before the defringing flag, and row 11 is a note.
  pages.push_back(MakePage(
      page::kJensenEdgeEnhancement,
      {Val(1, "jensenEdgeWindowSize", {"3", "5", "7", "9", "11"}),
       Val(2, "jensenEdgeParameter1", Steps(0.40, 0.50, 0.01, "%.2f")),
       Val(3, "jensenEdgeParameter2", Steps(0.00, 0.07, 0.01, "%.2f")),
       Pick(4, "jensenEdgeDominantChannel"), Val(5, "jensenEdgeMode", {"0", "1"}),
       Val(6, "jensenEdgeIterations", Seq(1, 5)), Val(7, "jensenEdgeBlurring", {"0", "5", "10"}),
       Val(8, "jensenEdgeSegments", {"1", "2", "4", "8", "16", "32"}),
       Flag(10, "jensenEdgeDefringing"), Note(11, "(Color Space Must be Y**)")}));
  // Row 6 wraps the tenths from Steps between "0" and "1" with Cat; rows 4 and 5 share one
  // threshold list.
  pages.push_back(MakePage(
      page::kUnsharpMask,
      {Pick(1, "unsharpMode"), Val(2, "unsharpRadius", Seq(1, 10)),
       Val(3, "unsharpAmount", Cat({Steps(0.1, 0.9, 0.1, "%.1f"), {"1.0", "1.5", "2.0"}})),
       Val(4, "unsharpBlurThreshold", kThresholds), Val(5, "unsharpNoOpThreshold", kThresholds),
       Val(6, "unsharpSharpeningThreshold", Cat({{"0"}, Steps(0.1, 0.9, 0.1, "%.1f"), {"1"}}))}));
  pages.push_back(MakePage(page::kGaussianBlur,
                           {Val(1, "gaussianSx", kSigmas), Val(2, "gaussianSy", kSigmas)}));
  pages.push_back(
      MakePage(page::kPoissonSharpener,
               {Val(1, "poissonSharpeningAmount", {"1", "1.5", "2", "2.5", "3", "4", "5"}),
                Val(2, "poissonScaleFactor", {"0", "0.25", "0.5"}),
                Val(3, "poissonIterations", {"25", "50", "100", "250", "500"})}));
  pages.push_back(MakePage(
      page::kXsharpen,
      {Val(1, "xsharpenIterations", {"1", "2", "3", "4", "5", "10"}),
       Val(2, "xsharpenWindowSize", kOddWindows), Val(3, "xsharpenThreshold", {"5", "10", "20"}),
       Val(4, "xsharpenAmount", {"0.1", "0.2", "0.5", "0.6", "0.7", "0.8", "0.9", "1"})}));
  // Rows 5 to 7 are flags with the default True/False pair; row 4 offers the names of the
  // distribution member's list.
  pages.push_back(MakePage(page::kNlMeans,
                           {Val(1, "nlMeansWindowRadius", {"1", "2", "3", "4"}),
                            Val(2, "nlMeansSearchRadius", {"5", "10", "15", "20", "25"}),
                            Val(3, "nlMeansThreshold", kSpreads), Pick(4, "nlMeansDistribution"),
                            Flag(5, "nlMeansUseMedian"), Flag(6, "nlMeansCombinedChannels"),
                            Flag(7, "nlMeansUseModification")}));
}

}  // namespace pages
