// The pages of the IFS codec, regularization, deconvolution and periodic smoothing.
#include <cmath>
#include <string>

#include "numeric/core/matrix.h"
#include "numeric/core/numbertext.h"
#include "params/blocks/ifs.h"
#include "params/blocks/periodic.h"
#include "params/pageids/blur.h"
#include "params/pageids/file.h"
#include "params/pages_build.h"
#include "params/record.h"
#include "platform/errors.h"
#include "platform/format.h"

namespace pages {

namespace {

// Builds the restoration pages and appends them to the list in push order: four IFS pages,
// Tschumperle regularization, shock filter, deconvolution, two pages of regularization weights,
// periodic smoothing and its index offsets. Each page pairs a page id with numbered rows that tie
// a record field to suggested texts. Most rows use the default reading and showing, while the PSF,
// pattern and offset rows install the read or show functions defined above. The pattern row and
// the offset rows share the periodic block: choosing a pattern rewrites the offsets that the next
// page shows, so both pages also restore that whole block.
const Texts kModes = {"0", "1"};
// Suggestions shared by every weight row on both regularization-weight pages.
const Texts kWeights = {"0", "0.01", "0.025", "0.05", "0.1", "0.25", "0.5", "1"};
// Shared by the standard-deviation rows of the Tschumperle and shock-filter pages.
const Texts kStdDevs = {"0", "1", "2", "3", "4", "5", "10"};

// The six rows of one IFS plane from row first on: "Y: Range Block Size" and so on.
void AddPlane(std::vector<PageRow>& rows, int first, const char* plane, Texts blockSizes) {
  // Field suffixes in row order, paired by index with suggestions below; the name joins "ifs", the
  // plane and the suffix, e.g. "ifsEyDomainRatio".
  const char* fields[] = {"RangeBlockSize", "ErrorCorrections", "DomainRatio",
                          "Parameter1",     "Parameter2",       "MaxMultiplier"};
  // Only the block sizes differ between callers, so the caller's list is moved in as the first
  // entry and the other five lists are the same for every plane.
  const Texts suggestions[] = {
      std::move(blockSizes),
      Seq(0, 8),
      {"2", "3"},
      {"0.0078125", "0.015625", "0.03125", "0.0625", "0.125", "0.25", "0.5", "1"},
      {"0.005", "0.010", "0.020", "0.040", "0.080", "0.160", "0.499"},
      {"1.0", "1.3", "2.0", "10"}};
  // With first 1 this fills rows 1 to 6; with first 8 it fills rows 8 to 13, leaving row 7 blank.
  for (int i = 0; i < 6; ++i) {
    rows.push_back(Val(first + i, Format("ifs%s%s", plane, fields[i]).c_str(), suggestions[i]));
  }
}

// Exact names first; then a kernel name anywhere in the text picks that kernel's
// decimation, in the order the list has always been searched.
ReadOutcome ReadPsf(Settings& record, const PageRow& row, const std::string& text) {
  // -1 means no name has matched yet; a match sets a code from 0 to 11.
  int32_t code = -1;
  const std::pair<const char*, int32_t> exact[] = {
      {"Identity", 0}, {"Lens Blur", 1}, {"Gaussian", 2}, {"Uniform", 3}, {"Decimate", 4}};
  // The loop does not stop at a match, but the five names are distinct, so at most one sets the
  // code.
  for (const auto& [name, c] : exact) {
    if (text == name) code = c;
  }
  auto has = [&text](const char* part) { return text.find(part) != std::string::npos; };
  // The order of these tests decides mixed texts: "Lanczos3 Bicubic" gives 6 because Lanczos3 is
  // tested first, and "Custom" must match whole while the others may sit anywhere in the text.
  if (code < 0) {
    if (has("Box")) {
      code = 5;
    } else if (has("Lanczos3")) {
      code = 6;
    } else if (has("Lanczos2")) {
      code = 7;
    } else if (has("Bilinear")) {
      code = 8;
    } else if (has("Lanczos15")) {
      code = 9;
    } else if (text == "Custom") {
      code = 10;
    } else if (has("Bicubic")) {
      code = 11;
    } else {
      // Unrecognized text leaves the field as it was.
      return ReadOutcome::Kept;
    }
  }
  WriteNumber(record, *row.field, code);
  return ReadOutcome::Stored;
}

// Honeycomb and Crosshatch lay out the offsets from the radius read just before; any
// other text makes the pattern Custom and keeps the pairs typed on the next page.
ReadOutcome ReadPattern(Settings& record, const PageRow&, const std::string& text) {
  // Honeycomb gives 1, Crosshatch 2 and anything else 0; the outcome is Stored even for unknown
  // text.
  BlockOf<PeriodicParams>(record).ApplyPattern(text == "Honeycomb"    ? 1
                                               : text == "Crosshatch" ? 2
                                                                      : 0);
  return ReadOutcome::Stored;
}

std::string ShowOffset(const Settings& record, const PageRow& row) {
  const PeriodicParams& periodic = BlockOf<PeriodicParams>(record);
  // row.element picks the same slot in both arrays, e.g. slot 2 with dx 3 and dy -1 shows "3, -1".
  return Format("%d, %d", periodic.periodicDx[row.element], periodic.periodicDy[row.element]);
}

// "dx, dy": a missing dy is 0 and further numbers are ignored; both are truncated toward
// zero, except the dx of the second pair, which has always been rounded down.
ReadOutcome ReadOffset(Settings& record, const PageRow& row, const std::string& text) {
  // A two-by-one matrix that parse fills from the text.
  matrix pair(2, 1);
  try {
    parse(pair, text);
  } catch (const TextException&) {
    // Text that cannot be parsed leaves both arrays unchanged.
    return ReadOutcome::Kept;
  }
  // For "-2.5, 3.7": slot 0 gets dx -2 and dy 3, while slot 1 gets dx -3 and dy 3.
  const double dx = row.element == 1 ? std::floor(pair.x[0]) : std::trunc(pair.x[0]);
  // Both arrays are written by name at slot row.element, because the row's own field is periodicDx
  // only.
  WriteNumber(record, FieldNamed("periodicDx"), dx, row.element);
  WriteNumber(record, FieldNamed("periodicDy"), std::trunc(pair.x[1]), row.element);
  return ReadOutcome::Stored;
}

}  // namespace

void AddRestorationPages(std::vector<Page>& pages) {
  pages.push_back(MakePage(
      page::kIfsOpening,
      {Val(1, "ifsScaleFactor", Seq(1, 16)), Val(2, "ifsIterations", {"5", "10", "15"}),
       Val(3, "ifsYMode", kModes), Val(4, "ifsEyMode", kModes), Val(5, "ifsCbMode", kModes),
       Val(6, "ifsCrMode", kModes), Flag(7, "ifsUseScratchDisk")}));
  Page saving =
      MakePage(page::kIfsSaving, {Flag(1, "ifsWarningMessage"), Flag(2, "ifsUseCustomSettings"),
                                  Val(3, "ifsImageSizeMp", Seq(0, 12)), Pick(4, "ifsImageQuality"),
                                  Note(6, "(For use without"), Note(7, "floating point buffer:)"),
                                  Val(8, "ifsTileWidth", {"100", "500", "1000"}),
                                  Val(9, "ifsTileHeight", {"100", "500", "1000"})});
  // The page's after hook runs ApplyPreset on the IFS block.
  saving.after = [](Settings& s) { BlockOf<IfsParams>(s).ApplyPreset(); };
  pages.push_back(std::move(saving));
  // Starts without rows; AddPlane adds Y at rows 1 to 6 and Ey at 8 to 13, and sharpening follows
  // at row 15.
  Page luma = MakePage(page::kIfsLuminance, {});
  AddPlane(luma.rows, 1, "Y", Seq(2, 9));
  AddPlane(luma.rows, 8, "Ey", Seq(3, 8));
  luma.rows.push_back(Val(15, "ifsSharpeningFactor", Seq(0, 8)));
  pages.push_back(std::move(luma));
  Page chroma = MakePage(page::kIfsChroma, {});
  // The chroma block sizes offer "0" ahead of 3 to 8.
  AddPlane(chroma.rows, 1, "Cb", Cat({{"0"}, Seq(3, 8)}));
  AddPlane(chroma.rows, 8, "Cr", Cat({{"0"}, Seq(3, 8)}));
  pages.push_back(std::move(chroma));

  pages.push_back(
      MakePage(page::kTschumperleRegularization,
               {Val(1, "tschumperleIterations", {}),
                Val(2, "tschumperleRecalcInterval", {"1", "5", "10", "50", "100"}),
                Val(3, "tschumperleMode", {"1", "2"}), Val(4, "tschumperleStdDev", kStdDevs),
                Val(5, "tschumperleBlurStep", {"0", "0.1", "0.5", "1"}),
                Val(6, "tschumperleBlurParameter", {"1", "2", "3"}),
                Val(7, "tschumperleEdgeStep", {"0", "0.1", "0.5", "1"}),
                Val(8, "tschumperleEdgeParameter", {"1", "2", "3"})}));
  pages.push_back(MakePage(
      page::kShockFilter,
      {Val(1, "shockIterations", Seq(1, 5)), Val(2, "shockStepSize", {"0.1", "0.2", "0.3"}),
       Val(3, "shockStdDev", kStdDevs), Val(4, "shockEdgeFactor", {"0", "0.1", "0.2"})}));

  PageRow psf = Pick(2, "psfType");
  psf.read = ReadPsf;
  PageRow lsTolerance = Val(13, "lsExitTolerance", {});
  // The exit tolerance is shown in exponent notation.
  lsTolerance.format = "%e";
  pages.push_back(MakePage(
      page::kDeconvolution,
      {Pick(1, "deconvMethod").OrElse(0), psf, Val(3, "psfLensBlurRadius", Seq(1, 5)),
       Val(4, "psfGaussianStdDevH", Seq(1, 5)), Val(5, "psfGaussianStdDevV", Seq(1, 5)),
       Val(6, "psfUniformWidth", Seq(2, 10)), Val(7, "psfUniformHeight", Seq(2, 10)),
       Val(8, "psfBicubicFactor", {"0", "-0.5", "-1"}), Flag(9, "deconvUseScratchDisk").OrElse(0),
       Pick(10, "deconvShortcut"), Val(11, "lsMaxIterations", {}), Val(12, "lsMinIterations", {}),
       lsTolerance, Val(14, "ladMaxIterations", {}), Val(15, "ladExitTolerance", {}),
       Val(16, "deconvScaleFactor", Seq(2, 8))}));
  pages.push_back(MakePage(
      page::kRegularizationWeights1,
      {Val(1, "weightSlopesHV", kWeights), Val(2, "weightSlopesDiagonal", kWeights),
       Val(3, "weightCurvaturesHV", kWeights), Val(4, "weightCurvaturesDiagonal", kWeights),
       Val(5, "weightThirdOrderHV", kWeights), Val(6, "weightThirdOrderDiagonal", kWeights),
       Val(7, "weightCrossSlopesHV", kWeights), Val(8, "weightCrossSlopesDiagonal", kWeights),
       Val(9, "weightDdSlopesHVMin", kWeights), Val(10, "weightDdSlopesHVMax", kWeights),
       Val(11, "weightDdSlopesDMin", kWeights), Val(12, "weightDdSlopesDMax", kWeights),
       Val(13, "weightDdCurvesHVMin", kWeights), Val(14, "weightDdCurvesHVMax", kWeights),
       Val(15, "weightDdCurvesDMin", kWeights), Val(16, "weightDdCurvesDMax", kWeights)}));
  pages.push_back(MakePage(
      page::kRegularizationWeights2,
      {Val(1, "weightDdCurvesMin", kWeights), Val(2, "weightDdCurvesMax", kWeights),
       Val(3, "weightDdSlopesMin", kWeights), Val(4, "weightDdSlopesMax", kWeights),
       Val(5, "tensorBlurStdDev", {"0", "1"}), Val(6, "weightDd2CurvesMin", kWeights),
       Val(7, "weightDd2CurvesMax", kWeights), Val(8, "weightDd2SlopesMin", kWeights),
       Val(9, "weightDd2SlopesMax", kWeights), Val(11, "weightSlopesHorizontal", kWeights),
       Val(12, "weightCurvesHorizontal", kWeights), Val(13, "weightOrder3Horizontal", kWeights),
       Val(14, "weightSlopesVertical", kWeights), Val(15, "weightCurvesVertical", kWeights),
       Val(16, "weightOrder3Vertical", kWeights)}));

  // One range covering the whole periodic block, listed by both periodic pages.
  const RecordRange periodicBlock{PeriodicParams::kOffset, PeriodicParams::kSize};
  PageRow pattern = Pick(5, "periodicPattern");
  pattern.read = ReadPattern;
  // With this set the pattern row is read when the page is edited, so the offsets follow the
  // radius of row 4, which is read before row 5.
  pattern.readWhenPageEdited = true;
  Page smoothing =
      MakePage(page::kPeriodicSmoothing,
               {Pick(1, "periodicFunction"), Val(2, "periodicIterations", Seq(1, 5)),
                Val(3, "periodicPoints", Seq(2, 7)), Val(4, "periodicRadius", Seq(1, 9)), pattern});
  smoothing.alsoRestore = {periodicBlock};
  pages.push_back(std::move(smoothing));
  Page offsets = MakePage(page::kIndexOffsets, {});
  // One row per point, numbered 1 to kMaxPoints, row k+1 showing and reading slot k.
  for (int k = 0; k < PeriodicParams::kMaxPoints; ++k) {
    PageRow r = At(Val(k + 1, "periodicDx", {}), k);
    // Custom kind with its own show and read, since one row shows and writes a slot of two arrays.
    r.kind = RowKind::Custom;
    r.show = ShowOffset;
    r.read = ReadOffset;
    offsets.rows.push_back(std::move(r));
  }
  offsets.alsoRestore = {periodicBlock};
  pages.push_back(std::move(offsets));
}

}  // namespace pages
