/*
 * Builds, at compile time, a table with one row for each named member of the settings record: its
 * name, byte offset, type, element count and size, accepted values, label and role. Describe
 * expands the block descriptions twice, first into CountFields to size the table and then into
 * FillFields to fill it. Post-processing sub-records are flattened into their own members under
 * dotted names. A static check fails the build when a row's role does not fit its member. At run
 * time the table lets callers find a member by name, read or write its numbers and texts by
 * offset, test a value against what it accepts, and put defaults back.
 */
#include "params/fields.h"
#include <algorithm>
#include <functional>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "params/colorcodes.h"
#include "params/rowname.h"
#include "params/settings.h"

// Scans the list in order and returns the name of the first entry with this code. An unknown code
// gives nullptr, so callers must check before showing it.
const char* ChoiceList::NameOf(int32_t code) const {
  for (const Choice& c : *this) {
    if (c.code == code) return c.name;
  }
  return nullptr;
}

// The reverse lookup compares whole names exactly and case-sensitively, so "ycbcr" does not find
// "YCbCr". No match gives an empty optional, not a code.
std::optional<int32_t> ChoiceList::CodeOf(std::string_view name) const {
  for (const Choice& c : *this) {
    if (name == c.name) return c.code;
  }
  return std::nullopt;
}

// An empty suffix passes. A suffix is refused when it is longer than 64 characters or holds a
// slash, a backslash or "..", so it cannot carry a path separator or a parent reference.
bool IsValidBatchSuffix(std::string_view text) {
  return text.size() <= 64 && text.find_first_of("/\\") == std::string_view::npos &&
         text.find("..") == std::string_view::npos;
}

// Exact, case-sensitive match against seven upper-case extensions with no dot: "PNG" passes, while
// "png" and ".PNG" do not.
bool IsBatchExtension(std::string_view text) {
  for (const char* e : {"PNG", "JPG", "BMP", "FIT", "TIF", "GIF", "IFS"}) {
    if (text == e) return true;
  }
  return false;
}

