// The command table of the image window: every command with its handler and its update
// handler. The update handler decides whether a command runs at all, from whatever route
// it comes, so its conditions are the command's preconditions. The rows and their update
// handlers come from the program's command table (params/commands.h); operations that are
// not built yet have no handler, and their menu items stay greyed.
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "app/imageview.h"
#include "image/colorspace.h"
#include "params/blocks/file.h"
#include "params/commandids/autoquery.h"
#include "params/commandids/basic.h"
#include "params/commandids/colorspace.h"
#include "params/commandids/conditional.h"
#include "params/commandids/file.h"
#include "params/commandids/internal.h"
#include "params/commandids/keys.h"
#include "params/commandids/layer.h"
#include "params/commandids/mask.h"
#include "params/commandids/operationlist.h"
#include "params/commandids/options.h"
#include "params/commandids/paint.h"
#include "params/commandids/program.h"
#include "params/commandids/queue.h"
#include "params/commandids/resize.h"
#include "params/commands.h"
#include "params/recordoptions.h"
#include "platform/format.h"

namespace {
using V = CImageView;
using Update = void (CImageView::*)(CommandState&, int);
using Handler = void (CImageView::*)(int);

// The update handler of each enable rule of the command table.
Update UpdateOf(EnableRule rule) {
  // Always and Frame get no update handler, so Table stores a null update for an Always command.
  // Frame rows never reach this, because Table skips them. Each other rule maps to exactly one
  // member of the view.
  switch (rule) {
    case EnableRule::Always:
    case EnableRule::Frame:
      return nullptr;
    case EnableRule::NeedsFloat:
      return &V::OnUpdateNeedsFloat;
    case EnableRule::NeedsBitmap:
      return &V::OnUpdateNeedsBitmap;
    case EnableRule::ColourSpace:
      return &V::OnUpdateColourSpace;
    case EnableRule::Channel:
      return &V::OnUpdateChannel;
    case EnableRule::QueueEntry:
      return &V::OnUpdateQueueEntry;
    case EnableRule::ViewingNormal:
      return &V::OnUpdateViewingNormal;
    case EnableRule::SecondLayer:
      return &V::OnUpdateSecondLayer;
    case EnableRule::Animate:
      return &V::OnUpdateAnimate;
    case EnableRule::CreateMask:
      return &V::OnUpdateCreateMask;
    case EnableRule::FilePresent:
      return &V::OnUpdateFilePresent;
    case EnableRule::MaskViews:
      return &V::OnUpdateMaskViews;
    case EnableRule::NeedsMask:
      return &V::OnUpdateNeedsMask;
    case EnableRule::LayerMasks:
      return &V::OnUpdateLayerMasks;
    case EnableRule::CropBothLayers:
      return &V::OnUpdateCropBothLayers;
    case EnableRule::TwoLayers:
      return &V::OnUpdateTwoLayers;
    case EnableRule::BottomThroughMask:
      return &V::OnUpdateBottomThroughMask;
    case EnableRule::CombinedDifference:
      return &V::OnUpdateCombinedDifference;
    case EnableRule::ToggleNormalView:
      return &V::OnUpdateToggleNormalView;
    case EnableRule::Layer2Float:
      return &V::OnUpdateLayer2Float;
    case EnableRule::OtherFloat:
      return &V::OnUpdateOtherFloat;
    case EnableRule::OtherLayerFloat:
      return &V::OnUpdateOtherLayerFloat;
    case EnableRule::RecordProgram:
      return &V::OnUpdateRecordProgram;
    case EnableRule::DestroyFloat:
      return &V::OnUpdateDestroyFloat;
    case EnableRule::CreateFloat:
      return &V::OnUpdateCreateFloat;
    case EnableRule::NoFloatOnRead:
      return &V::OnUpdateNoFloatOnRead;
    case EnableRule::CustomCurve:
      return &V::OnUpdateCustomCurve;
    case EnableRule::Option:
      return &V::OnUpdateOption;
    case EnableRule::OperationEntry:
      return &V::OnUpdateOperationEntry;
    case EnableRule::DeleteLastStep:
      return &V::OnUpdateDeleteLastStep;
    case EnableRule::RunProgram:
      return &V::OnUpdateRunProgram;
    case EnableRule::SaveProgram:
      return &V::OnUpdateSaveProgram;
    case EnableRule::PaintMode:
      return &V::OnUpdatePaintMode;
    case EnableRule::CursorRadius:
      return &V::OnUpdateCursorRadius;
  }
  // Reached only for a value that none of the cases names. Such a command gets a null update, the
  // same as an Always command.
  return nullptr;
}

// One command paired with the view member that runs it. A binding only fills the handler of a row
// that Table has already made from the command table; it never adds a row.
struct Binding {
  CommandId id;
  Handler handler;
};

// The handlers that live in this library; src/fileio and src/ops bind theirs through
// RegisterCommands.
const Binding kBindings[] = {
    {cmd::DestroyBuffers, &V::OnDestroyFloatingPointBuffers},
    {cmd::DestroyFloatingPointBuffers, &V::OnDestroyFloatingPointBuffers},
    {cmd::CreateFloatingPointBuffer, &V::OnCreateFloatingPointBuffer},
    {cmd::ReopenDialogBox, &V::OnReopenDialogBox},
    {cmd::FocusCommand, &V::OnFocusCommand},
    {cmd::SoundNotification, &V::OnSoundNotification},
    {cmd::AwakenSleepingMonitor, &V::OnMonitorOption},
    {cmd::PutMonitorToSleep, &V::OnMonitorOption},
    {cmd::AutomaticQueryOfProperties, &V::OnAutomaticQuery},
    {cmd::AutomaticPopdownMenus, &V::OnAutomaticPopdown},
    {cmd::KeypadChannelX, &V::OnKeypadChannel},
    {cmd::KeypadChannelY, &V::OnKeypadChannel},
    {cmd::KeypadChannelZ, &V::OnKeypadChannel},
    {cmd::FullScreen, &V::OnFullScreen},
    {cmd::SizedToFitScreen, &V::OnSizedToFit},
    {cmd::ViewingNormal, &V::OnViewingNormal},
    {cmd::ShowCombined, &V::OnShowCombined},
    {cmd::ShowDifference, &V::OnShowDifference},
    {cmd::ShowBottomLayerThroughMask, &V::OnShowBottomThroughMask},
    {cmd::Histogram, &V::OnHistogram},
    {cmd::PrintImage, &V::OnPrintImage},
    {cmd::CtrlPrint, &V::OnCtrlPrint},
    {cmd::ConditionalOperations, &V::OnConditionalOperations},
    {cmd::F2ProgrammedOperation, &V::OnF2ProgrammedOperation},
    {cmd::F3ProgrammedOperation, &V::OnF3ProgrammedOperation},
    {cmd::ShiftF2, &V::OnVariantF2F3},
    {cmd::CtrlF2, &V::OnVariantF2F3},
    {cmd::ShiftF3, &V::OnVariantF2F3},
    {cmd::CtrlF3, &V::OnVariantF2F3},
    {cmd::NextOperation, &V::OnNextOperation},
    {cmd::PriorOperation, &V::OnPriorOperation},
    {cmd::DeleteCheckedOp, &V::OnDeleteCheckedOp},
    {cmd::DeleteAllOps, &V::OnDeleteAllOps},
    {cmd::SetPropertiesToDefault, &V::OnSetPropertiesToDefault},
    {cmd::SetOtherDefaults, &V::OnSetOtherDefaults},
    {cmd::RecordProgram, &V::OnRecordProgram},
    {cmd::DeleteLastStep, &V::OnDeleteLastStep},
    {cmd::RunProgram, &V::OnRunProgram},
    {cmd::SaveProgram, &V::OnSaveProgram},
    {cmd::LoadProgram, &V::OnLoadProgram},
    // Keys that only serve input, and the brush.
    {cmd::Home, &V::OnHomeKey},
    {cmd::Enter, &V::OnEnterKey},
    {cmd::CtrlLeft, &V::OnCtrlArrow},
    {cmd::CtrlRight, &V::OnCtrlArrow},
    {cmd::CtrlUp, &V::OnCtrlArrow},
    {cmd::CtrlDown, &V::OnCtrlArrow},
    {cmd::F10, &V::OnF10},
    {cmd::Paint, &V::OnPaintMode},
    {cmd::IncreaseCursorRadius, &V::OnCursorRadius},
    {cmd::DecreaseCursorRadius, &V::OnCursorRadius},
};

// A row for every command of the window (the frame's are not its): the update handler of
// its enable rule, and a handler where one is built.
std::unordered_map<int, CommandEntry>& Table() {
  // The table is built once, on the first call, by a function-local static. The order of the three
  // passes matters. The rows come first, then the bindings, then the operation entries, so a later
  // pass overwrites an earlier handler. If the initialiser throws, the language retries it on the
  // next call.
  static std::unordered_map<int, CommandEntry> table = [] {
    std::unordered_map<int, CommandEntry> m;
    for (const CommandDescriptor& d : CommandTable()) {
      if (d.enable == EnableRule::Frame) continue;
      const Update update = UpdateOf(d.enable);
      // emplace keeps the first descriptor when two of them share an id; a later duplicate is
      // dropped silently.
      m.emplace(d.Id(), CommandEntry{d.id, nullptr, update ? UpdateHandler(update) : nullptr});
    }
    // at throws std::out_of_range for a binding whose id has no row, for example a Frame command.
    // Such a binding makes every first use of the table fail.
    for (const Binding& b : kBindings) m.at(static_cast<int>(b.id)).handler = b.handler;
    for (const CommandDescriptor& d : CommandTable()) {
      // This runs after the bindings, so every OperationEntry command ends up on OnOperationEntry,
      // whatever kBindings gives it.
      if (d.enable == EnableRule::OperationEntry) m.at(d.Id()).handler = &V::OnOperationEntry;
    }
    return m;
  }();
  // There is one shared table, so rows that RegisterCommands adds or changes are what FindCommand,
  // QueryMenuItem and CommandIds see afterwards.
  return table;
}

// Rows are in the order that ChannelNames returns them. The last row gives empty names for any
// code it does not recognise.
const char* const kChannelNames[][3] = {{"Red", "Green", "Blue"},
                                        {"Hue", "Saturation", "Value"},
                                        {"Hue", "Saturation", "Intensity"},
                                        {"Cyan", "Magenta", "Yellow"},
                                        {"Luminance", "A", "B"},
                                        {"Luminance", "Chroma b", "Chroma r"},
                                        {"Luminance", "Chroma U", "Chroma V"},
                                        {"", "", ""}};

// The low four bits are cleared, so only the colour-space bit is left to switch on. For example,
// 0x17 becomes 0x10, which gives Red, Green and Blue. A code with no space bit, or with two, falls
// to the empty row. Several space bits share one row of names, for example 0x1000 and 0x4000.
const char* const* ChannelNames(uint32_t code) {
  switch (code & ~0xFu) {
    case 0x10:
    case 0x40000:
    case 0x100000:
      return kChannelNames[0];
    case 0x200:
      return kChannelNames[1];
    case 0x800:
      return kChannelNames[2];
    case 0x1000:
    case 0x4000:
      return kChannelNames[3];
    case 0x8000:
      return kChannelNames[4];
    case 0x20000:
    case 0x200000:
    case 0x400000:
      return kChannelNames[5];
    case 0x800000:
      return kChannelNames[6];
    default:
      return kChannelNames[7];
  }
}

// Compares only the dimensions. It says nothing about channels or data, and two empty buffers of
// equal size pass. That is why callers require a float first.
bool EqualFloatSizes(const fpbuffer& a, const fpbuffer& b) {
  return a.width == b.width && a.height == b.height;
}
}  // namespace

