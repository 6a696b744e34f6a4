/*
 * Builds one CommandDescriptor per command at compile time and answers lookups on that table. Each
 * entry of kTable starts as a Row holding a command, its menu and an optional caption, and each
 * chained call returns a copy with one more field set. Whole and Member turn a parameter block, or
 * one of its members, into the StepSnapshotRange that a row keeps. CommandTable returns the rows
 * in table order, and CommandDescriptorOf finds a row by Id() through a sorted index.
 * CommandIdName and CommandIdOfName map between a listed identifier and its number, and static
 * assertions tie each menu's id list to that menu's rows.
 */
#include "params/commands.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <vector>

#include "params/blocks.h"
#include "params/commandids.h"
#include "params/pageids.h"

namespace {
using E = EnableRule;
using enum Menu;

// A row under construction: a command with its menu and caption, then what it has.
struct Row : CommandDescriptor {
 private:
  // Defined before its callers: clang evaluates the table's constant initialiser before it
  // has instantiated a member template defined further down the class.
  template <class M, class V>
  constexpr Row With(M CommandDescriptor::*member, V value) const {
    // Works on a copy because the method is const, so the row it is called on stays as it was.
    // Every call in a chain such as Row(...).Key(...).Name(...) yields a new value, which is what
    // lets the whole table be a constant expression.
    Row r = *this;
    // Writes through the pointer to member, so one helper serves every field. The value must
    // convert to that field's type, as true does for ctrlSelects and a const char* does for key. A
    // name such as &Row::key denotes a member inherited from CommandDescriptor, so M is deduced as
    // a pointer to a CommandDescriptor member and applies directly to r.
    r.*member = value;
    // Returned by value so the caller can keep chaining on the result; the last value of the chain
    // is what ends up in kTable.
    return r;
  }