namespace {

// Each entry pairs the name shown with the code stored in the record. Codes need not follow list
// order: kEdgeSharpening puts "Medium Low" (code 4) before "Medium" (code 2). Lookups therefore go
// by code, never by position.
constexpr Choice kJpegColorSpaces[] = {{"YCbCr", 3}, {"RGB", 2}, {"BW", 1}};
constexpr Choice kFitsDepths[] = {{"8 bit unsigned", 8},   {"16 bit signed", 16},
                                  {"16 bit unsigned", 20}, {"32 bit signed", 32},
                                  {"32 bit unsigned", 40}, {"32 bit floating point", -32}};
constexpr Choice kAnimationModes[] = {{"Forward", 0}, {"Backward", 1}, {"Forward and Backward", 2}};
constexpr Choice kResizeChannels[] = {{"X", 1}, {"Y", 2}, {"Z", 3}, {"Automatic", 0}};
constexpr Choice kKernels[] = {
    {"Box", 0}, {"Bilinear", 1}, {"Bicubic", 2}, {"Lanczos2", 3}, {"Lanczos3", 4}};
// The second back-projection pass reads codes 2 to 4 as wider kernels.
constexpr Choice kSecondPassKernels[] = {
    {"Box", 0}, {"Bilinear", 1}, {"Lanczos2", 2}, {"Lanczos3", 3}, {"Lanczos5", 4}};
// One code can carry different names in different lists. Code 2 is "Lanczos2" here but "Bicubic"
// in kKernels, so a code means something only together with its member's list.
constexpr Choice kReductions[] = {{"Bicubic(0)", -3},    {"Bicubic(-1)", -2}, {"Bicubic(-0.5)", -1},
                                  {"Bicubic(-1.5)", -4}, {"Bicubic(-2)", -5}, {"Box", 0},
                                  {"Bilinear", 1},       {"Lanczos2", 2},     {"Lanczos3", 3},
                                  {"Lanczos4", 4},       {"Lanczos5", 5}};
constexpr Choice kEnlargements[] = {{"Bicubic(0)", -3}, {"Bicubic(-1)", -2}, {"Bicubic(-0.5)", -1},
                                    {"Box", 0},         {"Bilinear", 1},     {"Lanczos2", 2},
                                    {"Lanczos3", 3},    {"Lanczos4", 4},     {"Lanczos5", 5},
                                    {"Lanczos7", 7},    {"Lanczos15", 15}};
constexpr Choice kShortcuts[] = {{"None", 0}, {"YCbCr", 1}, {"YCbCr2", 2}};
constexpr Choice kEdgeSharpening[] = {
    {"Off", 0}, {"Low", 1}, {"Medium Low", 4}, {"Medium", 2}, {"High", 3}};
constexpr Choice kPrecedences[] = {{"Width (Maintain Aspect Ratio)", 1},
                                   {"Height (Maintain Aspect Ratio)", 2},
                                   {"Horizontal Scale (Maintain Aspect Ratio)", 3},
                                   {"Verical Scale (Maintain Aspect Ratio)", 4},
                                   {"Width and Height", 5},
                                   {"Horizontal and Vertical Scale", 6}};
constexpr Choice kStairMethods[] = {{"Bicubic", 0}, {"Lanczos", 1}};
constexpr Choice kWindowlessParameters[] = {{"4", 0}, {"16", 1}};
constexpr Choice kPresetFunctions[] = {
    {"None", 0},          {"Linear", 1},         {"X^C", 2},           {"X^(1/C)", 3},
    {"1-(1-X)^(1/C)", 4}, {"1-(1-X)^C", 5},      {"(C+1)/(1+C/X)", 6}, {"CX/(C+1-X)", 7},
    {"Sigmoid", 8},       {"Inverse Sigmoid", 9}};
constexpr Choice kWaveletModes[] = {{"LS", 0}, {"LAD", 1}};
constexpr Choice kColorNorms[] = {{"L1", 1}, {"L2", 2}, {"Linf", 0}};
constexpr Choice kEdgeDetectionTypes[] = {{"Sobel", 0}, {"Prewitt", 1}, {"LoG", 2}};
constexpr Choice kCursorColors[] = {{"Reverse", 0}, {"White", 1}, {"Black", 2}};
constexpr Choice kInpaintChannels[] = {
    {"Combined", 4}, {"Automatic", 0}, {"X", 1}, {"Y", 2}, {"Z", 3}};
constexpr Choice kFitMethods[] = {{"ColorOnColor", 6}, {"Halftone", 0}, {"Triangulation", 1},
                                  {"Lanczos", 2},      {"Bicubic", 3},  {"Bilinear", 4},
                                  {"Box", 5}};
constexpr Choice kPrintModes[] = {{"Driver", 0}, {"Triangulation", 1}, {"Lanczos", 2}};
constexpr Choice kBilateralDistributions[] = {
    {"None", 0}, {"Cauchy", 1}, {"Laplace", 2}, {"Gaussian", 3}, {"Uniform", 4}};
constexpr Choice kNlMeansDistributions[] = {
    {"Cauchy", 1}, {"Laplace", 2}, {"Gaussian", 3}, {"Uniform", 4}};
constexpr Choice kEdgeChannels[] = {{"Automatic", 0}, {"X", 1}, {"Y", 2}, {"Z", 3}};
constexpr Choice kUnsharpModes[] = {
    {"Gaussian", 0}, {"Median", 1}, {"WMMR", 2}, {"Lens Blur", 3}, {"LoG", 4}};
constexpr Choice kIfsQualities[] = {
    {"Low", 0}, {"Medium Low", 1}, {"Medium", 2}, {"Medium High", 3}, {"High", 4}};
constexpr Choice kDeconvMethods[] = {{"LS", 1}, {"LAD", 0}, {"Convolve", 2}, {"Warning", 3}};
constexpr Choice kPsfTypes[] = {{"Identity", 0},          {"Lens Blur", 1},
                                {"Gaussian", 2},          {"Uniform", 3},
                                {"Custom", 10},           {"Decimate", 4},
                                {"Box+Decimate", 5},      {"Lanczos2+Decimate", 7},
                                {"Lanczos3+Decimate", 6}, {"Lanczos15+Decimate", 9},
                                {"Bilinear+Decimate", 8}, {"Bicubic+Decimate", 11}};
constexpr Choice kPeriodicFunctions[] = {
    {"Median", 0}, {"WMMR", 1}, {"WMMR-Average", 2}, {"Average", 3}};
constexpr Choice kPeriodicPatterns[] = {{"Custom", 0}, {"Honeycomb", 1}, {"Crosshatch", 2}};
constexpr Choice kStackModes[] = {{"Average", 0},        {"Median", 1},
                                  {"WMMR", 2},           {"Multivariate Median", 3},
                                  {"Extended DOF", 4},   {"Extended Dynamic Range", 5},
                                  {"Extended DOF 2", 7}, {"Extended DOF 3", 8},
                                  {"Pyramid Fusion", 6}};
// The codes come from the cspace constants rather than literals, so they follow whatever values
// those constants hold.
constexpr Choice kHdrColorSpaces[] = {{"YCbCr", int32_t(cspace::kYCbCr)},
                                      {"YCbCr2", int32_t(cspace::kYCbCr2)},
                                      {"YCbCr Gamma X", int32_t(cspace::kYCbCrX)}};

constexpr ChoiceList kJpegColorSpaceList = MakeChoices(kJpegColorSpaces);
constexpr ChoiceList kFitsDepthList = MakeChoices(kFitsDepths);
constexpr ChoiceList kAnimationModeList = MakeChoices(kAnimationModes);
constexpr ChoiceList kResizeChannelList = MakeChoices(kResizeChannels);
constexpr ChoiceList kKernelList = MakeChoices(kKernels);
constexpr ChoiceList kSecondPassKernelList = MakeChoices(kSecondPassKernels);
constexpr ChoiceList kReductionList = MakeChoices(kReductions);
constexpr ChoiceList kEnlargementList = MakeChoices(kEnlargements);
constexpr ChoiceList kShortcutList = MakeChoices(kShortcuts);
constexpr ChoiceList kEdgeSharpeningList = MakeChoices(kEdgeSharpening);
constexpr ChoiceList kPrecedenceList = MakeChoices(kPrecedences);
constexpr ChoiceList kStairMethodList = MakeChoices(kStairMethods);
constexpr ChoiceList kWindowlessParameterList = MakeChoices(kWindowlessParameters);
constexpr ChoiceList kPresetFunctionList = MakeChoices(kPresetFunctions);
constexpr ChoiceList kWaveletModeList = MakeChoices(kWaveletModes);
constexpr ChoiceList kColorNormList = MakeChoices(kColorNorms);
constexpr ChoiceList kEdgeDetectionTypeList = MakeChoices(kEdgeDetectionTypes);
constexpr ChoiceList kCursorColorList = MakeChoices(kCursorColors);
constexpr ChoiceList kInpaintChannelList = MakeChoices(kInpaintChannels);
constexpr ChoiceList kFitMethodList = MakeChoices(kFitMethods);
constexpr ChoiceList kPrintModeList = MakeChoices(kPrintModes);
constexpr ChoiceList kBilateralDistributionList = MakeChoices(kBilateralDistributions);
constexpr ChoiceList kNlMeansDistributionList = MakeChoices(kNlMeansDistributions);
constexpr ChoiceList kEdgeChannelList = MakeChoices(kEdgeChannels);
constexpr ChoiceList kUnsharpModeList = MakeChoices(kUnsharpModes);
constexpr ChoiceList kIfsQualityList = MakeChoices(kIfsQualities);
constexpr ChoiceList kDeconvMethodList = MakeChoices(kDeconvMethods);
constexpr ChoiceList kPsfTypeList = MakeChoices(kPsfTypes);
constexpr ChoiceList kPeriodicFunctionList = MakeChoices(kPeriodicFunctions);
constexpr ChoiceList kPeriodicPatternList = MakeChoices(kPeriodicPatterns);
constexpr ChoiceList kStackModeList = MakeChoices(kStackModes);
constexpr ChoiceList kHdrColorSpaceList = MakeChoices(kHdrColorSpaces);

// The curve's lookup table must divide evenly between the control points; the range
// check before this rule has made sure there are at least three.
bool ControlPointsFitLookup(double v, const Settings& s) {
  // Example: with 257 lookup elements, 5 control points give 256 % 4 == 0 and are accepted, while
  // 6 give 256 % 5 == 1 and are refused. A lookup count below 1 is refused before the remainder is
  // taken.
  return s.basic.lookupElements >= 1 &&
         (s.basic.lookupElements - 1) % (static_cast<int>(v) - 1) == 0;
}
// Rules receive the whole record so they can compare against other members. These two ignore it
// and admit only the listed bit depths.
bool IsPngBitDepth(double v, const Settings&) { return v == 8 || v == 16; }
bool IsTiffBitDepth(double v, const Settings&) { return v == 8 || v == 16 || v == 32; }
// The value may not exceed layer.levelsPercentile, so this rule is only as good as that member;
// ValidateFields checks it in the earlier pass.
bool WithinPercentile(double v, const Settings& s) { return v <= s.layer.levelsPercentile; }
// An operation index must be below operationCount, so with a count of 0 every value is refused.
bool InsideOperationList(double v, const Settings& s) { return v < s.operationCount; }
// F2 or F3 as the operation they send would send itself without end.
bool NotF2F3(double v, const Settings&) { return !IsF2F3Command(int(v)); }
// The double is truncated to int32_t before the test, so 2.7 is tested as code 2.
bool HdrColorSpace(double v, const Settings&) {
  return IsHdrColorSpaceCode(static_cast<int32_t>(v));
}

// Derives the row's type, element count and element size from the member's declared type M,
// entirely at compile time.
template <class M>
constexpr Field MakeField(const char* name, size_t offset, Accept accept, bool flag,
                          const char* label, Role role) {
  using E = std::remove_all_extents_t<M>;
  const auto off = static_cast<uint32_t>(offset);
  // For a text, the last extent is the text's size and the rest give the count. Example:
  // char[4][32] gives size 32 and count 128 / 32 = 4, while char[32] gives count 1.
  if constexpr (std::is_same_v<E, char>) {
    // A text, or an array of texts: the last extent is the text's size.
    constexpr size_t size = std::extent_v<M, std::rank_v<M> - 1>;
    return Field{name,
                 off,
                 FieldType::Text,
                 static_cast<uint16_t>(sizeof(M) / size),
                 static_cast<uint16_t>(size),
                 accept,
                 label,
                 role};
  } else {
    FieldType type;
    if constexpr (std::is_same_v<E, uint8_t>) {
      // A uint8_t becomes a Flag only when its rule says so (IsFlag or FlagNamed); otherwise it is
      // a plain Byte holding 0-255.
      type = flag ? FieldType::Flag : FieldType::Byte;
    } else if constexpr (std::is_same_v<E, int32_t>) {
      type = FieldType::Int32;
    } else if constexpr (std::is_same_v<E, uint32_t>) {
      type = FieldType::UInt32;
    } else if constexpr (std::is_same_v<E, float>) {
      type = FieldType::Float;
    } else {
      // Any other element type stops the build here, so a member of a new type needs a FieldType
      // first.
      static_assert(std::is_same_v<E, double>);
      type = FieldType::Double;
    }
    // Example: int32_t[3] gives count 3 and size 4, so element 2 lies 8 bytes past the offset (see
    // ElementOffset).
    return Field{name,
                 off,
                 type,
                 static_cast<uint16_t>(sizeof(M) / sizeof(E)),
                 static_cast<uint16_t>(sizeof(E)),
                 accept,
                 label,
                 role};
  }
}

// How a row of a block's description goes into the table: its accepted values, whether a
// byte is a flag, whether it is listed at all (padding and unused words are not), and for
// a sub-record the names of its members, which then come from the sub-record's own rows.
struct MemberRule {
  // Not explicit, so a description may give a bare Accept where a MemberRule is expected. Such a
  // member is listed, is not a flag and has no sub-names.
  constexpr MemberRule(Accept a) : accept(a) {}
  // The names go into accept.choices, so Accepts then also requires the byte to be one of the
  // listed codes.
  static constexpr MemberRule Flag(const ChoiceList* names = nullptr) {
    MemberRule s(FlagValues());
    s.accept.choices = names;
    s.flag = true;
    return s;
  }
  // An unlisted member yields no row, so FindField cannot reach it and ValidateFields never checks
  // it.
  static constexpr MemberRule Unlisted() {
    MemberRule s(AnyNumber());
    s.listed = false;
    return s;
  }
  // The accept set here is never used, because AddMember replaces a sub-record with its members'
  // own rows.
  static constexpr MemberRule Sub(const char* const* names) {
    MemberRule s(AnyNumber());
    s.subNames = names;
    return s;
  }

