// The binding table of layer matching (Layer menu) and the brightness/contrast templates
// (Stacking menu). Rows without an update handler keep their descriptors' enable rules.
#include "app/imageview.h"
#include "ops/stacking/align.h"
#include "ops/stacking/handlers.h"
#include "ops/stacking/sharpest.h"
#include "ops/stacking/stack.h"
#include "ops/stacking/stacking.h"
#include "ops/stacking/tonemap.h"
#include "params/blocks/file.h"
#include "params/commandids/layer.h"
#include "params/commandids/stack.h"

namespace ops::stacking {
namespace {
constexpr char kNoAlignmentTemplate[] = "No alignment template in this window";

void OnUpdateAlignmentTemplate(CImageView& v, CommandState& s, int) {
  s.Require(HasAlignmentTemplate(v), kNoAlignmentTemplate);
}

// The alignments run in the template's window; F2 and F3 reach them in any window, where
// they say that there is no template rather than being dropped without a word.
void OnUpdateAlignmentRun(CImageView& v, CommandState& s, int) {
  const CommandFlags& f = Flags();
  s.Require(HasAlignmentTemplate(v) || f.F2Active || f.F3Active, kNoAlignmentTemplate);
}

void OnUpdateBrightnessTemplate(CImageView& v, CommandState& s, int) {
  s.Require(HasBrightnessTemplate(v), "No brightness/contrast template in this window");
}

// Block alignment of the layers wants the other layer's float image at this one's size.
void OnUpdateBlockAlignLayers(CImageView& v, CommandState& s, int) {
  const fpbuffer& other = v.otherLayer();
  s.Require(other.n > 0, why_not::kNoOtherFloat);
  s.Require(other.width == v.currentLayer().width && other.height == v.currentLayer().height,
            why_not::kLayerSizesDiffer);
}

// Stacking reads its files into float images, which the file option may forbid.
void OnUpdateStacking(CImageView&, CommandState& s, int) {
  s.Require(!LiveBlock<FileParams>().noFloatBuffersOnRead,
            "\"No Floating Point Buffers On Read\" is on");
}
}  // namespace

void Bind() {
  static const CommandEntry rows[] = {
      // Matching the top layer to the bottom one (matching.cpp)
      {cmd::LsMatch2, OnLsMatch2, nullptr},
      {cmd::LsMatch1, OnLsMatch1, nullptr},
      {cmd::LadMatch1, OnLadMatch1, nullptr},
      {cmd::WaveletMatch, OnWaveletMatch, nullptr},
      {cmd::MatchLevels, OnMatchLevels, nullptr},
      // Brightness/contrast templates (templates.cpp)
      {cmd::CreateBrightnessContrastTemplate, OnCreateBrightnessContrastTemplate, nullptr},
      {cmd::DestroyBrightnessContrastTemplate, OnDestroyBrightnessContrastTemplate,
       OnUpdateBrightnessTemplate},
      {cmd::Adjustment, OnAdjustment, OnUpdateBrightnessTemplate},
      // Alignment (align.cpp)
      {cmd::CreateAlignmentTemplate, OnCreateAlignmentTemplate, nullptr},
      {cmd::DestroyAlignmentTemplate, OnDestroyAlignmentTemplate, OnUpdateAlignmentTemplate},
      {cmd::FastTranslational, OnFastTranslational, OnUpdateAlignmentRun},
      {cmd::BlockAlign, OnBlockAlign, OnUpdateAlignmentRun},
      {cmd::BlockAlignLayers, OnBlockAlignLayers, OnUpdateBlockAlignLayers},
      // Two-point alignment (align2pt.cpp)
      {cmd::Align2Pt, OnAlign2Pt, OnUpdateAlignmentRun},
      // Tone maps (tonemap.cpp)
      {cmd::ToneMap1, OnToneMap1, nullptr},
      {cmd::ToneMap2, OnToneMap2, nullptr},
      // Combining the sharpest features (sharpest.cpp)
      {cmd::CombineSharpestFeatures, OnCombineSharpestFeatures, nullptr},
      // Stacking a series of files (stack.cpp)
      {cmd::Stacking, OnStacking, OnUpdateStacking},
  };
  CImageView::RegisterCommands(rows);
}
}  // namespace ops::stacking