 public:
  // Starts a row with only the command, its menu and, when given, its caption. Every other field
  // is empty or off, and the enable rule is E::Always, so a row such as Row(cmd::LoadProgram,
  // Prog, "Load Program") keeps all those defaults. The caption is nullptr for rows given none,
  // such as Row(cmd::SelectRotate90, HiddenKey). Row declares no data members of its own, so
  // storing a Row in the CommandDescriptor array keeps every field set here and by the chained
  // calls.
  constexpr Row(CommandId command, Menu position, const char* text = nullptr)
      : CommandDescriptor{command, position, nullptr, text,  nullptr,  nullptr,
                          nullptr, {},       {},      false, E::Always} {}
  // Sets the title of the submenu the item sits under. The pointer itself is stored, not the
  // characters, so titles are string literals or constants such as kScratchFiles.
  constexpr Row In(const char* title) const { return With(&Row::submenu, title); }
  // Sets the accelerator text exactly as written, for example "Shift+Alt+1" or "Num++". A row
  // without a Key call keeps the nullptr from the constructor.
  constexpr Row Key(const char* text) const { return With(&Row::key, text); }
  // Sets a second key for the same command. In this table only rows that also call Key use it: "<"
  // with ",", ">" with ".", and "Return" with "Enter".
  constexpr Row OtherKey(const char* text) const { return With(&Row::otherKey, text); }
  // Sets the short name, which can differ from the caption. For example, StoreZep1Fdib is
  // captioned "Store ZEP1.FDIB" but named "Store 1", and Enter uses "Enter" for both.
  constexpr Row Name(const char* text) const { return With(&Row::name, text); }
  // Sets the part of the parameter blocks that a step of this command keeps, as produced by Whole
  // or Member below. A row without a Keeps call keeps the empty range from the constructor.
  constexpr Row Keeps(StepSnapshotRange range) const { return With(&Row::snapshot, range); }
  // Turns the flag on. Nothing here turns it off again, so a row that should not have it simply
  // leaves the call out.
  constexpr Row CtrlSelects() const { return With(&Row::ctrlSelects, true); }
  // Replaces the E::Always default with the given rule. A second call on the same chain would
  // overwrite the first.
  constexpr Row Enable(EnableRule rule) const { return With(&Row::enable, rule); }
  // Fills the page slots from the front in argument order. Pages(page::kXinLi,
  // page::kTwoXEnlargement) puts kXinLi in pages[0] and kTwoXEnlargement in pages[1], and leaves
  // the later slots as the constructor set them. The longest lists in this table name three pages,
  // as JensenXinLi does.
  template <class... P>
  constexpr Row Pages(P... list) const {
    // The fold over && requires every argument to be exactly PageId, so an int or another enum is
    // rejected at compile time instead of being converted. With no arguments the fold is true and
    // the row comes back unchanged.
    static_assert((std::is_same_v<P, PageId> && ...),
                  "a row names its pages as page::kName, never by a bare number");
    // Keeps the number of arguments within kMaxPages, the bound the message names, so every index
    // written below stays under it.
    static_assert(sizeof...(P) <= kMaxPages, "a row names at most kMaxPages pages");
    // Copies the row as With does, so the row the call is made on is left untouched.
    Row r = *this;
    // The comma fold evaluates its operands left to right, so i takes 0, 1, 2 in argument order
    // and each page lands in the next slot. The expression size_t(i++) converts the running count
    // for the subscript.
    int i = 0;
    ((r.pages[size_t(i++)] = list), ...);
    // Returned by value, like every other chained setter, so further calls can follow.
    return r;
  }
};

// A step keeps the whole block, or one member of it: Member<&Block::member>() takes the
// member's offset within the block from its row and its width from its type.
template <class Block>
constexpr StepSnapshotRange Whole() {
  // Compares the block's size with sizeof(StepParams), so a block too large for one step's
  // snapshot stops the build at the first row that names it.
  static_assert(Block::kSize <= sizeof(StepParams), "a step's snapshot holds the whole block");
  // The range is the block's offset, zero bytes into the block, and the block's full size, which
  // covers the whole block from its first byte. For instance, every row that keeps
  // Whole<BlurParams>() carries this same range.
  return {Block::kOffset, 0, Block::kSize};
}
// Declared but never defined, so only the pointer-to-data-member form below has block and type.
// Any other argument to Member cannot be taken apart.
template <class>
struct MemberOf;
// Splits a pointer to a data member into its class and its member type. For example,
// &BlurParams::averageIterations gives block BlurParams and, as type, the declared type of
// averageIterations.
template <class Block, class T>
struct MemberOf<T Block::*> {
  using block = Block;
  using type = T;
};
// Takes the member pointer as a template argument, so offset and width are fixed at compile time.
// The row then names only the member, as in Member<&LayerParams::layerCoefficient>().
template <auto M>
constexpr StepSnapshotRange Member() {
  // The requires expression is true only when MemberOffset<M> has a usable value. Naming a member
  // that MemberOffset gives no offset for therefore stops the build with this message rather than
  // an error deep inside the template.
  static_assert(
      requires { MemberOffset<M>::value; },
      "a step keeps a member of the member table, never a pad or an unused word");
  using Of = MemberOf<decltype(M)>;
  // The bound counts the member's offset within its block plus its width, not the block's own
  // offset. For example, a 4-byte member at offset 8 needs sizeof(StepParams) of at least 12.
  static_assert(MemberOffset<M>::value + sizeof(typename Of::type) <= sizeof(StepParams),
                "a step's snapshot holds the member");
  // Yields the block's offset, the member's offset inside the block, and the member's width cast
  // to uint32_t. For a 4-byte member at offset 8 of its block, that gives {Block::kOffset, 8, 4}.
  return {Of::block::kOffset, MemberOffset<M>::value, uint32_t(sizeof(typename Of::type))};
}

// Submenu titles that several rows pass to In(). This one is used by the 23 File rows from
// StoreZep1Fdib to DeleteAllScratchFiles. Other submenus, such as "Cloning", "Masks", "View" and
// "Diagnostic Tools", are written as literals in each of their rows.
constexpr const char* kScratchFiles = "Scratch Files";
// Used by the eight Layer rows from CreateSecondLayer to GradientLensBlur.
constexpr const char* kBasicOperations = "Basic Operations";
// Used by the five Layer rows from LsMatch2 to MatchLevels.
constexpr const char* kMatchTopToBottom = "Match Top to Bottom";

// clang-format off
constexpr CommandDescriptor kTable[] = {
    // &File
    Row(cmd::New, File, "&New").Key("Ctrl+N").Enable(E::Frame),
    Row(cmd::OpenImage, File, "Open Image").Key("O").Name("Open").CtrlSelects(),
    Row(cmd::Close, File, "Close").Key("Shift+N").Enable(E::Frame),
    Row(cmd::SaveImageAs, File, "Save Image As").Key("A").Name("SaveAs").CtrlSelects()
        .Enable(E::NeedsBitmap),
    Row(cmd::Refresh, File, "Refresh").Key("F1").Name("Refresh").CtrlSelects()
        .Enable(E::FilePresent),
    Row(cmd::MoveToRecycleBin, File, "Move To Recycle Bin").Key("Delete").Enable(E::FilePresent),
    Row(cmd::NoFloatingPointBuffersOnRead, File, "No Floating Point Buffers On Read").Key("Ctrl+O")
        .Enable(E::NoFloatOnRead),
    Row(cmd::StoreZep1Fdib, File, "Store ZEP1.FDIB").In(kScratchFiles).Key("Shift+1")
        .Name("Store 1").CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::StoreZep2Fdib, File, "Store ZEP2.FDIB").In(kScratchFiles).Key("Shift+2")
        .Name("Store 2").CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::StoreZep3Fdib, File, "Store ZEP3.FDIB").In(kScratchFiles).Key("Shift+3")
        .Name("Store 3").CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::StoreZep4Fdib, File, "Store ZEP4.FDIB").In(kScratchFiles).Key("Shift+4")
        .Name("Store 4").CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::StoreZep5Fdib, File, "Store ZEP5.FDIB").In(kScratchFiles).Key("Shift+5")
        .Name("Store 5").CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::StoreZep6Fdib, File, "Store ZEP6.FDIB").In(kScratchFiles).Key("Shift+6")
        .Name("Store 6").CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::StoreZep7Fdib, File, "Store ZEP7.FDIB").In(kScratchFiles).Key("Shift+7")
        .Name("Store 7").CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::StoreZep8Fdib, File, "Store ZEP8.FDIB").In(kScratchFiles).Key("Shift+8")
        .Name("Store 8").CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::StoreZep9Fdib, File, "Store ZEP9.FDIB").In(kScratchFiles).Key("Shift+9")
        .Name("Store 9").CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::RecallZep1Fdib, File, "Recall ZEP1.FDIB").In(kScratchFiles).Key("1").Name("Recall 1")
        .CtrlSelects(),
    Row(cmd::RecallZep2Fdib, File, "Recall ZEP2.FDIB").In(kScratchFiles).Key("2").Name("Recall 2")
        .CtrlSelects(),
    Row(cmd::RecallZep3Fdib, File, "Recall ZEP3.FDIB").In(kScratchFiles).Key("3").Name("Recall 3")
        .CtrlSelects(),
    Row(cmd::RecallZep4Fdib, File, "Recall ZEP4.FDIB").In(kScratchFiles).Key("4").Name("Recall 4")
        .CtrlSelects(),
    Row(cmd::RecallZep5Fdib, File, "Recall ZEP5.FDIB").In(kScratchFiles).Key("5").Name("Recall 5")
        .CtrlSelects(),
    Row(cmd::RecallZep6Fdib, File, "Recall ZEP6.FDIB").In(kScratchFiles).Key("6").Name("Recall 6")
        .CtrlSelects(),
    Row(cmd::RecallZep7Fdib, File, "Recall ZEP7.FDIB").In(kScratchFiles).Key("7").Name("Recall 7")
        .CtrlSelects(),
    Row(cmd::RecallZep8Fdib, File, "Recall ZEP8.FDIB").In(kScratchFiles).Key("8").Name("Recall 8")
        .CtrlSelects(),
    Row(cmd::RecallZep9Fdib, File, "Recall ZEP9.FDIB").In(kScratchFiles).Key("9").Name("Recall 9")
        .CtrlSelects(),
    Row(cmd::AddZep1Fdib, File, "Add ZEP1.FDIB").In(kScratchFiles).Key("Alt+1").Name("+ZEP.FDIB")
        .CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::AddZep2Fdib, File, "Add ZEP2.FDIB").In(kScratchFiles).Key("Alt+2").Name("+ZEP2.FDIB")
        .CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::SubtractZep1Fdib, File, "Subtract ZEP1.FDIB").In(kScratchFiles).Key("Shift+Alt+1")
        .Name("-ZEP.FDIB").CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::SubtractZep2Fdib, File, "Subtract ZEP2.FDIB").In(kScratchFiles).Key("Shift+Alt+2")
        .Name("-ZEP2.FDIB").CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::DeleteAllScratchFiles, File, "Delete All Scratch Files").In(kScratchFiles)
        .Key("Ctrl+Delete"),
    Row(cmd::BatchOperation, File, "Batch Operation"),
    Row(cmd::SequentialLoad, File, "Sequential Load").Key("F9"),
    Row(cmd::AnimateSequence, File, "Animate Sequence").Key("Alt+F9").Enable(E::Animate),
    Row(cmd::PrintImage, File, "Print Image").Name("Print").Enable(E::NeedsBitmap),
    Row(cmd::Exit, File, "E&xit").Key("Shift+Esc").Enable(E::Frame),
    // CSpace
    Row(cmd::Rgb, CSpace, "RGB").Name("ToRGB").CtrlSelects().Enable(E::ColourSpace),
    Row(cmd::Cmy, CSpace, "CMY").Name("ToCMY").CtrlSelects().Enable(E::ColourSpace),
    Row(cmd::YCbCr, CSpace, "YCbCr").Name("ToYCbCr").CtrlSelects().Enable(E::ColourSpace),
    Row(cmd::YCbCr2, CSpace, "YCbCr2").Name("ToYCbCr2").CtrlSelects().Enable(E::ColourSpace),
    Row(cmd::Yuv, CSpace, "YUV").Name("ToYUV").CtrlSelects().Enable(E::ColourSpace),
    Row(cmd::Hsv, CSpace, "HSV").Name("ToHSV").CtrlSelects().Enable(E::ColourSpace),
    Row(cmd::Hsi, CSpace, "HSI").Name("ToHSI").CtrlSelects().Enable(E::ColourSpace),
    Row(cmd::LogRgb, CSpace, "Log RGB").Name("ToLogRGB").CtrlSelects().Enable(E::ColourSpace),
    Row(cmd::LogCmy, CSpace, "Log CMY").Name("ToLogCMY").CtrlSelects().Enable(E::ColourSpace),
    Row(cmd::RgbGammaX, CSpace, "RGB GammaX").Name("ToRGB GammaX").Keeps(Whole<GammaParams>())
        .CtrlSelects().Enable(E::ColourSpace),
    Row(cmd::YCbCrGammaX, CSpace, "YCbCr GammaX").Name("ToYCbCr GammaX").Keeps(Whole<GammaParams>())
        .CtrlSelects().Enable(E::ColourSpace),
    Row(cmd::XChannel, CSpace, "X").Name("XChannel").CtrlSelects().Enable(E::Channel),
    Row(cmd::YChannel, CSpace, "Y").Name("YChannel").CtrlSelects().Enable(E::Channel),
    Row(cmd::ZChannel, CSpace, "Z").Name("ZChannel").CtrlSelects().Enable(E::Channel),
    Row(cmd::RotateXyz, CSpace, "Rotate X->Y->Z->X").Name("RotateXYZ").CtrlSelects()
        .Enable(E::NeedsFloat),
    // Queue
    Row(cmd::PointColor1, Queue, "Point1, Color1").Enable(E::QueueEntry),
    Row(cmd::PointColor2, Queue, "Point2, Color2").Enable(E::QueueEntry),
    Row(cmd::PointColor3, Queue, "Point3, Color3").Enable(E::QueueEntry),
    Row(cmd::PointColor4, Queue, "Point4, Color4").Enable(E::QueueEntry),
    Row(cmd::PointColor5, Queue, "Point5, Color5").Enable(E::QueueEntry),
    Row(cmd::EnterAverageColor, Queue, "Enter Average Color").Name("AveColor").CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::EnterMedianColor, Queue, "Enter Median Color").Name("MedColor").CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::EnterWmmrColor, Queue, "Enter WMMR Color").Name("WmmrColor").CtrlSelects()
        .Enable(E::NeedsFloat),
    // Basic
    Row(cmd::Histogram, Basic, "Histogram").Key("F8").Enable(E::NeedsFloat),
    Row(cmd::SetImageToColor, Basic, "Set Image to Color").Name("Color").CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::AddSubtractColor, Basic, "Set F2/F3 to Add/Subtract Color").Name("+/- Color")
        .Keeps(Member<&BasicParams::addSubtractColorCoefficient>())
        .Pages(page::kAddSubtractColor).Enable(E::NeedsFloat),
    Row(cmd::InterpolateExtrapolateColor, Basic, "Set F2/F3 to Interpolate/Extrapolate Color")
        .Name("Int/Ext Color").Keeps(Member<&BasicParams::interpolateColorCoefficient>())
        .Pages(page::kInterpolateExtrapolateColor).Enable(E::NeedsFloat),
    Row(cmd::AddSubtractConstant, Basic, "Set F2/F3 to Add/Subtract Constant").Name("Add/Sub Const")
        .Keeps(Whole<BasicParams>()).Pages(page::kAddSubtractConstant).Enable(E::NeedsFloat),
    Row(cmd::MultiplyDivideByConstant, Basic, "Set F2/F3 to Multiply/Divide by Constant")
        .Name("Mul/Div Const").Keeps(Whole<BasicParams>()).Pages(page::kMultiplyDivideByConstant)
        .Enable(E::NeedsFloat),
    Row(cmd::GammaAdjustment, Basic, "Set F2/F3 for Gamma Adjustment").Name("Gamma")
        .Keeps(Whole<BasicParams>()).Pages(page::kGamma).Enable(E::NeedsFloat),
    Row(cmd::ChangeMinimumKeepMaximum, Basic, "Set F2/F3 Change Minimum, Keep Maximum")
        .Name("ShiftKeepMax").Keeps(Whole<BasicParams>()).Pages(page::kShiftButKeepMax)
        .Enable(E::NeedsFloat),
    Row(cmd::Clear, Basic, "Clear").Key("0").Name("Clear").CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::Negative, Basic, "Negative").Name("Negative").CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::Gradient, Basic, "Gradient").Name("Gradient").CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::ClipNegativeValuesToZero, Basic, "Clip Negative Values to Zero").Name("ClipZero")
        .CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::HistogramEqualization, Basic, "Histogram Equalization").Name("Equalize").CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::ScaleAndShiftTo0255, Basic, "Scale and Shift to [0,255]").Name("[0,255]")
        .Keeps(Whole<BasicParams>()).Pages(page::kScaleAndShift).CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::CustomCurve, Basic, "Set F2/F3 for Custom Curve").Pages(page::kCurveParameters)
        .Enable(E::CustomCurve),
    // Geom
    Row(cmd::Crop, Geom, "Crop").Name("Crop").CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::SetForCroppingTwoLayers, Geom, "Set for Cropping Two Layers").Name("CropBoth")
        .CtrlSelects().Enable(E::CropBothLayers),
    Row(cmd::Rotate90Degrees, Geom, "Rotate 90 Degrees").Key("R").Name("Rotate90").CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::VerticalFlip, Geom, "Vertical Flip").Key("V").Name("V Flip").CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::HorizontalFlip, Geom, "Horizontal Flip").Key("H").Name("H Flip").CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::CreateBlankImage, Geom, "Create Blank Image").Name("Blank")
        .Keeps(Whole<GeometryParams>()).Pages(page::kCreateBlankImage).CtrlSelects(),
    Row(cmd::ManualOnePointRegistration, Geom, "Set F2/F3 for Manual One Point Registration")
        .Name("Register1").Enable(E::NeedsFloat),
    Row(cmd::RotateArbitraryAngle, Geom, "Rotate Arbitrary Angle and/or Shift").Key("Shift+R")
        .Name("Rotate").Keeps(Whole<GeometryParams>()).Pages(page::kArbitraryRotation).CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::ManualTwoPointRegistration, Geom, "Set F2/F3 for Manual Two Point Registration")
        .Name("Register2").Pages(page::kTwoPointRegistration).Enable(E::NeedsFloat),
    Row(cmd::ManualFourPointRegistration, Geom, "Set F2/F3 for Manual Four Point Registration or Perspective Crop")
        .Name("Register4").Pages(page::kFourPointRegistration).Enable(E::NeedsFloat),
    // Resize
    Row(cmd::BoxNearestNeighbor, Resize, "Box (Nearest Neighbor)").Name("Box")
        .Keeps(Whole<ResizeParams>()).CtrlSelects().Enable(E::NeedsBitmap),
    Row(cmd::Bilinear, Resize, "Bilinear").Name("Bilinear").Keeps(Whole<ResizeParams>())
        .CtrlSelects().Enable(E::NeedsBitmap),
    Row(cmd::Bicubic, Resize, "Bicubic").Name("Bicubic").Keeps(Whole<ResizeParams>())
        .Pages(page::kBicubic).CtrlSelects().Enable(E::NeedsBitmap),
    Row(cmd::Lanczos, Resize, "Lanczos").Name("Lanczos").Keeps(Whole<ResizeParams>())
        .Pages(page::kLanczos).CtrlSelects().Enable(E::NeedsBitmap),
    Row(cmd::Triangulation, Resize, "Triangulation").Name("Triangulation")
        .Keeps(Whole<ResizeParams>()).CtrlSelects().Enable(E::NeedsBitmap),
    Row(cmd::StairInterpolation, Resize, "Stair Interpolation (SI)").Name("SI")
        .Keeps(Whole<ResizeParams>()).Pages(page::kStairStepLanczos).CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::XinLi, Resize, "Xin Li").Name("XinLi").Keeps(Whole<ResizeParams>())
        .Pages(page::kXinLi, page::kTwoXEnlargement).CtrlSelects().Enable(E::NeedsBitmap),
    Row(cmd::JensenXinLi, Resize, "Jensen-Xin Li (JXL)").Name("JXL").Keeps(Whole<ResizeParams>())
        .Pages(page::kJensenHybrids, page::kXinLi, page::kTwoXEnlargement).CtrlSelects()
        .Enable(E::NeedsBitmap),
    Row(cmd::JensenDdl, Resize, "Jensen-DDL (JDDL)").Name("JDDL").Keeps(Whole<ResizeParams>())
        .Pages(page::kJensenHybrids, page::kOldDdl, page::kTwoXEnlargement).CtrlSelects()
        .Enable(E::NeedsBitmap),
    Row(cmd::NewDataDependentLanczos, Resize, "New Data Dependent Lanczos (DDL)").Name("DDL")
        .Keeps(Whole<ResizeParams>()).Pages(page::kDdl).CtrlSelects().Enable(E::NeedsBitmap),
    Row(cmd::PseudoInverseEnlargement, Resize, "Pseudo Inverse Enlargement").Name("PseudoInv")
        .Keeps(Whole<ResizeParams>()).Pages(page::kPseudoInverse).CtrlSelects()
        .Enable(E::NeedsBitmap),
    Row(cmd::OldDataDependentLanczos, Resize, "Old Data Dependent Lanczos (Old DDL)")
        .Name("Old DDL")
        .Keeps(Whole<ResizeParams>()).Pages(page::kOldDdl, page::kTwoXEnlargement).CtrlSelects()
        .Enable(E::NeedsBitmap),
    Row(cmd::BackprojectedDdl, Resize, "Backprojected DDL (BPDDL)").Name("BPDDL")
        .Keeps(Whole<ResizeParams>()).Pages(page::kOldDdl, page::kTwoXEnlargement).CtrlSelects()
        .Enable(E::NeedsBitmap),
    Row(cmd::BackprojectedJddl, Resize, "Backprojected JDDL (BPJDDL)").Name("BPJDDL")
        .Keeps(Whole<ResizeParams>())
        .Pages(page::kJensenHybrids, page::kOldDdl, page::kTwoXEnlargement).CtrlSelects()
        .Enable(E::NeedsBitmap),
    Row(cmd::BackprojectedXinLi, Resize, "Backprojected Xin Li (BPXL)").Name("BPXL")
        .Keeps(Whole<ResizeParams>()).Pages(page::kXinLi, page::kTwoXEnlargement).CtrlSelects()
        .Enable(E::NeedsBitmap),
    Row(cmd::BackprojectedJensenXinLi, Resize, "Backprojected Jensen-Xin Li (BPJXL)").Name("BPJXL")
        .Keeps(Whole<ResizeParams>())
        .Pages(page::kJensenHybrids, page::kXinLi, page::kTwoXEnlargement).CtrlSelects()
        .Enable(E::NeedsBitmap),
    Row(cmd::ModifiedBSpline, Resize, "Modified B-Spline (MBS)").Name("B-Spline")
        .Keeps(Whole<ResizeParams>()).Pages(page::kModifiedBSpline).CtrlSelects()
        .Enable(E::NeedsBitmap),
    Row(cmd::PyramidSimulation, Resize, "Pyramid Simulation").Name("Pyramid")
        .Keeps(Whole<ResizeParams>()).Pages(page::kPyramidSimulation).CtrlSelects()
        .Enable(E::NeedsBitmap),
    Row(cmd::WindowlessXinLi, Resize, "Windowless Xin Li").Name("Windowless")
        .Keeps(Whole<ResizeParams>()).Pages(page::kWindowlessXinLi, page::kBpPostProcessing)
        .CtrlSelects().Enable(E::NeedsBitmap),
    Row(cmd::IteratedFunctionSystems, Resize, "Iterated Function Systems (IFS)").Name("IFS")
        .Keeps(Whole<IfsParams>()).CtrlSelects().Enable(E::NeedsBitmap),
    Row(cmd::ReopenIfs, Resize, "Reopen IFS").Name("ReOpenIfs").Keeps(Whole<IfsParams>())
        .CtrlSelects(),
    Row(cmd::SeamCarving, Resize, "Seam Carving").Name("SeamCarve").Keeps(Whole<ResizeParams>())
        .Pages(page::kSeamCarving).CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::DrawAvoidanceRemovalRegions, Resize, "Set F2/F3 to Draw Avoidance/Removal Regions")
        .Name("Avoid/Remove").Enable(E::NeedsFloat),
    Row(cmd::CreateFloatingPointBuffer, Resize, "Create Floating Point Buffer").Key("Ctrl+Y")
        .Enable(E::CreateFloat),
    // Ctrl selects DestroyBuffers, which the handler sees to.
    Row(cmd::DestroyFloatingPointBuffers, Resize, "Destroy Floating Point Buffers").Key("Shift+Y")
        .Enable(E::DestroyFloat),
    // Blur/Sharpen
    Row(cmd::Fast3x3Average, BlurSharpen, "Fast 3x3 Average").Name("Blur3x3")
        .Keeps(Member<&BlurParams::averageIterations>()).Pages(page::kAverage3x3).CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::LensBlur, BlurSharpen, "Lens Blur").Key("G").Name("LensBlur")
        .Keeps(Whole<BlurParams>()).Pages(page::kLensMotionBlur).CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::Median, BlurSharpen, "Median").Key("N").Name("Median").Keeps(Whole<BlurParams>())
        .Pages(page::kMedian).CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::WeightedMajorityWithMinimumRange, BlurSharpen, "Weighted Majority with Minimum Range")
        .Key("W").Name("WMMR").Keeps(Whole<BlurParams>()).Pages(page::kWmmr).CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::BilateralFilter, BlurSharpen, "Bilateral Filter").Key("B").Name("Bilateral")
        .Keeps(Whole<BlurParams>()).Pages(page::kBilateralFilter).CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::GaussianBlur, BlurSharpen, "Gaussian Blur").Name("Gaussian").Keeps(Whole<BlurParams>())
        .Pages(page::kGaussianBlur).CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::MotionBlur, BlurSharpen, "Motion Blur").Name("MotionBlur").Keeps(Whole<BlurParams>())
        .Pages(page::kLensMotionBlur).CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::HysteresisSmoothing, BlurSharpen, "Hysteresis Smoothing").Name("Hysteresis")
        .Keeps(Whole<BlurParams>()).Pages(page::kHysteresisSmoothing).CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::FastBilateralApproximation, BlurSharpen, "Fast Bilateral Approximation")
        .Name("FastBilateral").Keeps(Whole<BlurParams>()).Pages(page::kFastBilateral).CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::NlMeans, BlurSharpen, "NL Means").Key("L").Name("NLMeans").Keeps(Whole<BlurParams>())
        .Pages(page::kNlMeans).CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::TschumperleRegularization, BlurSharpen, "Tschumperle Regularization")
        .Name("TschumperleReg").Keeps(Whole<RegularizationParams>())
        .Pages(page::kTschumperleRegularization).CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::ShockFilter, BlurSharpen, "Shock Filter").Name("Shock")
        .Keeps(Whole<RegularizationParams>()).Pages(page::kShockFilter).CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::IsophoteSmoothing, BlurSharpen, "Isophote Smoothing").Key("T").Name("Isophote")
        .Keeps(Whole<BlurParams>()).Pages(page::kIsophoteSmoothing).CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::UnsharpMask, BlurSharpen, "Unsharp Mask (modified)").Key("U").Name("USM")
        .Keeps(Whole<BlurParams>()).Pages(page::kUnsharpMask).CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::Xsharpen, BlurSharpen, "Xsharpen").Name("Xsharpen").Keeps(Whole<BlurParams>())
        .Pages(page::kXsharpen).CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::JensenEdgeEnhancement, BlurSharpen, "Jensen Edge Enhancement").Key("J").Name("Jensen")
        .Keeps(Whole<BlurParams>()).Pages(page::kJensenEdgeEnhancement).CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::PoissonSharpener, BlurSharpen, "Poisson Sharpener").Name("PoissonSharp")
        .Keeps(Whole<BlurParams>()).Pages(page::kPoissonSharpener).CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::RegularizedDeconvolution, BlurSharpen, "Regularized Deconvolution").Name("Decon")
        .Keeps(Whole<DeconvParams>()).Pages(page::kDeconvolution).CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::PeriodicSmoothing, BlurSharpen, "Periodic Smoothing").Name("Periodic")
        .Keeps(Whole<PeriodicParams>()).Pages(page::kPeriodicSmoothing, page::kIndexOffsets)
        .CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::CreateNoiseProfile, BlurSharpen, "Create Noise Profile").Enable(E::NeedsFloat),
    Row(cmd::FastNoiseRemoval, BlurSharpen, "Fast Noise Removal").Name("Denoise").CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::SaveNoiseProfile, BlurSharpen, "Save Noise Profile").Enable(E::NeedsFloat),
    Row(cmd::LoadNoiseProfile, BlurSharpen, "Load Noise Profile").Enable(E::NeedsFloat),
    // Stacking
    Row(cmd::CreateAlignmentTemplate, Stacking, "Create Alignment Template").Enable(E::NeedsFloat),
    Row(cmd::DestroyAlignmentTemplate, Stacking, "Destroy Template").Name("DestroyAlign")
        .CtrlSelects(),
    Row(cmd::FastTranslational, Stacking, "Set F2 for Fast Translational").Name("FastAlign")
        .Pages(page::kTranslationalAlignment),
    Row(cmd::BlockAlign, Stacking, "Set F2 for Block").Name("BlockAlign")
        .Pages(page::kBlockAlignment),
    Row(cmd::Align2Pt, Stacking, "Set F2 for Rotational/Resized/Translational (Align2Pt)")
        .Name("Align2Pt").Pages(page::kAlignment),
    Row(cmd::CreateBrightnessContrastTemplate, Stacking, "Create Brightness/Contrast Template")
        .Pages(page::kContrastBrightness).Enable(E::NeedsFloat),
    Row(cmd::DestroyBrightnessContrastTemplate, Stacking, "Destroy Template")
        .Name("DestroyContrast").CtrlSelects(),
    Row(cmd::Adjustment, Stacking, "Set F2 for Adjustment").Name("Contrast"),
    Row(cmd::Stacking, Stacking, "Stacking (Regular and Modified)").Name("Stack")
        .Keeps(Whole<StackParams>()).Pages(page::kStackImages).CtrlSelects(),
    Row(cmd::ToneMap1, Stacking, "Tone Map 1").Name("ToneMap1").Keeps(Whole<ToneMapParams>())
        .Pages(page::kToneMap1).CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::ToneMap2, Stacking, "Tone Map 2").Name("ToneMap2").Keeps(Whole<ToneMapParams>())
        .Pages(page::kToneMap2).CtrlSelects().Enable(E::NeedsFloat),
    // Layer
    Row(cmd::ShowCombined, Layer, "Show Combined").Key("Shift+C").Enable(E::CombinedDifference),
    Row(cmd::ShowDifference, Layer, "Show Difference").Key("Shift+D").Enable(E::CombinedDifference),
    Row(cmd::CreateSecondLayer, Layer, "Create Second Layer").In(kBasicOperations).Key("Shift+X")
        .Name("2ndLayer").CtrlSelects().Enable(E::SecondLayer),
    Row(cmd::ExchangeLayers, Layer, "Exchange Layers").In(kBasicOperations).Key("X").Name("X")
        .CtrlSelects().Enable(E::NeedsBitmap),
    Row(cmd::AddSubtractLayers, Layer, "Set F2/F3 to Add/Subtract Layers").In(kBasicOperations)
        .Name("Add/Sub Layers").Enable(E::TwoLayers),
    Row(cmd::InterpolateExtrapolateLayers, Layer, "Set F2/F3 to Interpolate/Extrapolate Layers")
        .In(kBasicOperations).Name("Int/Ext").Keeps(Member<&LayerParams::layerCoefficient>())
        .Pages(page::kInterpolateExtrapolateLayers).Enable(E::TwoLayers),
    Row(cmd::Minimum, Layer, "Minimum").In(kBasicOperations).Name("Minimum").CtrlSelects()
        .Enable(E::TwoLayers),
    Row(cmd::Maximum, Layer, "Maximum").In(kBasicOperations).Name("Maximum").CtrlSelects()
        .Enable(E::TwoLayers),
    Row(cmd::MatchCanvasSizes, Layer, "Match Canvas Sizes").In(kBasicOperations).Name("MatchSize")
        .Keeps(Whole<LayerParams>()).Pages(page::kMatchCanvasSizes).CtrlSelects()
        .Enable(E::Layer2Float),
    Row(cmd::GradientLensBlur, Layer, "Gradient Lens Blur").In(kBasicOperations).Name("GradBlur")
        .CtrlSelects().Enable(E::OtherFloat),
    Row(cmd::TopLayerEqualsBottomLayer, Layer, "Top Layer = Bottom Layer").In("Cloning").Key("=")
        .Name("=").CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::SeamlessCloning, Layer, "Set F2 for Seamless Cloning").In("Cloning").Name("Blended=")
        .Keeps(Whole<LayerParams>()).Pages(page::kBlendedTransfer).Enable(E::TwoLayers),
    Row(cmd::ToggleNormalView, Layer, "Toggle Normal View").In("View Both Layers").Key("F")
        .Enable(E::ToggleNormalView),
    Row(cmd::MaskOr, Layer, "Or").In("Masks").Name("Or").CtrlSelects().Enable(E::LayerMasks),
    Row(cmd::MaskAnd, Layer, "And").In("Masks").Name("And").CtrlSelects().Enable(E::LayerMasks),
    Row(cmd::MaskExclusiveOr, Layer, "Exclusive Or").In("Masks").Name("Xor").CtrlSelects()
        .Enable(E::LayerMasks),
    Row(cmd::LsMatch2, Layer, "LS Match Top to Bottom (2 Parameter)").In(kMatchTopToBottom)
        .Name("LS Match").Keeps(Whole<LayerParams>()).Pages(page::kMatchTopToBottom).CtrlSelects()
        .Enable(E::TwoLayers),
    Row(cmd::LsMatch1, Layer, "LS Match Top to Bottom (1 Parameter)").In(kMatchTopToBottom)
        .Name("LS1 Match").Keeps(Whole<LayerParams>()).Pages(page::kMatchTopToBottom).CtrlSelects()
        .Enable(E::TwoLayers),
    Row(cmd::LadMatch1, Layer, "LAD Match Top to Bottom (1 Parameter)").In(kMatchTopToBottom)
        .Name("LAD Match").Keeps(Whole<LayerParams>()).Pages(page::kMatchTopToBottom).CtrlSelects()
        .Enable(E::TwoLayers),
    Row(cmd::WaveletMatch, Layer, "Wavelet Match Top to Bottom").In(kMatchTopToBottom)
        .Name("WaveletMatch").Keeps(Whole<LayerParams>()).Pages(page::kMatchTopToBottom)
        .CtrlSelects().Enable(E::TwoLayers),
    Row(cmd::MatchLevels, Layer, "Match Top to Bottom by Levels ").In(kMatchTopToBottom)
        .Name("MatchLevels").Keeps(Whole<LayerParams>()).Pages(page::kMatchTopToBottom)
        .CtrlSelects().Enable(E::TwoLayers),
    Row(cmd::DifferenceStatistics, Layer, "Difference Statistics").Name("Statistics").CtrlSelects()
        .Enable(E::TwoLayers),
    Row(cmd::TilingTopIntoBottom, Layer, "Set F2 for Tiling Top into Bottom").Name("Tile")
        .Enable(E::OtherFloat),
    Row(cmd::BlockAlignLayers, Layer, "Set F2 for Block Alignment Top to Bottom")
        .Name("BlockAlign2").Pages(page::kBlockAlignment).Enable(E::OtherLayerFloat),
    Row(cmd::CombineSharpestFeatures, Layer, "Combine Sharpest Features").Name("CombSharp")
        .Keeps(Whole<LayerParams>()).Pages(page::kBlendedTransfer).CtrlSelects()
        .Enable(E::TwoLayers),
    // Mask
    Row(cmd::ShowBottomLayerThroughMask, Mask, "Show Bottom Layer Through Mask").Key("Shift+S")
        .Enable(E::BottomThroughMask),
    Row(cmd::CreateMask, Mask, "Create Mask").Key("M").Name("Mask").CtrlSelects()
        .Enable(E::CreateMask),
    Row(cmd::InvertMask, Mask, "Invert (Not)").Key("I").Name("InvMask").CtrlSelects()
        .Enable(E::NeedsFloat),
    Row(cmd::Erode, Mask, "Erode").Key("E").Name("Erode").CtrlSelects().Enable(E::NeedsMask),
    Row(cmd::EdgeToBorder, Mask, "Edge to Border").Name("Border").CtrlSelects()
        .Enable(E::NeedsMask),
    Row(cmd::SmoothMask, Mask, "Smooth Mask").Name("SmoothMask").Keeps(Whole<MaskParams>())
        .Pages(page::kSmoothMask).CtrlSelects().Enable(E::NeedsMask),
    Row(cmd::ClearSetMask, Mask, "Set F2/F3 to Clear/Set Mask").Key("Shift+P").Name("Clr/SetMask")
        .Enable(E::NeedsFloat),
    Row(cmd::MaskByColor, Mask, "Set F2, F3 to Mask by Color").Name("Mask by Color")
        .Keeps(Whole<MaskParams>()).Pages(page::kMaskByColor).Enable(E::NeedsFloat),
    Row(cmd::MaskByEdgeDetection, Mask, "Set F2, F3 to Mask by Edge Detection").Name("Edge")
        .Keeps(Whole<MaskParams>()).Pages(page::kMaskByEdgeDetection).Enable(E::NeedsFloat),
    Row(cmd::FloodFill, Mask, "Set F2, F3 for Flood Fill").Name("FloodFill").Enable(E::NeedsFloat),
    Row(cmd::DrawBarPattern, Mask, "Draw Bar Pattern").Name("Bar").Keeps(Whole<BarPatternParams>())
        .Pages(page::kDrawBarPattern).CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::DrawLine, Mask, "Set F2, F3 to Draw Line").Name("Line").Enable(E::NeedsFloat),
    Row(cmd::DrawEllipse, Mask, "Set F2, F3 to Draw Ellipse").Name("Ellipse").Enable(E::NeedsFloat),
    Row(cmd::ShowMaskedArea, Mask, "Show Masked Area").In("View").Key("Ctrl+S").Name("ShowMask")
        .CtrlSelects().Enable(E::MaskViews),
    Row(cmd::ShowUnmaskedArea, Mask, "Show Unmasked Area").In("View").Key("S").Name("ShowUnmask")
        .CtrlSelects().Enable(E::MaskViews),
    // Paint
    Row(cmd::Paint, Paint, "Paint").Key("P").Enable(E::PaintMode),
    Row(cmd::IncreaseCursorRadius, Paint, "Increase Cursor Radius").Key("Num++")
        .Enable(E::CursorRadius),
    Row(cmd::DecreaseCursorRadius, Paint, "Decrease Cursor Radius").Key("Num+-")
        .Enable(E::CursorRadius),
    Row(cmd::RecordTexture, Paint, "Record Texture").Name("Record Texture")
        .Keeps(Whole<InpaintParams>()).Pages(page::kInputTexture).Enable(E::NeedsFloat),
    Row(cmd::TextureInpainting, Paint, "Set F2 for Texture Inpainting").Name("Paint Texture")
        .Keeps(Whole<InpaintParams>()).Enable(E::NeedsFloat),
    Row(cmd::TschumperleInpainting, Paint, "Set F2 for Tschumperle Inpainting").Name("Tschumperle")
        .Keeps(Whole<InpaintParams>()).Pages(page::kTschumperleInpainting).Enable(E::NeedsFloat),
    Row(cmd::MaskEnlargementForTschumperle, Paint, "Mask Enlargement for Tschumperle")
        .Name("MaskEnlargement").Keeps(Whole<InpaintParams>()).Pages(page::kTschumperleInpainting)
        .CtrlSelects().Enable(E::NeedsFloat),
    // Cond(On)
    Row(cmd::ConditionalOperations, Cond, "Conditional Operations").Key("F12").Name("TogCond")
        .CtrlSelects().Enable(E::Option),
    // Options
    Row(cmd::SoundNotification, Options, "Sound Notification of Process Completion")
        .Enable(E::Option),
    Row(cmd::AwakenSleepingMonitor, Options, "Awaken Sleeping Monitor at Process Completion")
        .Enable(E::Option),
    Row(cmd::PutMonitorToSleep, Options, "Put Monitor to Sleep at Beginning of Selected Processes ")
        .Enable(E::Option),
    Row(cmd::AutomaticPopdownMenus, Options, "Automatic Popdown Menus").Enable(E::Option),
    Row(cmd::FullScreen, Options, "Full Screen").In("View").Key("F5"),
    Row(cmd::SizedToFitScreen, Options, "Sized to Fit Screen").In("View").Key("F6")
        .Enable(E::NeedsBitmap),
    Row(cmd::ViewingNormal, Options, "Viewing Normal").In("View").Key("F7")
        .Enable(E::ViewingNormal),
    Row(cmd::ScrollLockMultipleWindows, Options, "Scroll Lock Multiple Windows").In("View")
        .Enable(E::Frame),
    // AutoQ
    Row(cmd::Properties, AutoQ, "Properties").Key("Q").Enable(E::Frame),
    Row(cmd::AutomaticQueryOfProperties, AutoQ, "Automatic Query of Properties").Key("Ctrl+Q")
        .Enable(E::Option),
    // The frame has its own version, for when no image window is active.
    Row(cmd::SetPropertiesToDefault, AutoQ, "Set Properties to Default").Name("DefProp")
        .CtrlSelects(),
    Row(cmd::SetOtherDefaults, AutoQ, "Set Other Defaults").Name("Defaults").CtrlSelects(),
    // Prog
    Row(cmd::RecordProgram, Prog, "Record Program").Enable(E::RecordProgram),
    Row(cmd::DeleteLastStep, Prog, "Delete Last Step").Key("Shift+Del").Enable(E::DeleteLastStep),
    Row(cmd::RunProgram, Prog, "Run Program").Name("RunProg").Enable(E::RunProgram),
    Row(cmd::LoadProgram, Prog, "Load Program"),
    Row(cmd::SaveProgram, Prog, "Save Program").Enable(E::SaveProgram),
    Row(cmd::F2ProgrammedOperation, Prog, "F2 Programmed Operation").Key("F2")
        .Enable(E::NeedsBitmap),
    Row(cmd::F3ProgrammedOperation, Prog, "F3 Programmed Operation").Key("F3")
        .Enable(E::NeedsFloat),
    Row(cmd::ReopenDialogBox, Prog, "Reopen Dialog Box").Key("F4"),
    Row(cmd::PriorOperation, Prog, "Prior Operation").Key("<").OtherKey(","),
    Row(cmd::NextOperation, Prog, "Next Operation").Key(">").OtherKey("."),
    // &Window: the adapter lists the image windows there.
    // &Help
    Row(cmd::LegalDisclaimer, Help, "Legal Disclaimer").Enable(E::Frame),
    Row(cmd::ZepHomePage, Help, "ZEP Home Page").Enable(E::Frame),
    Row(cmd::OnlineManual, Help, "Online Manual").Enable(E::Frame),
    Row(cmd::CurrentMemoryStatus, Help, "Current Memory Status").In("Diagnostic Tools")
        .Enable(E::Frame),
    Row(cmd::MaximumDibSize, Help, "Maximum Dib Size").In("Diagnostic Tools").Enable(E::Frame),
    Row(cmd::About, Help, "&About ZEP Image Processor").Enable(E::Frame),
    // NoOp: the operation list
    Row(cmd::OperationEntry1, OperationList, " 1. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry2, OperationList, " 2. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry3, OperationList, " 3. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry4, OperationList, " 4. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry5, OperationList, " 5. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry6, OperationList, " 6. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry7, OperationList, " 7. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry8, OperationList, " 8. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry9, OperationList, " 9. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry10, OperationList, "10. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry11, OperationList, "11. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry12, OperationList, "12. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry13, OperationList, "13. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry14, OperationList, "14. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry15, OperationList, "15. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry16, OperationList, "16. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry17, OperationList, "17. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry18, OperationList, "18. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry19, OperationList, "19. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry20, OperationList, "20. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry21, OperationList, "21. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry22, OperationList, "22. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry23, OperationList, "23. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry24, OperationList, "24. NoOp").Enable(E::OperationEntry),
    Row(cmd::OperationEntry25, OperationList, "25. NoOp").Enable(E::OperationEntry),
    Row(cmd::DeleteCheckedOp, OperationList, "Delete Checked Op").Key("Alt+Del"),
    Row(cmd::DeleteAllOps, OperationList, "Delete All Ops").Key("Shift+Alt+Del"),
    // Accelerators without a menu item
    Row(cmd::KeypadChannelX, HiddenKey, "Channel X").Key("Num+1"),
    Row(cmd::KeypadChannelY, HiddenKey, "Channel Y").Key("Num+5"),
    Row(cmd::KeypadChannelZ, HiddenKey, "Channel Z").Key("Num+9"),
    Row(cmd::Nothing, HiddenKey, "Nothing").Key("Space").Enable(E::Frame),
    Row(cmd::CtrlF2, HiddenKey, "Ctrl+F2").Key("Ctrl+F2"),
    Row(cmd::CtrlF3, HiddenKey, "Ctrl+F3").Key("Ctrl+F3"),
    Row(cmd::ShiftF2, HiddenKey, "Shift+F2").Key("Shift+F2"),
    Row(cmd::ShiftF3, HiddenKey, "Shift+F3").Key("Shift+F3"),
    Row(cmd::Home, HiddenKey, "Home").Key("Home"),
    Row(cmd::Enter, HiddenKey, "Enter").Key("Return").OtherKey("Enter").Name("Enter").CtrlSelects(),
    Row(cmd::CtrlLeft, HiddenKey, "Ctrl+Left").Key("Ctrl+Left"),
    Row(cmd::CtrlRight, HiddenKey, "Ctrl+Right").Key("Ctrl+Right"),
    Row(cmd::CtrlUp, HiddenKey, "Ctrl+Up").Key("Ctrl+Up"),
    Row(cmd::CtrlDown, HiddenKey, "Ctrl+Down").Key("Ctrl+Down"),
    Row(cmd::F10, HiddenKey, "F10").Key("F10"),
    Row(cmd::CtrlPrint, HiddenKey, "Print Image").Key("Ctrl+P").Enable(E::NeedsBitmap),
    Row(cmd::NewSequence, HiddenKey, "New Sequence").Key("Ctrl+F9"),
    Row(cmd::SequenceBack, HiddenKey, "Sequence Back").Key("Shift+F9"),
    Row(cmd::SelectRotate90, HiddenKey).Key("Ctrl+R"),
    Row(cmd::RollBottomLeft, HiddenKey).Key("Shift+Left").Name("RollBottomLeft").CtrlSelects()
        .Enable(E::Layer2Float),
    Row(cmd::RollBottomRight, HiddenKey).Key("Shift+Right").Name("RollBottomRight").CtrlSelects()
        .Enable(E::Layer2Float),
    Row(cmd::RollBottomUp, HiddenKey).Key("Shift+Up").Name("RollBottomUp").CtrlSelects()
        .Enable(E::Layer2Float),
    Row(cmd::RollBottomDown, HiddenKey).Key("Shift+Down").Name("RollBottomDown").CtrlSelects()
        .Enable(E::Layer2Float),
    Row(cmd::RollLeft10, HiddenKey).Key("Ctrl+Alt+Left").Enable(E::NeedsFloat),
    Row(cmd::RollRight10, HiddenKey).Key("Ctrl+Alt+Right").Enable(E::NeedsFloat),
    Row(cmd::RollUp10, HiddenKey).Key("Ctrl+Alt+Up").Enable(E::NeedsFloat),
    Row(cmd::RollDown10, HiddenKey).Key("Ctrl+Alt+Down").Enable(E::NeedsFloat),
    Row(cmd::RollBottomLeft10, HiddenKey).Key("Shift+Alt+Left").Enable(E::OtherLayerFloat),
    Row(cmd::RollBottomRight10, HiddenKey).Key("Shift+Alt+Right").Enable(E::OtherLayerFloat),
    Row(cmd::RollBottomUp10, HiddenKey).Key("Shift+Alt+Up").Enable(E::OtherLayerFloat),
    Row(cmd::RollBottomDown10, HiddenKey).Key("Shift+Alt+Down").Enable(E::OtherLayerFloat),
    // Sent by the program itself (focus, command line, replays, the operation list)
    Row(cmd::NoOp, NoItem, "NoOp"),
    Row(cmd::FileInformation, NoItem).Enable(E::NeedsBitmap),
    Row(cmd::FocusCommand, NoItem),
    Row(cmd::DestroyBuffers, NoItem).Name("Destroy Bufs").CtrlSelects(),
    Row(cmd::CommandLineOpen, NoItem),
    Row(cmd::Lab, NoItem).Name("LAB").CtrlSelects().Enable(E::ColourSpace),
    Row(cmd::RollLeft, NoItem).CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::RollRight, NoItem).CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::RollUp, NoItem).CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::RollDown, NoItem).CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::Presharpen, NoItem).Name("Presharpen").Keeps(Whole<ResizeParams>())
        .Pages(page::kPresharpening).CtrlSelects().Enable(E::NeedsFloat),
    Row(cmd::ApplyCurve, NoItem).Name("ApplyCurve").Keeps(Whole<BasicParams>())
        .Pages(page::kApplyCurve).Enable(E::NeedsFloat),
};
// clang-format on
}  // namespace