  Accept accept;
  bool flag = false;
  bool listed = true;
  // One name per row of kPostFields, in the same order; AddMember reads them by that index.
  const char* const* subNames = nullptr;
};

constexpr MemberRule IsFlag() { return MemberRule::Flag(); }
// A flag whose page shows two names instead of "True" and "False".
constexpr MemberRule FlagNamed(const ChoiceList& names) { return MemberRule::Flag(&names); }
constexpr MemberRule kUnlisted = MemberRule::Unlisted();

// A row's role (fields.h): every row says it, so that a new member cannot be added without
// saying whether it scales a command's work or chooses its road.
constexpr Role kPlain = Role::Plain;
constexpr Role kWork = Role::Work;
constexpr Role kWorkDown = Role::WorkDown;
constexpr Role kMode = Role::Mode;

// The members of a sub-record, at their offsets within it.
#define ZEP_SUB_FIELD(B, type, member, offset, value, rule, role, label)                \
  MakeField<decltype(B::member)>(#member, offsetof(B, member), MemberRule(rule).accept, \
                                 MemberRule(rule).flag, label, role),
// These offsets are relative to PostProcessParams; AddMember adds the offset of the record member
// that holds each one.
constexpr Field kPostFields[] = {ZEP_POST_PROCESS_PARAMS(ZEP_SUB_FIELD, PostProcessParams)};
#undef ZEP_SUB_FIELD
// Their names in the table, "ddlPost.jaggyRemoval" and so on.
#define ZEP_SUB_NAME(sub, type, member, ...) #sub "." #member,
// This list and kPostFields expand the same ZEP_POST_PROCESS_PARAMS, so the i-th name belongs to
// the i-th row.
#define ZEP_SUB_NAMES(sub) \
  constexpr const char* kSubNames_##sub[] = {ZEP_POST_PROCESS_PARAMS(ZEP_SUB_NAME, sub)};
// One name array for each sub-record that SubRecord(sub) can name in a description.
ZEP_SUB_NAMES(windowlessPost)
ZEP_SUB_NAMES(ddlPost)
ZEP_SUB_NAMES(pseudoInversePost)
#undef ZEP_SUB_NAMES
#undef ZEP_SUB_NAME
#define SubRecord(sub) MemberRule::Sub(kSubNames_##sub)

// Counts the table's rows, then fills them.
struct CountFields {
  // Describe runs once with this sink to size the table, because a std::array's length must be
  // fixed before it can be filled.
  size_t count = 0;
  constexpr void Push(std::initializer_list<Field> fields) { count += fields.size(); }
};
template <size_t N>
struct FillFields {
  // The array is value-initialised so it is a constant before the second pass writes it. Both
  // passes expand the same rows, so count ends equal to N.
  std::array<Field, N> fields{};
  size_t count = 0;
  constexpr void Push(std::initializer_list<Field> list) {
    for (const Field& f : list) fields[count++] = f;
  }
};

template <class M, class Sink>
constexpr void AddMember(Sink& sink, const char* name, size_t offset, MemberRule rule, Role role,
                         const char* label) {
  // An unlisted member leaves no row, even when it is a sub-record.
  if (!rule.listed) return;
  if constexpr (std::is_same_v<M, PostProcessParams>) {
    // A sub-record: its members, named after the record's member.
    int i = 0;
    // Each copy takes its dotted name and is shifted by the member's offset; the parent row's
    // rule, role and label are not used. Example: a sub-member at 4 inside a member at 1000 lands
    // at 1004.
    for (Field f : kPostFields) {
      f.name = rule.subNames[i++];
      f.offset += static_cast<uint32_t>(offset);
      sink.Push({f});
    }
  } else if constexpr (!std::is_class_v<std::remove_all_extents_t<M>>) {
    // A scalar or an array of scalars becomes exactly one row, whatever its element count. The
    // remaining branch admits only StepParams and adds no row for it.
    sink.Push({MakeField<M>(name, offset, rule.accept, rule.flag, label, role)});
  } else {
    // Raw records (the program's snapshots) are unlisted.
    static_assert(std::is_same_v<std::remove_all_extents_t<M>, StepParams>);
  }
}

// A row of a block's description as a member of the table.
#define ZEP_FIELD(B, type, member, offset, value, rule, role, label) \
  AddMember<decltype(B::member)>(s, #member, B::kOffset + offsetof(B, member), rule, role, label);

// Every named member of the record in record order: the header, the blocks and the tail.
template <class Sink>
constexpr void Describe(Sink& s) {
  // Each row's offset is the block's kOffset plus the member's offset within the block, so every
  // offset counts from the start of Settings.
  ZEP_SETTINGS_HEADER(ZEP_FIELD, Settings)

  ZEP_FILE_PARAMS(ZEP_FIELD, FileParams)

  ZEP_RESIZE_PARAMS(ZEP_FIELD, ResizeParams)

  ZEP_BASIC_PARAMS(ZEP_FIELD, BasicParams)

  ZEP_GEOMETRY_PARAMS(ZEP_FIELD, GeometryParams)

  ZEP_BLUR_PARAMS(ZEP_FIELD, BlurParams)

  ZEP_LAYER_PARAMS(ZEP_FIELD, LayerParams)

  ZEP_MASK_PARAMS(ZEP_FIELD, MaskParams)

  ZEP_VIEW_PARAMS(ZEP_FIELD, ViewParams)

  ZEP_RECORDED_PROGRAM(ZEP_FIELD, RecordedProgram)

  ZEP_BAR_PATTERN_PARAMS(ZEP_FIELD, BarPatternParams)

  ZEP_IFS_PARAMS(ZEP_FIELD, IfsParams)

  ZEP_PRINT_PARAMS(ZEP_FIELD, PrintParams)

  ZEP_INPAINT_PARAMS(ZEP_FIELD, InpaintParams)

  ZEP_REGULARIZATION_PARAMS(ZEP_FIELD, RegularizationParams)

  ZEP_GAMMA_PARAMS(ZEP_FIELD, GammaParams)

  ZEP_DECONV_PARAMS(ZEP_FIELD, DeconvParams)

  ZEP_PERIODIC_PARAMS(ZEP_FIELD, PeriodicParams)

  ZEP_STACK_PARAMS(ZEP_FIELD, StackParams)

  ZEP_TONE_MAP_PARAMS(ZEP_FIELD, ToneMapParams)

  ZEP_SETTINGS_TAIL(ZEP_FIELD, Settings)
}

#undef ZEP_FIELD
#undef SubRecord

// Evaluated at compile time, so the table's size follows the descriptions with no count kept by
// hand.
constexpr size_t kFieldCount = [] {
  CountFields c;
  Describe(c);
  return c.count;
}();
// The second pass fills the rows in the same order as the first counted them, so kFields keeps
// record order.
constexpr std::array<Field, kFieldCount> kFields = [] {
  FillFields<kFieldCount> f;
  Describe(f);
  return f.fields;
}();

// A role fits its member: only a single number that is not a choice scales work, and only
// a choice, a flag or a whole number of a short range chooses a road, whose every value the
// cancel tests can then try.
constexpr bool RoleFits(const Field& f) {
  // Byte and UInt32 do not count as numbers here, so neither can carry kWork or kWorkDown.
  const bool number =
      f.type == FieldType::Int32 || f.type == FieldType::Float || f.type == FieldType::Double;
  switch (f.role) {
    case Role::Plain:
      return true;
    case Role::Work:
    case Role::WorkDown:
      // A work role needs a single checked number: arrays, choices and unchecked members are
      // refused.
      return number && f.count == 1 && f.accept.choices == nullptr && !f.accept.unchecked;
    case Role::Mode:
      // A Mode row needs a single element that is a choice, a flag, or an Int32 whose max minus
      // min is at most kMaxModeValues. A Double, however short its range, never qualifies.
      return f.count == 1 &&
             (f.accept.choices != nullptr || f.type == FieldType::Flag ||
              (f.type == FieldType::Int32 && f.accept.max - f.accept.min <= kMaxModeValues));
  }
  // Reached only by a role value outside the enum, which counts as not fitting.
  return false;
}
// Fails the build for a row whose role does not fit its member, naming the member.
template <RowName member, bool fits>
constexpr bool RoleCheck() {
  // The member's name is part of the template argument, so the compiler's report of this failed
  // assertion shows which row failed.
  static_assert(fits,
                "this member's role does not fit it: kWork and kWorkDown go on one number that is "
                "not a choice, kMode on a choice, a flag or a whole number of a short range");
  return fits;
}
// Instantiates one RoleCheck for each row of kFields, passing the row's name and the verdict of
// RoleFits.
template <std::size_t... I>
constexpr bool RolesFit(std::index_sequence<I...>) {
  // A braced list rather than a fold: clang refuses a fold of more than 256 terms.
  const bool fits[] = {
      RoleCheck<RowName<NameBytes(kFields[I].name)>(kFields[I].name), RoleFits(kFields[I])>()...};
  // True only when every row fits; the static_assert below turns that into a build check.
  return std::ranges::all_of(fits, std::identity());
}
static_assert(RolesFit(std::make_index_sequence<kFieldCount>()),
              "a settings row's role does not fit its member (the member is named above)");

unsigned char* Bytes(Settings& record) { return reinterpret_cast<unsigned char*>(&record); }
const unsigned char* Bytes(const Settings& record) {
  return reinterpret_cast<const unsigned char*>(&record);
}

template <class T>
T Load(const Settings& record, uint32_t at) {
  T v;
  // Uses memcpy rather than a typed pointer, so a member at any offset is read without alignment
  // or aliasing trouble.
  std::memcpy(&v, Bytes(record) + at, sizeof v);
  return v;
}
template <class T>
void Store(Settings& record, uint32_t at, T v) {
  std::memcpy(Bytes(record) + at, &v, sizeof v);
}

// Integers saturate; NaN becomes 0.
template <class T>
T ToInteger(double v) {
  // Only NaN compares unequal to itself.
  if (!(v == v)) return 0;
  // Example for uint8_t: -5 gives 0, 300 gives 255, and 3.9 truncates to 3.
  if (v <= static_cast<double>(std::numeric_limits<T>::min())) {
    return std::numeric_limits<T>::min();
  }
  // The bounds are tested before the cast because converting an out-of-range double to an integer
  // is undefined. For int32_t, 1e10 gives 2147483647.
  if (v >= static_cast<double>(std::numeric_limits<T>::max())) {
    return std::numeric_limits<T>::max();
  }
  return static_cast<T>(v);
}

uint32_t ElementOffset(const Field& field, int element) {
  // Example: offset 100, size 4 and element 2 give 108. Element 3 of a three-element field throws
  // std::out_of_range naming the field.
  if (element < 0 || element >= field.count) {
    throw std::out_of_range(std::string("element out of range in ") + field.name);
  }
  return field.offset + static_cast<uint32_t>(element) * field.size;
}

bool InRange(const Accept& a, double v) {
  // The comparisons are negated so that NaN fails both bounds. An open minimum of 0 refuses 0,
  // while a closed one accepts it.
  if (a.minOpen ? !(v > a.min) : !(v >= a.min)) return false;
  if (a.maxOpen ? !(v < a.max) : !(v <= a.max)) return false;
  switch (a.parity) {
    case Parity::Any:
      break;
    case Parity::Odd:
      // fabs lets negatives pass: -3 leaves remainder 1 and counts as odd, while 3.5 leaves 1.5
      // and fails.
      if (std::fmod(std::fabs(v), 2.0) != 1.0) return false;
      break;
    case Parity::Even:
      // -4 leaves -0.0, which equals 0.0, so negative even numbers pass.
      if (std::fmod(v, 2.0) != 0.0) return false;
      break;
    case Parity::Whole:
      if (v != std::trunc(v)) return false;
      break;
  }
  // a.except is one value refused even when it lies inside the range.
  return !(v == a.except);
}

}  // namespace

// The whole table in record order; kFields is a constant, so the span and its rows stay valid for
// the whole run.
std::span<const Field> SettingsFields() { return kFields; }

// Linear search for an exact name, dotted sub-record names included. Returns nullptr when there is
// no match.
const Field* FindField(std::string_view name) {
  for (const Field& f : kFields) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

// The throwing form, for names the caller requires to exist.
const Field& FieldNamed(std::string_view name) {
  if (const Field* f = FindField(name)) return *f;
  throw std::out_of_range("no settings member named " + std::string(name));
}

// Every numeric type is widened to double, which holds any int32_t or uint32_t exactly. A Text
// field throws std::logic_error.
double ReadNumber(const Settings& record, const Field& field, int element) {
  const uint32_t at = ElementOffset(field, element);
  switch (field.type) {
    case FieldType::Flag:
    case FieldType::Byte:
      return Load<uint8_t>(record, at);
    case FieldType::Int32:
      return Load<int32_t>(record, at);
    case FieldType::UInt32:
      return Load<uint32_t>(record, at);
    case FieldType::Float:
      return Load<float>(record, at);
    case FieldType::Double:
      return Load<double>(record, at);
    case FieldType::Text:
      break;
  }
  throw std::logic_error(std::string("not a number: ") + field.name);
}

// Does not consult the field's Accept, so callers test with Accepts first. Integers saturate and
// truncate through ToInteger: 300 into a Byte stores 255, and 2.9 stores 2. A Float keeps only
// float precision.
void WriteNumber(Settings& record, const Field& field, double value, int element) {
  const uint32_t at = ElementOffset(field, element);
  switch (field.type) {
    case FieldType::Flag:
    case FieldType::Byte:
      return Store(record, at, ToInteger<uint8_t>(value));
    case FieldType::Int32:
      return Store(record, at, ToInteger<int32_t>(value));
    case FieldType::UInt32:
      return Store(record, at, ToInteger<uint32_t>(value));
    case FieldType::Float:
      return Store(record, at, static_cast<float>(value));
    case FieldType::Double:
      return Store(record, at, value);
    case FieldType::Text:
      break;
  }
  throw std::logic_error(std::string("not a number: ") + field.name);
}

// The view points into the record and is valid only while that record lives and this slot is
// unchanged. Its length runs to the first NUL, or the whole slot when there is none.
std::string_view ReadText(const Settings& record, const Field& field, int element) {
  if (field.type != FieldType::Text) {
    throw std::logic_error(std::string("not a text: ") + field.name);
  }
  const char* text = reinterpret_cast<const char*>(Bytes(record) + ElementOffset(field, element));
  const void* end = std::memchr(text, '\0', field.size);
  return {text, end ? static_cast<size_t>(static_cast<const char*>(end) - text) : field.size};
}

bool WriteText(Settings& record, const Field& field, std::string_view text, int element) {
  if (field.type != FieldType::Text) {
    throw std::logic_error(std::string("not a text: ") + field.name);
  }
  // One byte is kept for the terminator, so a slot of 8 takes at most 7 characters. Longer text
  // returns false and leaves the record untouched.
  if (text.size() >= field.size) return false;
  unsigned char* at = Bytes(record) + ElementOffset(field, element);
  // The whole slot is cleared first so that bytes past the text are zero. Byte-for-byte
  // comparisons, as in ValidateFields, then do not depend on older contents.
  std::memset(at, 0, field.size);
  std::memcpy(at, text.data(), text.size());
  return true;
}

bool Accepts(const Field& field, double value, const Settings& record) {
  const Accept& a = field.accept;
  // An unchecked member accepts anything, NaN and infinities included, before any other test runs.
  if (a.unchecked) return true;
  if (!std::isfinite(value)) return false;
  // The also and infinity values are accepted outright, skipping the choices, the range and the
  // rule.
  if (value == a.also || value == a.infinity) return true;
  // A choice must be a whole number that is one of the list's codes, so 2.5 is refused even when
  // codes 2 and 3 exist.
  if (a.choices && (value != std::trunc(value) || !a.choices->Has(static_cast<int32_t>(value)))) {
    return false;
  }
  if (!InRange(a, value)) return false;
  // The rule runs last, and only for values that passed the choice and range tests.
  return !a.rule || a.rule(value, record);
}

bool AcceptsText(const Field& field, std::string_view text) {
  // Same length limit as WriteText. An embedded NUL is refused, since ReadText would cut the text
  // there.
  if (field.type != FieldType::Text || text.size() >= field.size) return false;
  if (text.find('\0') != std::string_view::npos) return false;
  return !field.accept.text || field.accept.text(text);
}

void RestoreDefault(Settings& record, const Field& field) {
  // Copies every element of the field at once, texts with their padding included.
  std::memcpy(Bytes(record) + field.offset, Bytes(DefaultSettings()) + field.offset, field.Bytes());
}

int ValidateFields(Settings& record, uint32_t begin, uint32_t end) {
  const Settings& defaults = DefaultSettings();
  int replaced = 0;
  // A rule looks at other members, so those are made valid first.
  for (const bool ruled : {false, true}) {
    // Pass one skips ruled members and pass two takes only them, so WithinPercentile compares
    // against a levelsPercentile already made valid.
    for (const Field& f : kFields) {
      if ((f.accept.rule != nullptr) != ruled) continue;
      // Only members lying wholly inside [begin, end) are checked; one straddling either bound is
      // skipped entirely.
      if (f.offset < begin || f.offset + f.Bytes() > end) continue;
      for (int i = 0; i < f.count; ++i) {
        // A text without its terminator reads as the whole array, which never fits.
        const bool ok = f.type == FieldType::Text ? AcceptsText(f, ReadText(record, f, i))
                                                  : Accepts(f, ReadNumber(record, f, i), record);
        if (ok) continue;
        // A few defaults lie outside what a page accepts (an output width of 0 means
        // "not set"); putting them back changes nothing and is not counted.
        const uint32_t at = ElementOffset(f, i);
        // An element that already equals its default byte for byte is left alone and not counted.
        if (std::memcmp(Bytes(record) + at, Bytes(defaults) + at, f.size) == 0) continue;
        std::memcpy(Bytes(record) + at, Bytes(defaults) + at, f.size);
        ++replaced;
      }
    }
  }
  // Counts elements, not members: a three-element array with two bad values adds 2.
  return replaced;
}
