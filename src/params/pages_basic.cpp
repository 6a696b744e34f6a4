// The pages of the point operations, the custom curve, geometry and the layer operations.
#include <cmath>

#include "numeric/core/numbertext.h"
#include "params/blockrows.h"
#include "params/pageids/basic.h"
#include "params/pageids/geometric.h"
#include "params/pageids/layer.h"
#include "params/pages_build.h"

namespace pages {

namespace {
// Curve weights can be tiny; below 1e-8 they have always been shown with an exponent.
std::string ShowWeight(const Settings& record, const PageRow& row) {
  // Zero and negative weights also satisfy v <= 1e-8, so they take the exponent form too; a weight
  // of 1e-9 shows as 1.000000e-09, where "%f" would have printed 0.000000. The last argument tells
  // ExactNumberText whether the member is stored as a float.
  const double v = ReadNumber(record, *row.field, row.element);
  return ExactNumberText(v, v <= 1e-8 ? "%e" : "%f", row.field->type == FieldType::Float);
}

// Shared by the five curve colour rows that follow the background row; each entry is an "r,g,b"
// text as a Colour row reads it. The background row keeps its own list, which adds "10,10,10".
const Texts kColours = {"0,0,0",     "255,0,0",   "0,255,0",  "0,0,255",
                        "255,255,0", "0,255,255", "255,0,255"};
// Seq(0, 3) gives "0" to "3"; the rotation page and both registration pages share it for their
// accuracy iterations.
const Texts kAccuracy = Seq(0, 3);
// Number rows show "%f", so a stored 0 shows as 0.000000 and finds the entry "0.0" through
// FindShownEntry's match by number, not by spelling; kCanvas spells the same values differently
// and matches the same way.
const Texts kLevels = {"0.0", "127.5", "255"};
const Texts kCanvas = {"0", "127.5", "255"};
}  // namespace

// Row numbers need not be consecutive: the match page below has no rows 5, 9 or 14 to 16.
void AddBasicPages(std::vector<Page>& pages) {
  pages.push_back(
      MakePage(page::kShiftButKeepMax, {Num(1, "shiftAmount", "%f", {"0.1", "0.25", "0.5"})}));
  pages.push_back(MakePage(page::kAddSubtractConstant, {Num(1, "addSubtractConstant", "%f",
                                                            {"0.001", "0.005", "0.01", "0.05",
                                                             "0.1", "0.2", "0.3", "0.4", "0.5"})}));
  // The first suggestion has always been one text with a comma in it; it reads as -1.
  pages.push_back(MakePage(page::kMultiplyDivideByConstant,
                           {Num(1, "multiplyDivideConstant", "%f",
                                {"-1, 1.0001", "1.0005", "1.001", "1.005", "1.01", "1.05", "1.10",
                                 "1.15", "1.20", "2.0"})}));
  pages.push_back(MakePage(page::kGamma, {Num(1, "gamma", "%f",
                                              {"1.001", "1.005", "1.01", "1.05", "1.10", "1.50",
                                               "2.00", "2.50", "3.00", "3.50", "4.00"})}));
  // Steps with a negative step counts down from 1.0 by 0.1; Cat then appends three finer
  // coefficients after that run.
  pages.push_back(
      MakePage(page::kAddSubtractColor,
               {Num(1, "addSubtractColorCoefficient", "%f",
                    Cat({Steps(1.0, 0.1, -0.1, "%.1f"), {"0.05", "0.025", "0.0125"}}))}));
  pages.push_back(
      MakePage(page::kInterpolateExtrapolateColor,
               {Num(1, "interpolateColorCoefficient", "%f", Steps(0.1, 0.9, 0.1, "%.1f"))}));
  pages.push_back(MakePage(page::kScaleAndShift,
                           {Int(1, "outlierSmoothingRadius", {"0", "1", "2", "4", "5"})}));
  // A Flag given no list offers the default True/False pair.
  pages.push_back(
      MakePage(page::kApplyCurve,
               {Flag(1, "forHdr"), Num(2, "colorSaturationControl", "%f", {"1", "0.75", "0.5"})}));

  // Setting show replaces only how the row is displayed; read stays unset, so typed text is still
  // read back as a Number row.
  PageRow endWeight = Num(5, "endPointWeight", "%f", {".01", "0.1", "1", "10", "100"});
  endWeight.show = ShowWeight;
  // Its list reaches 1e-16, which the plain "%f" form would show as 0.000000, so this row gets
  // ShowWeight as well.
  PageRow middleWeight =
      Num(6, "middlePointWeight", "%f",
          {"1e-16", "1e-12", "1e-11", "1e-10", "1e-9", "1e-8", "0.01", "0.1", "1", "10", "100"});
  middleWeight.show = ShowWeight;
  Page curve = MakePage(
      page::kCurveParameters,
      {Flag(1, "directlyUsePresetFunction"), Pick(2, "presetFunction"),
       Num(3, "presetParameter", "%f", {"0.1", "0.01", "0.5"}),
       Int(4, "differentialOrder", Seq(1, 8)), endWeight, middleWeight,
       Flag(7, "constrainMonotoneIncreasing"),
       Int(8, "lookupElements", {"2001", "1001", "801", "601"}),
       Int(9, "controlPoints", {"3", "5", "7", "9", "11", "21", "31"}),
       Note(10, "Graph RGB Colors:"),
       Colour(11, "backgroundColor",
              {"0,0,0", "10,10,10", "255,0,0", "0,255,0", "0,0,255", "255,255,0", "0,255,255",
               "255,0,255"}),
       Colour(12, "increasingCurveColor", kColours),
       Colour(13, "nonIncreasingCurveColor", kColours), Colour(14, "verticalLineColor", kColours),
       Colour(15, "horizontalLineColor", kColours), Colour(16, "centerCrossColor", kColours)});
  // curveValues sits on no row, so alsoRestore names its whole byte range for Restore Defaults to
  // copy along with the rows' members.
  const Field& curveValues = FieldNamed("curveValues");
  curve.alsoRestore = {{curveValues.offset, curveValues.Bytes()}};
  pages.push_back(std::move(curve));

  pages.push_back(
      MakePage(page::kArbitraryRotation, {Num(1, "rotationAngle", "%f", {"-45", "-30", "30", "45"}),
                                          Num(2, "rotationHorizontalOffset", "%f", {"0.0"}),
                                          Num(3, "rotationVerticalOffset", "%f", {"0.0"}),
                                          Int(4, "rotationAccuracyIterations", kAccuracy)}));
  pages.push_back(
      MakePage(page::kTwoPointRegistration, {Int(1, "twoPointAccuracyIterations", kAccuracy)}));
  pages.push_back(
      MakePage(page::kFourPointRegistration,
               {Int(1, "fourPointAccuracyIterations", kAccuracy), Flag(2, "perspectiveCrop")}));
  // Width and height get empty suggestion lists, so these rows offer nothing and take only what is
  // typed.
  pages.push_back(MakePage(
      page::kCreateBlankImage,
      {Int(1, "blankWidth", {}), Int(2, "blankHeight", {}), Num(3, "blankRed", "%f", kLevels),
       Num(4, "blankGreen", "%f", kLevels), Num(5, "blankBlue", "%f", kLevels)}));

  pages.push_back(
      MakePage(page::kInterpolateExtrapolateLayers,
               {Num(1, "layerCoefficient", "%f", Cat({Steps(0.1, 0.9, 0.1, "%.1f"), {"1"}}))}));
  pages.push_back(MakePage(page::kMatchCanvasSizes, {Num(1, "canvasRed", "%f", kCanvas),
                                                     Num(2, "canvasGreen", "%f", kCanvas),
                                                     Num(3, "canvasBlue", "%f", kCanvas)}));
  // Rows 1, 6, 10 and 12 are notes that carry only labels. OrElse(0) makes a text matching neither
  // LS nor LAD store code 0 rather than keep the old code.
  pages.push_back(MakePage(
      page::kMatchTopToBottom,
      {Note(1, "LS and LAD Match Only:"), Num(2, "minimumForInclusion", "%f", {}),
       Num(3, "maximumForInclusion", "%f", {}), Flag(4, "onlyMaskInput"),
       Note(6, "Levels Match Only:"), Num(7, "levelsPercentile", "%f", {"2.5", "5", "10"}),
       Num(8, "levelsIncrement", "%f", {"1.25", "2.5", "5"}), Note(10, "Wavelet Match Only:"),
       Int(11, "waveletLevels", Seq(0, 6)), Note(12, "(0 - Automatic)"),
       Flag(13, "waveletMatchLad", {"LS", "LAD"}).OrElse(0)}));
  pages.push_back(MakePage(page::kShowCombined,
                           {Num(1, "bottomLayerWeight", "%f", Steps(0.1, 0.9, 0.1, "%.1f"))}));
  // Notes 5 to 9 spell out the codes 0 to 4 offered for cloningMode, so changing those codes means
  // changing the notes too. usePyramid lists False before True, the reverse of the default pair.
  pages.push_back(MakePage(
      page::kBlendedTransfer,
      {Int(1, "cloningIterations", {"10", "25", "50", "100", "500"}),
       Num(2, "outsideWeight", "%f", {"0", "0.01", "0.1", "1"}),
       Num(3, "insideWeight", "%f", {"1", "0.1", "0.01"}), Int(4, "cloningMode", Seq(0, 4)),
       Note(5, "(0-Normal)"), Note(6, "(1-Transparent)"), Note(7, "(2-Transparent Inner Border)"),
       Note(8, "(3-0 + Light Level Compensation)"), Note(9, "(4-2 + Light Level Compenstaion)"),
       Flag(11, "usePyramid", {"False", "True"})}));
}

}  // namespace pages