// Returns the rows in the order kTable lists them: grouped by menu as written, not sorted by id.
// The span refers to the static table itself, so the span and any pointer into it stay valid for
// the whole run.
std::span<const CommandDescriptor> CommandTable() { return kTable; }

// Returns the row whose Id() equals id, or nullptr when no row has it. The first call builds the
// index, and later calls only search it in logarithmic time. If two rows shared an Id(), which one
// is returned would not be fixed, because the sort below does not keep their order.
const CommandDescriptor* CommandDescriptorOf(int id) {
  // Sorted once by id for the binary search.
  static const std::vector<const CommandDescriptor*> byId = [] {
    // Holds pointers rather than copies, so the rows stay where kTable put them and the result
    // points into the table.
    std::vector<const CommandDescriptor*> v;
    // Takes the address of every row in table order, one entry per row.
    for (const CommandDescriptor& d : kTable) v.push_back(&d);
    // Orders the pointers by ascending Id(), the order that lower_bound below relies on. std::sort
    // is not stable, so rows with equal Id() may end up in either order.
    std::sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->Id() < b->Id(); });
    // The vector becomes the function-local static, which C++ initialises exactly once, even when
    // first calls come from several threads at the same time.
    return v;
  }();
  // Finds the first pointer whose Id() is not less than id. The comparator takes the element first
  // and the int second, as lower_bound calls it. For example, if rows have Ids 4009 and 4118 and
  // id is 4010, the search stops at the 4118 row.
  const auto it = std::lower_bound(byId.begin(), byId.end(), id,
                                   [](const CommandDescriptor* d, int v) { return d->Id() < v; });
  // Reaching the end means every Id() is smaller than id. Otherwise the row found may have a
  // larger Id(), so only an exact match is returned. In the 4010 example the row found holds 4118,
  // the test fails, and the result is nullptr.
  return it != byId.end() && (*it)->Id() == id ? *it : nullptr;
}

