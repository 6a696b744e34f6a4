/*
 * Builds the Properties dialog's page tree and runs the dialog over one Settings object. kTree
 * lists the tree's rows, and SlotOf maps each page to an index of a fixed item table. Compile-time
 * checks keep each slot unique and inside the table, and ItemTable fills the table once. RunPage
 * picks the item to open on, clamps the focus row and hands the dialog to the Ui. ShowPage loads a
 * page's rows from the settings as texts, keeping the text shown beside each, and ExchangePage
 * reads the edited texts back in the page's read order before running the page's after hook.
 */
#include "params/dialog2.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "params/pageids.h"
#include "params/record.h"
#include "params/rowname.h"

namespace {

using Item = Dialog2::TreeItem;

// Each row gives a level that grows by one from parent to child, the title, the row's page and its
// parent's page; parents come before their children, and the Properties root has page::kNone as
// parent.
constexpr Item kTree[] = {
    {0, "Properties", page::kProperties, page::kNone},
    {1, "Image Opening", page::kImageOpening, page::kProperties},
    {2, "Formats", page::kOpenFormats, page::kImageOpening},
    {3, "IFS", page::kIfsOpening, page::kOpenFormats},
    {1, "Image Saving", page::kImageSaving, page::kProperties},
    {2, "Formats", page::kSaveFormats, page::kImageSaving},
    {3, "PNG", page::kPng, page::kSaveFormats},
    {3, "JPEG", page::kJpeg, page::kSaveFormats},
    {3, "FITS", page::kFits, page::kSaveFormats},
    {3, "TIFF", page::kTiff, page::kSaveFormats},
    {3, "IFS", page::kIfsSaving, page::kSaveFormats},
    {4, "Y & Ey", page::kIfsLuminance, page::kIfsSaving},
    {4, "Cb & Cr", page::kIfsChroma, page::kIfsSaving},
    {2, "Batch Operations", page::kBatchOperations, page::kImageSaving},
    {1, "Image Printing", page::kImagePrinting, page::kProperties},
    {1, "Basic Operations", page::kBasicOperations, page::kProperties},
    {2, "Add/Subtract Constant", page::kAddSubtractConstant, page::kBasicOperations},
    {2, "Multiply Divide by Constant", page::kMultiplyDivideByConstant, page::kBasicOperations},
    {2, "Shift but Keep Max", page::kShiftButKeepMax, page::kBasicOperations},
    {2, "Gamma", page::kGamma, page::kBasicOperations},
    {2, "Add/Subtract Color", page::kAddSubtractColor, page::kBasicOperations},
    {2, "Interpolate/Extrapolate Color", page::kInterpolateExtrapolateColor,
     page::kBasicOperations},
    {2, "Scale and Shift to [0,255]", page::kScaleAndShift, page::kBasicOperations},
    {2, "Set Curve Parameters", page::kCurveParameters, page::kBasicOperations},
    {3, "Apply Curve", page::kApplyCurve, page::kCurveParameters},
    {1, "Geometric", page::kGeometric, page::kProperties},
    {2, "Arbitrary Rotation", page::kArbitraryRotation, page::kGeometric},
    {2, "2 Point Registration", page::kTwoPointRegistration, page::kGeometric},
    {2, "4 Point Registration", page::kFourPointRegistration, page::kGeometric},
    {2, "Create Blank Image", page::kCreateBlankImage, page::kGeometric},
    {1, "Resizing Methods", page::kResizingMethods, page::kProperties},
    {2, "2X Enlargement", page::kTwoXEnlargement, page::kResizingMethods},
    {3, "Xin Li", page::kXinLi, page::kTwoXEnlargement},
    {3, "Windowless Xin Li", page::kWindowlessXinLi, page::kTwoXEnlargement},
    {4, "BP Post Processing ", page::kBpPostProcessing, page::kWindowlessXinLi},
    {3, "(Old) Data Dependent Lanczos", page::kOldDdl, page::kTwoXEnlargement},
    {3, "Data Dependent Lanczos", page::kDdl, page::kTwoXEnlargement},
    {3, "Jensen Hybrids", page::kJensenHybrids, page::kTwoXEnlargement},
    {2, "Odd", page::kOddEnlargement, page::kResizingMethods},
    {3, "Modified B-Spline", page::kModifiedBSpline, page::kOddEnlargement},
    {2, "Pseudo Inverse", page::kPseudoInverse, page::kResizingMethods},
    {2, "Arbitrary", page::kArbitraryResize, page::kResizingMethods},
    {3, "Bicubic", page::kBicubic, page::kArbitraryResize},
    {3, "Lanczos", page::kLanczos, page::kArbitraryResize},
    {3, "Triangulation (crude)", page::kTriangulation, page::kArbitraryResize},
    {3, "Stair Step Lanczos", page::kStairStepLanczos, page::kArbitraryResize},
    {3, "Pyramid Simulation", page::kPyramidSimulation, page::kArbitraryResize},
    {2, "Presharpening for Enlargement", page::kPresharpening, page::kResizingMethods},
    {2, "Seam Carving", page::kSeamCarving, page::kResizingMethods},
    {1, "Blur/Sharpen 1", page::kBlurSharpen1, page::kProperties},
    {2, "3x3 Average", page::kAverage3x3, page::kBlurSharpen1},
    {2, "Gaussian Blur", page::kGaussianBlur, page::kBlurSharpen1},
    {2, "Lens/Motion Blur", page::kLensMotionBlur, page::kBlurSharpen1},
    {2, "Median", page::kMedian, page::kBlurSharpen1},
    {2, "WMMR (Median Type)", page::kWmmr, page::kBlurSharpen1},
    {2, "Bilateral Filter", page::kBilateralFilter, page::kBlurSharpen1},
    {2, "Isophote Smoothing", page::kIsophoteSmoothing, page::kBlurSharpen1},
    {2, "Unsharp Mask", page::kUnsharpMask, page::kBlurSharpen1},
    {2, "Jensen Edge Enhancement", page::kJensenEdgeEnhancement, page::kBlurSharpen1},
    {2, "Xsharpen", page::kXsharpen, page::kBlurSharpen1},
    {1, "Blur/Sharpen 2", page::kBlurSharpen2, page::kProperties},
    {2, "Tschumperle Regularization", page::kTschumperleRegularization, page::kBlurSharpen2},
    {2, "Weickert Shock Filter", page::kShockFilter, page::kBlurSharpen2},
    {2, "Periodic Smoothing", page::kPeriodicSmoothing, page::kBlurSharpen2},
    {3, "Index Offsets", page::kIndexOffsets, page::kPeriodicSmoothing},
    {2, "Deconvolution", page::kDeconvolution, page::kBlurSharpen2},
    {3, "Regularization Weights 1", page::kRegularizationWeights1, page::kDeconvolution},
    {3, "Regularization Weights 2", page::kRegularizationWeights2, page::kDeconvolution},
    {2, "NL Means", page::kNlMeans, page::kBlurSharpen2},
    {2, "Hysteresis Smoothing", page::kHysteresisSmoothing, page::kBlurSharpen2},
    {2, "Fast Bilateral Approx.", page::kFastBilateral, page::kBlurSharpen2},
    {2, "PoissonSharpener", page::kPoissonSharpener, page::kBlurSharpen2},
    {1, "Stack Images", page::kStackImages, page::kProperties},
    {2, "Extended DOF 2", page::kExtendedDof2, page::kStackImages},
    {2, "Extended DOF 3", page::kExtendedDof3, page::kStackImages},
    {2, "Pyramid Fusion", page::kPyramidFusion, page::kStackImages},
    {2, "Translational Alignment", page::kTranslationalAlignment, page::kStackImages},
    {2, "Alignment", page::kAlignment, page::kStackImages},
    {2, "Contrast/Brightness", page::kContrastBrightness, page::kStackImages},
    {2, "Tone Map 1", page::kToneMap1, page::kStackImages},
    {2, "Tone Map 2", page::kToneMap2, page::kStackImages},
    {1, "Layer", page::kLayer, page::kProperties},
    {2, "Interpolate/Extrapolate", page::kInterpolateExtrapolateLayers, page::kLayer},
    {2, "Match Canvas Sizes", page::kMatchCanvasSizes, page::kLayer},
    {2, "Match Top to Bottom Layer", page::kMatchTopToBottom, page::kLayer},
    {2, "Block Alignment", page::kBlockAlignment, page::kLayer},
    {2, "Show Combined", page::kShowCombined, page::kLayer},
    {2, "Blended Transfer", page::kBlendedTransfer, page::kLayer},
    {1, "Mask", page::kMask, page::kProperties},
    {2, "Mask by Color", page::kMaskByColor, page::kMask},
    {2, "Mask by Edge Detection", page::kMaskByEdgeDetection, page::kMask},
    {2, "Draw Bar Pattern", page::kDrawBarPattern, page::kMask},
    {2, "Smooth Mask", page::kSmoothMask, page::kMask},
    {1, "Paint", page::kPaint, page::kProperties},
    {2, "Input Texture", page::kInputTexture, page::kPaint},
    {2, "Tschumperle Inpainting", page::kTschumperleInpainting, page::kPaint},
    {1, "Conditional Operations", page::kConditionalOperations, page::kProperties},
    {1, "View", page::kView, page::kProperties},
    {2, "Scroll Amount", page::kScrollAmount, page::kView},
    {2, "Scroll Lock", page::kScrollLock, page::kView},
    {2, "Size to Fit Screen", page::kSizeToFitScreen, page::kView},
    {1, "Miscellaneous", page::kMiscellaneous, page::kProperties},
    {1, "Program Steps", page::kProgramSteps, page::kProperties},
    {2, "Steps 1 to 16", page::kSteps1To16, page::kProgramSteps},
    {2, "Steps 17 to 32", page::kSteps17To32, page::kProgramSteps},
};

// Where each page's item goes in the item table: one past its number, except for these
// eight, which sit at their own number (the table's layout, kept as it always was; the
// slots this leaves empty, 112, 116 and 124, hold no item).
constexpr int SlotOf(PageId p) {
  // For example kImageOpening sits at slot kImageOpening.Number(), while kGamma sits at
  // kGamma.Number() + 1.
  constexpr PageId kAtOwnNumber[] = {page::kImageOpening, page::kOpenFormats, page::kScrollAmount,
                                     page::kScrollLock,   page::kIfsOpening,  page::kIfsSaving,
                                     page::kIfsLuminance, page::kIfsChroma};
  // A linear search over eight pages, cheap enough for the constexpr checks that call this once
  // per pair of tree rows.
  for (PageId own : kAtOwnNumber)
    if (p == own) return p.Number();
  // A page not in the list above is placed one past its number, so its number must not lie one
  // below a page kept at its own number.
  return p.Number() + 1;
}

// A new page needs a number whose slot lies inside the table and is no other page's.
constexpr bool OwnsItsSlot(const Item& a) {
  // A slot below 0 or at or past kItemSlots would index outside ItemTable's array, which the build
  // refuses here.
  const int slot = SlotOf(a.page);
  if (slot < 0 || slot >= Dialog2::kItemSlots) return false;
  // Compares the row against every other row of kTree, so two pages landing on one slot both fail.
  for (const Item& b : kTree)
    if (&a != &b && SlotOf(b.page) == slot) return false;
  return true;
}
// Fails the build for a row whose page does not own its slot, naming the row's title and
// page number.
template <RowName title, int number, bool owns>
constexpr bool PageSlotCheck() {
  // Because the assertion sits in this template, the compiler's instantiation note carries the
  // title and page number as template arguments, naming the offending row.
  static_assert(owns,
                "this page's number gives it the slot of another page of the Properties tree, or "
                "one beyond the dialog's item table: give it a number whose slot is free");
  return owns;
}
template <std::size_t... I>
constexpr bool EverySlotIsOwnAndInside(std::index_sequence<I...>) {
  // A braced list rather than a fold: clang refuses a fold of more than 256 terms.
  const bool owned[] = {PageSlotCheck<RowName<NameBytes(kTree[I].title)>(kTree[I].title),
                                      kTree[I].page.Number(), OwnsItsSlot(kTree[I])>()...};
  // Any row that fails has already stopped the build inside PageSlotCheck, so this reduces to true
  // whenever compilation gets this far.
  return std::ranges::all_of(owned, std::identity());
}
// Evaluated at compile time; the slot uniqueness it proves is what lets ItemTable write each page
// without overwriting another.
static_assert(EverySlotIsOwnAndInside(std::make_index_sequence<std::size(kTree)>()),
              "a page of the Properties tree does not own its slot (the row is named above)");

// Built on the first call only, as a function-local static, so every later call returns the same
// array.
const std::array<PageId, Dialog2::kItemSlots>& ItemTable() {
  static const std::array<PageId, Dialog2::kItemSlots> table = [] {
    std::array<PageId, Dialog2::kItemSlots> t;
    // Slots that no tree row claims keep page::kNone, which ItemPage returns for them.
    t.fill(page::kNone);
    // The static_assert above guarantees each slot is in range and written once.
    for (const Item& item : kTree) t[static_cast<size_t>(SlotOf(item.page))] = item.page;
    return t;
  }();
  return table;
}

}  // namespace