// A command over both layers at once: the current layer's float picture, and the other
// layer's of the same size.
void V::RequireTwoLayersOfOneSize(CommandState& s) {
  // The current layer's float is checked first. The refusal reason for the size test then depends
  // on the other layer. With the other layer empty the reason is kNoOtherFloat; with data of
  // another size it is kLayerSizesDiffer.
  s.Require(HasFloat(), why_not::kNoFloat);
  s.Require(EqualFloatSizes(layers[0], layers[1]),
            otherLayer().n > 0 ? why_not::kLayerSizesDiffer : why_not::kNoOtherFloat);
}

// Returns null for an id with no row, including every Frame command. The pointer is into an
// unordered_map node, which stays valid across later insertions, but RegisterCommands may change
// its fields.
const CommandEntry* CImageView::FindCommand(int id) {
  const auto& table = Table();
  const auto it = table.find(id);
  return it == table.end() ? nullptr : &it->second;
}

// A new id is added whole. For an existing id, handler and restore are replaced even when empty,
// so a row can take a command's handler away. The update is replaced only when the row gives one,
// so the table's enable rule survives. When rows repeat an id, the last handler wins.
void CImageView::RegisterCommands(std::span<const CommandEntry> rows) {
  auto& table = Table();
  for (const CommandEntry& row : rows) {
    const auto [it, added] = table.emplace(static_cast<int>(row.id), row);
    if (added) continue;
    it->second.handler = row.handler;  // an empty handler takes the command's away
    it->second.restore = row.restore;  // what it keeps goes with the handler
    if (row.update) it->second.update = row.update;
  }
}

