// The pages of stacking, fusion, alignment and tone mapping.
#include "params/pageids/layer.h"
#include "params/pageids/stack.h"
#include "params/pages_build.h"

namespace pages {

namespace {
// Appends the stacking, pyramid fusion, extended depth-of-field, contrast, alignment and tone-map
// pages to the list, in the order they are pushed. Each page pairs a page id with numbered rows:
// Val rows tie a field to a list of suggested texts, Flag and Pick rows take no list, and Note
// rows put fixed text on a row. Gaps in the numbering leave rows blank. The lists below are shared
// by several rows, on one page or across pages.
const Texts kCoefs = {"0", "0.1", "0.01", "0.001", "1"};
const Texts kPoissonIterations = {"0", "10", "20", "30", "50", "100", "500"};
const Texts kTolerances = {"0", "1", "2", "5", "10"};
const Texts kAttenuations = {"0.5", "0.25", "0"};
const Texts kOutlierRadii = {"0", "3", "6"};
}  // namespace

void AddStackPages(std::vector<Page>& pages) {
  Page stack =
      MakePage(page::kStackImages,
               {Pick(1, "stackMode"),
                Val(2, "multivariateMedianIterations", {"100", "200", "300", "400", "500"}),
                Pick(4, "hdrColorSpace"), Val(5, "hdrParameter1", {}), Flag(6, "hdrNoiseReduction"),
                Flag(7, "edofScratchFiles"), Val(8, "stackScaleLevels", Seq(3, 8))});
  // stackScaleLevels at row 8 offers 3 to 8 levels; rows 9 to 16 hold elements 0 to 7 of
  // stackLevelParams, one row per level, each with the same list led by "Infinity".
  for (int level = 0; level < 8; ++level) {
    stack.rows.push_back(At(
        Val(9 + level, "stackLevelParams", {"Infinity", "16", "12", "8", "4", "3", "2"}), level));
  }
  pages.push_back(std::move(stack));
  // The notes on rows 12 to 16 spell the weight formula across five lines; its A to D are the
  // coefficient rows 6 to 9.
  pages.push_back(MakePage(
      page::kPyramidFusion,
      {Val(1, "fusionContrastExponent", {"0", "1", "5", "10", "Infinity"}),
       Val(2, "fusionSaturationExponent", {"0", "1", "5", "10", "-1", "-5", "-10"}),
       Val(3, "fusionExposureExponent", {"0", "1", "5", "10"}),
       Val(4, "fusionContrastMode", {"0", "1", "2"}),
       Val(5, "fusionExposureStdDev", {"0.1", "0.15", "0.2", "0.25", "0.3", "0.4"}),
       Val(6, "fusionCoefA", kCoefs), Val(7, "fusionCoefB", kCoefs), Val(8, "fusionCoefC", kCoefs),
       Val(9, "fusionCoefD", kCoefs), Val(10, "fusionPoissonIterations", kPoissonIterations),
       Val(11, "fusionPoissonSharpening", {"1", "1.5", "2", "5", "10", "20"}),
       Note(12, "( Weight ="), Note(13, " A*[(c^Wc)*(s^Ws)*(e^We)] +"), Note(14, " B*(c^Wc) +"),
       Note(15, " C*(s^Ws) +"), Note(16, " D*(e^We) )")}));
  // Under the note on row 1, three tolerance and attenuation pairs sit at rows 3 and 4, 6 and 7, 9
  // and 10, with rows 2, 5 and 8 blank.
  pages.push_back(
      MakePage(page::kExtendedDof2,
               {Note(1, "Noise Reduction Parameters:"), Val(3, "edof2Tolerance1", kTolerances),
                Val(4, "edof2Attenuation1", kAttenuations), Val(6, "edof2Tolerance2", kTolerances),
                Val(7, "edof2Attenuation2", kAttenuations), Val(9, "edof2Tolerance3", kTolerances),
                Val(10, "edof2Attenuation3", kAttenuations)}));
  pages.push_back(
      MakePage(page::kExtendedDof3, {Val(1, "edof3PoissonIterations", kPoissonIterations)}));
  // The levels row offers only 0 and 5, and the note beside it says 0 is automatic.
  pages.push_back(MakePage(page::kContrastBrightness, {Val(1, "contrastTemplateLevels", {"0", "5"}),
                                                       Note(2, "(0 is Automatic)")}));
  // The warning on rows 2 and 3 belongs to the flag on row 1; rows 4, 6 and 7 are blank, and each
  // scale bound offers one suggestion.
  pages.push_back(MakePage(
      page::kAlignment,
      {Flag(1, "alignMorphologicalAccuracy"), Note(2, "(Warning: Setting to True will"),
       Note(3, "cause slower execution.)"), Val(5, "alignInterpolationAccuracy", Seq(0, 3)),
       Val(8, "alignErrorMode", {"0", "1", "2"}), Flag(9, "alignNoResizing"),
       Val(10, "alignMinScale", {"0.75"}), Val(11, "alignMaxScale", {"1.5"})}));
  pages.push_back(MakePage(page::kTranslationalAlignment,
                           {Val(1, "translationalPrecision", {"1", "0.5", "0.25", "0.1"}),
                            Val(2, "translationalInterpolationAccuracy", Seq(0, 3))}));
  // The block-size list starts at 1 before the powers of two from 16 to 64.
  pages.push_back(MakePage(
      page::kBlockAlignment,
      {Val(1, "blockAlignSize", {"1", "16", "32", "64"}),
       Val(2, "blockAlignSearchRadius", Seq(1, 5)), Val(3, "blockAlignSmoothing", {"0.75", "1"}),
       Val(4, "blockAlignInterpolationAccuracy", Seq(0, 3))}));
  // Rows 4 and 6 are left blank between the outlier radius, sharpener and hysteresis rows.
  pages.push_back(
      MakePage(page::kToneMap1,
               {Val(1, "toneMap1Contrast",
                    {"0", "0.0125", "0.025", "0.05", "0.1", "0.5", "0.75", "1", "1.5", "2"}),
                Val(2, "toneMap1Saturation", {"0.5", "0.75", "1", "1.5", "2"}),
                Val(3, "toneMap1OutlierRadius", kOutlierRadii),
                Val(5, "toneMap1Sharpener", {"0", "1", "1.5", "2", "2.5", "3"}),
                Val(7, "toneMap1HysteresisIterations", {"0", "1", "2", "4", "8"}),
                Val(8, "toneMap1HysteresisTolerance", {"0.1", "0.15", "0.2", "0.25", "0.3"}),
                Val(9, "toneMap1HaloIterations", {"0", "25", "50", "100", "250", "500"})}));
  // The preset Pick on row 3 is followed by its C value on row 4, from 0.5 halving down to 0.125.
  pages.push_back(MakePage(
      page::kToneMap2,
      {Val(1, "toneMap2Saturation", {"1", "0.75", "0.5", "0.4"}), Flag(2, "toneMap2Equalize"),
       Pick(3, "toneMap2Preset"), Val(4, "toneMap2PresetC", {"0.5", "0.25", "0.125"}),
       Val(5, "toneMap2Iterations", {"25", "50", "100", "500"}),
       Val(6, "toneMap2Levels", {"0", "1", "2", "3"}), Flag(7, "toneMap2DiagonalDifferences"),
       Flag(8, "toneMap2Magnitudes"), Val(9, "toneMap2OutlierRadius", kOutlierRadii)}));
}

}  // namespace pages