// A view of the constant table; the span stays valid for the whole run of the program.
std::span<const Dialog2::TreeItem> Dialog2::Tree() { return kTree; }

// An index outside the table gives page::kNone rather than throwing, so callers may pass -1 for no
// item.
PageId Dialog2::ItemPage(int index) {
  if (index < 0 || index >= kItemSlots) return page::kNone;
  return ItemTable()[static_cast<size_t>(index)];
}

// Only a reference to the settings is kept, so target must outlive the dialog; the current page
// starts at the Properties root.
Dialog2::Dialog2(Settings& target) : target_(target), currentPage_(page::kProperties) {}

DialogResult Dialog2::RunPage(PageId page, int focusRow, int mode) {
  // Mode 1 always shows the dialog; mode -1 never does; any other mode shows it only when the
  // autoQuery option is set. When the dialog is not shown, Ok is returned and nothing is changed.
  if (mode != 1 && (!OptionsOf(target_).autoQuery || mode == -1)) return DialogResult::Ok;
  // The page's own item; an id whose slot holds another page or none (page::kNone) selects
  // nothing, and the dialog opens on no page.
  startIndex_ = ItemPage(SlotOf(page)) == page ? SlotOf(page) : -1;
  // For example a focus row of 0 becomes 1, and one past kRows becomes kRows.
  focusRow_ = std::clamp(focusRow, 1, kRows);
  Init();
  // Any result from the Ui other than Ok is reported as Cancel.
  const DialogResult result = GetUi().ShowPropertiesDialog(*this);
  return result == DialogResult::Ok ? DialogResult::Ok : DialogResult::Cancel;
}