// Whatever the update handler says, an item with no row or no handler is disabled. This is how
// commands with no built handler stay greyed.
CommandState CImageView::QueryMenuItem(int id) {
  CommandState state = QueryCommand(id);
  const CommandEntry* entry = FindCommand(id);
  if (!entry || !entry->handler) state.enabled = false;
  return state;
}

// Sorted because unordered_map iteration order is unspecified; the sort makes the list the same on
// every call.
std::vector<int> CImageView::CommandIds() {
  std::vector<int> ids;
  for (const auto& [id, entry] : Table()) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

void V::OnUpdateAlways(CommandState&, int) {}
void V::OnUpdateNeedsFloat(CommandState& s, int) { s.Require(HasFloat(), why_not::kNoFloat); }
void V::OnUpdateNeedsBitmap(CommandState& s, int) { s.Require(HasBitmap(), why_not::kNoPicture); }

// The map is keyed by command id. at throws for any id that is not among these twelve, so only
// these commands can carry the ColourSpace rule. The item is ticked when the current layer's code
// has that bit; there is no Require, so it stays enabled without a float.
void V::OnUpdateColourSpace(CommandState& s, int id) {
  static const std::unordered_map<int, uint32_t> bits = {{int(cmd::Rgb), 0x10},
                                                         {int(cmd::Cmy), 0x1000},
                                                         {int(cmd::YCbCr), 0x20000},
                                                         {int(cmd::YCbCr2), 0x400000},
                                                         {int(cmd::Yuv), 0x800000},
                                                         {int(cmd::Hsv), 0x200},
                                                         {int(cmd::Hsi), 0x800},
                                                         {int(cmd::LogCmy), 0x4000},
                                                         {int(cmd::LogRgb), 0x40000},
                                                         {int(cmd::Lab), 0x8000},
                                                         {int(cmd::YCbCrGammaX), 0x200000},
                                                         {int(cmd::RgbGammaX), 0x100000}};
  s.Check((currentLayer().code & bits.at(id)) != 0);
}

// The channel index, 0 to 2, is the id's distance from cmd::XChannel, and kFormats is indexed by
// it. The tick reads that low bit of the code. For example, with code 0x15, Y gives (0x15 >> 1) &
// 1 = 0, so it is unticked, and Z gives 1, so it is ticked.
void V::OnUpdateChannel(CommandState& s, int id) {
  const int channel = id - int(cmd::XChannel);  // 0, 1, 2: X, Y, Z
  s.Require(HasFloat(), why_not::kNoFloat);
  s.Check((currentLayer().code >> channel) & 1u);
  static const char* const kFormats[3] = {"%sX = %s\tNumPad 1", "%sY = %s\tNumPad 5",
                                          "%sZ = %s\tNumPad 9"};
  // "Channel " fills the first %s. For example, code 0x17 and channel 1 give "Channel Y =
  // Green\tNumPad 5".
  s.text = Format(kFormats[channel], "Channel ", ChannelNames(currentLayer().code)[channel]);
}

// The entry index is the distance from cmd::PointColor1 and indexes both queue arrays. Only the
// entry equal to queueIndex is ticked. The caption is 1-based: entry 0 at point (3, 4) reads
// "Queue(1) = (3, 4)(…)" with each component at two decimals.
void V::OnUpdateQueueEntry(CommandState& s, int id) {
  const int entry = id - int(cmd::PointColor1);
  s.Require(HasFloat(), why_not::kNoFloat);
  s.Check(entry == queueIndex);
  const Point& p = queuePoints[size_t(entry)];
  const auto& c = queueColours[size_t(entry)];
  if (currentLayer().channels == 3) {
    s.text =
        Format("Queue(%d) = (%d, %d)(%.2f, %.2f, %.2f)", entry + 1, p.x, p.y, c[0], c[1], c[2]);
  } else if (currentLayer().channels == 4) {
    s.text = Format("Queue(%d) = (%d, %d)(%.2f, %.2f, %.2f, %.2f)", entry + 1, p.x, p.y, c[0], c[1],
                    c[2], c[3]);
  } else {
    s.text.assign(
        1, ' ');  // an empty caption, not the menu's own (assign: GCC 12 warns falsely on = " ")
  }
}

// The & 3 keeps any channelView inside the four captions. For example, channelView 5 shows
// "Red->Green\tF7".
void V::OnUpdateViewingNormal(CommandState& s, int) {
  static const char* const kTexts[4] = {"Normal->Red\tF7", "Red->Green\tF7", "Green->Blue\tF7",
                                        "Blue->Normal\tF7"};
  s.Require(HasFloat(), why_not::kNoFloat);
  s.text = kTexts[channelView & 3];
}

// Enabled when there is any picture, and ticked while a second layer exists.
void V::OnUpdateSecondLayer(CommandState& s, int) {
  s.Require(HasBitmap(), why_not::kNoPicture);
  s.Check(Layer2Exists());
}

// The only condition is a loaded sequence; the layers and picture are not consulted.
void V::OnUpdateAnimate(CommandState& s, int) {
  s.Require(!sequence.empty(), "No sequence has been loaded in this window");
}

// Needs the current layer's float, and is ticked while a mask exists.
void V::OnUpdateCreateMask(CommandState& s, int) {
  s.Require(HasFloat(), why_not::kNoFloat);
  s.Check(HasMask());
}

void V::OnUpdateFilePresent(CommandState& s, int) {
  s.Require(filePresent, "The picture is not one read from a file");
}

// One rule serves both mask views. ShowMaskedArea follows showMaskedArea, and every other id on
// this rule follows showUnmaskedArea.
void V::OnUpdateMaskViews(CommandState& s, int id) {
  s.Require(HasMask(), why_not::kNoMask);
  s.Check(id == cmd::ShowMaskedArea ? showMaskedArea : showUnmaskedArea);
}

void V::OnUpdateNeedsMask(CommandState& s, int) { s.Require(HasMask(), why_not::kNoMask); }

// Reads both layers directly, whichever one is current. Layer 1 needs a mask. The reason for a
// size mismatch depends on whether layer 2 has a mask at all.
void V::OnUpdateLayerMasks(CommandState& s, int) {
  const bitmask& a = layers[0].mask;
  const bitmask& b = layers[1].mask;
  s.Require(a.present(), "Layer 1 has no mask");
  s.Require(a.width == b.width && a.height == b.height,
            b.present() ? "The masks of the two layers differ in size" : "Layer 2 has no mask");
}

void V::OnUpdateCropBothLayers(CommandState& s, int) {
  RequireTwoLayersOfOneSize(s);
  s.Check(cropBothLayers);
}

void V::OnUpdateTwoLayers(CommandState& s, int) { RequireTwoLayersOfOneSize(s); }

// Unlike RequireTwoLayersOfOneSize, this needs a mask rather than a float. A size mismatch always
// reports kLayerSizesDiffer.
void V::OnUpdateBottomThroughMask(CommandState& s, int) {
  s.Require(HasMask(), why_not::kNoMask);
  s.Require(EqualFloatSizes(layers[0], layers[1]), why_not::kLayerSizesDiffer);
  s.Check(showBottomThroughMask);
}

// Needs a float in layer 2 itself, not merely in the other layer. ShowCombined follows
// showCombined, and any other id follows showDifference.
void V::OnUpdateCombinedDifference(CommandState& s, int id) {
  s.Require(layers[1].n > 0, why_not::kNoLayer2Float);
  s.Check(id == cmd::ShowCombined ? showCombined : showDifference);
}

void V::OnUpdateToggleNormalView(CommandState& s, int) {
  s.Require(HasFloat(), why_not::kNoFloat);
  s.Check(!normalView);
}

// This is always layer 2; OnUpdateOtherLayerFloat looks at whichever layer is not current.
void V::OnUpdateLayer2Float(CommandState& s, int) {
  s.Require(layers[1].n > 0, why_not::kNoLayer2Float);
}
// Both layers must hold floats, the current layer and the other one.
void V::OnUpdateOtherFloat(CommandState& s, int) {
  s.Require(HasFloat(), why_not::kNoFloat);
  s.Require(otherLayer().n > 0, why_not::kNoOtherFloat);
}
void V::OnUpdateOtherLayerFloat(CommandState& s, int) {
  s.Require(otherLayer().n > 0, why_not::kNoOtherFloat);
}

// Needs the current float, and is ticked while the Recording flag is set.
void V::OnUpdateRecordProgram(CommandState& s, int) {
  s.Require(HasFloat(), why_not::kNoFloat);
  s.Check(Flags().Recording);
}

void V::OnUpdateDestroyFloat(CommandState& s, int) {
  // A buffer in either layer is enough, not just in the current one.
  const bool any = layers[0].n > 0 || layers[1].n > 0;
  s.Require(any, "Neither layer has a floating point buffer");
  s.Check(!any);
}

void V::OnUpdateCreateFloat(CommandState& s, int) {
  // Needs a picture, and refuses when the current layer already has a float.
  s.Require(HasBitmap(), why_not::kNoPicture);
  s.Require(!HasFloat(), "The current layer has a floating point buffer already");
  s.Check(HasFloat());
}

// A tick only, read from the live FileParams block; it is never disabled.
void V::OnUpdateNoFloatOnRead(CommandState& s, int) {
  s.Check(LiveBlock<FileParams>().noFloatBuffersOnRead != 0);
}

// Ticked while the curve editor is open.
void V::OnUpdateCustomCurve(CommandState& s, int) { s.Check(curveEditor.open()); }

// One rule covers six option commands, and each tick mirrors its field of the live options. Any
// other id on this rule leaves the state as the query made it.
void V::OnUpdateOption(CommandState& s, int id) {
  const RecordOptions& st = LiveOptions();
  switch (id) {
    case int(cmd::AutomaticQueryOfProperties):
      s.Check(st.autoQuery);
      break;
    case int(cmd::AutomaticPopdownMenus):
      s.Check(st.autoMenu);
      break;
    case int(cmd::ConditionalOperations):
      s.Check(st.conditional);
      break;
    case int(cmd::SoundNotification):
      s.Check(st.soundOnCompletion);
      break;
    case int(cmd::AwakenSleepingMonitor):
      s.Check(st.monitorWakeAtCompletion);
      break;
    case int(cmd::PutMonitorToSleep):
      s.Check(st.monitorSleepAtStart);
      break;
    default:
      break;
  }
}