namespace {
// Pairs a command's identifier, spelled as in its menu's list, with its number. kNames holds one
// of these for each listed command.
struct NamedId {
  // Points at a string literal made by the # operator, so it lives for the whole run and callers
  // may keep it.
  const char* name;
  // The number written beside the name in the list.
  int id;
};
// Stringises the name, so X(XinLi, 4005) becomes {"XinLi", 4005}. The trailing comma lets entries
// from many lists follow one another inside the array's braces.
#define ZEP_COMMAND_NAME(name, number) {#name, number},
// ZEP_COMMAND_MENUS calls this with each menu and its list macro. The menu is ignored here, and
// the list is expanded through ZEP_COMMAND_NAME, giving one entry per pair.
#define ZEP_MENU_NAMES(menu, list) list(ZEP_COMMAND_NAME)
// Concatenates every menu's entries in the order ZEP_COMMAND_MENUS lists the menus. The assertion
// after the menu checks compares its length with kTable's, so adding a row without listing its id,
// or the reverse, stops the build.
constexpr NamedId kNames[] = {ZEP_COMMAND_MENUS(ZEP_MENU_NAMES)};
#undef ZEP_MENU_NAMES
#undef ZEP_COMMAND_NAME

// A command's id is written in the header of its row's menu (params/commandids/), so that a
// new command rebuilds only the code naming commands of that menu: the build stops when an
// id of a menu's list has no row, or its row sits in another menu.
constexpr bool RowsInMenu(Menu menu, std::initializer_list<CommandId> ids) {
  // Runs at compile time inside the static_assert below, so a bad id stops the build instead of
  // the program. The cost is one linear scan of kTable for each listed id.
  for (CommandId id : ids) {
    // Finds the first row whose id field equals this id, capturing id by value. A later row with
    // the same id is never looked at.
    const auto row = std::find_if(std::begin(kTable), std::end(kTable),
                                  [id](const CommandDescriptor& d) { return d.id == id; });
    // Either no row carries the id, or its first row names another menu. Both cases make the
    // menu's assertion fail with the message below.
    if (row == std::end(kTable) || row->menu != menu) return false;
  }
  // Every id had a row in the given menu. An empty list also ends here and returns true.
  return true;
}
// Turns a pair into cmd::name followed by a comma, so a whole list becomes the contents of a
// braced initialiser list of CommandId.
#define ZEP_LISTED_ID(name, number) cmd::name,
// Emits one static_assert per menu. Menu::menu needs the menu's token to be a Menu enumerator, and
// #menu puts that token into the message through string-literal concatenation.
#define ZEP_MENU_ROWS(menu, list)                              \
  static_assert(RowsInMenu(Menu::menu, {list(ZEP_LISTED_ID)}), \
                "an id of params/commandids/ lists a command whose row is not in menu " #menu);
// Expands the check once for every menu that ZEP_COMMAND_MENUS names, each against its own list.
ZEP_COMMAND_MENUS(ZEP_MENU_ROWS)
#undef ZEP_MENU_ROWS
#undef ZEP_LISTED_ID
static_assert(std::size(kNames) == std::size(kTable), "a row whose id is in no menu's list");
}  // namespace

// Maps a number back to the identifier its list gives it, by a linear scan of kNames that returns
// the first match. For example, an entry made from X(XinLi, 4005) answers 4005 with "XinLi". An
// unknown number gives nullptr, which the caller must check before using the result as a string.
const char* CommandIdName(int id) {
  // Scans in kNames order, which follows ZEP_COMMAND_MENUS, so if two entries shared a number, the
  // earlier menu's name would be returned.
  for (const NamedId& n : kNames) {
    // Returns the literal stored in the entry, not a copy.
    if (n.id == id) return n.name;
  }
  // No entry carries this number.
  return nullptr;
}

// The reverse lookup: the name must match an identifier from the lists exactly, including case.
// "XinLi" gives 4005, while "xinli", or a row's Name() text such as "Old DDL" instead of
// "OldDataDependentLanczos", gives 0.
int CommandIdOfName(std::string_view name) {
  for (const NamedId& n : kNames) {
    // Compares the string_view with the literal's characters, not with pointers, so the caller's
    // text need not be null-terminated or point into kNames.
    if (name == n.name) return n.id;
  }
  // Returned for any name that is in no list, including an empty one.
  return 0;
}