// With startIndex_ at -1, ItemPage gives page::kNone and no page is loaded.
void Dialog2::Init() {
  const PageId page = ItemPage(startIndex_);
  if (page != page::kNone) ShowPage(page);
}

// Rows are numbered from 1 to kRows, so row 1 is rows_[0]; any other number throws
// std::out_of_range.
Dialog2::Row& Dialog2::At(int row) {
  if (row < 1 || row > kRows) throw std::out_of_range("row out of range");
  return rows_[static_cast<size_t>(row - 1)];
}
const Dialog2::Row& Dialog2::At(int row) const {
  if (row < 1 || row > kRows) throw std::out_of_range("row out of range");
  return rows_[static_cast<size_t>(row - 1)];
}

const std::string& Dialog2::Label(int row) const { return At(row).label; }
const std::string& Dialog2::Text(int row) const { return At(row).text; }
const std::vector<std::string>& Dialog2::Suggestions(int row) const { return At(row).suggestions; }
bool Dialog2::HoldsValue(int row) const { return At(row).value; }
void Dialog2::SetText(int row, const std::string& text) { At(row).text = text; }

// Returns the pending focus row once and resets it to 1, so later calls focus the first row until
// a failed read or RunPage sets it again.
int Dialog2::TakeFocusRow() {
  const int row = focusRow_;
  focusRow_ = 1;
  return row;
}

// The current page is recorded before the lookup, so a page without a description still becomes
// current but shows empty rows.
void Dialog2::ShowPage(PageId page) {
  currentPage_ = page;
  // Clears every row first, so rows the new page does not use keep no label, text or suggestions
  // from the page before.
  rows_ = {};
  const Page* p = FindPage(page);
  if (!p) return;
  for (const PageRow& r : p->rows) {
    Row& row = At(r.row);
    // A page with a labelOf callback works out its labels from the settings and the row number;
    // otherwise the row's fixed label is used.
    row.label = p->labelOf ? p->labelOf(target_, r.row) : r.label;
    if (r.kind == RowKind::Label) continue;
    row.value = true;
    // shown keeps the text as loaded; ExchangePage compares against it to tell which rows the user
    // edited.
    row.text = row.shown = ShowRow(target_, r);
    // The list never repeats the value the box already shows.
    for (const std::string& s : r.suggestions) {
      if (s != row.text) row.suggestions.push_back(s);
    }
  }
}

// Returns true when there was nothing to read or every read row parsed, and false after the first
// row that failed.
bool Dialog2::ExchangePage() {
  const Page* p = FindPage(currentPage_);
  if (!p) return true;
  bool edited = false;
  for (const PageRow& r : p->rows) {
    if (r.kind != RowKind::Label && At(r.row).text != At(r.row).shown) edited = true;
  }
  // When no value row changed, nothing is read, the after hook does not run, and even rows marked
  // readWhenPageEdited are skipped.
  if (!edited) return true;
  std::vector<const PageRow*> order;
  // Rows named in readOrder come first, in that order, and the remaining rows follow in page
  // order. For example, rows 1, 2 and 3 with readOrder {3} are read in the order 3, 1, 2.
  for (int first : p->readOrder) {
    for (const PageRow& r : p->rows) {
      if (r.row == first) order.push_back(&r);
    }
  }
  for (const PageRow& r : p->rows) {
    if (std::find(order.begin(), order.end(), &r) == order.end()) order.push_back(&r);
  }
  for (const PageRow* r : order) {
    if (r->kind == RowKind::Label) continue;
    Row& row = At(r->row);
    // An unchanged row is read again only when its description asks to be read whenever the page
    // has any edit.
    if (row.text == row.shown && !r->readWhenPageEdited) continue;
    const ReadOutcome outcome = ReadRow(target_, *r, row.text);
    if (outcome == ReadOutcome::NotInteger || outcome == ReadOutcome::NotNumber) {
      GetUi().MessageBox(outcome == ReadOutcome::NotInteger ? "Please enter an integer."
                                                            : "Please enter a number.",
                         "", {MessageButtons::Ok, MessageIcon::Warning});
      // The failing row becomes the focus row, and the after hook and the shown update below are
      // skipped.
      focusRow_ = r->row;
      return false;
    }
  }
  // The hook runs only after every row in the order has read without a parse failure.
  if (p->after) p->after(target_);
  // What is stored now is what the page stands for; a second read of the same texts
  // must not apply them again.
  for (const PageRow& r : p->rows) {
    if (r.kind != RowKind::Label) At(r.row).shown = At(r.row).text;
  }
  return true;
}

// ExchangePage's result is not checked: ShowPage then reloads every row of the new page from the
// settings.
void Dialog2::SelectPage(PageId page) {
  ExchangePage();
  ShowPage(page);
}

// Returns ExchangePage's result, so a row that did not parse gives false.
bool Dialog2::PressOk() { return ExchangePage(); }

// ShowPage reloads the page's texts afterwards, so edits not yet read are replaced by the restored
// values.
void Dialog2::RestoreDefaults() {
  if (const Page* p = FindPage(currentPage_)) RestorePageDefaults(target_, *p);
  ShowPage(currentPage_);
}

// The whole settings object is reset, not just the current page, and then the current page is
// shown again.
void Dialog2::RestoreAllDefaults() {
  ResetToDefaults(target_);
  ShowPage(currentPage_);
}
