// Brightness/contrast templates: recorded from the current layer, imposed under F2/F3 on
// the images that follow.
#include "app/imageview.h"
#include "image/opscope.h"
#include "numeric/stacking/bctemplate.h"
#include "ops/stacking/align.h"
#include "ops/stacking/handlers.h"
#include "ops/stacking/stacking.h"
#include "params/blocks/stack.h"
#include "params/dialog2.h"
#include "params/pageids/stack.h"

using ops::stacking::BrightnessTemplate;
using ops::stacking::HasBrightnessTemplate;

bool ops::stacking::HasBrightnessTemplate(const CImageView& v) {
  const BrightnessTemplate* t = v.FindFamilyState<BrightnessTemplate>();
  return t && t->levels[0].n > 0;
}

void OnCreateBrightnessContrastTemplate(CImageView& v, int) {
  if (Dialog2(LiveSettings()).RunPage(page::kContrastBrightness, 1, 0) != DialogResult::Ok) return;
  const bool existed = HasBrightnessTemplate(v);
  const int requested = LiveBlock<StackParams>().contrastTemplateLevels;
  // Made aside and taken whole, so a template that cannot be made leaves the old one; the
  // image itself is only read. Like every timer here, it leaves the monitor alone.
  const bool completed = v.RunOnFloat(
      [&](fpbuffer& image) {
        std::array<matrix, 3> levels;
        std::array<float, 3> mean{}, rms{};
        for (size_t c = 0; c < 3; ++c) {
          bctemplate(image.plane[c], levels[c], mean[c], rms[c], requested);
        }
        BrightnessTemplate& t = v.FamilyState<BrightnessTemplate>();
        t.levels.swap(levels);
        t.mean = mean;
        t.rms = rms;
      },
      false, true);
  if (completed && !existed) v.PopdownMenu(8);
}

void OnDestroyBrightnessContrastTemplate(CImageView& v, int id) {
  ops::stacking::DestroyTemplateCommand(v, id, [&v] {
    for (matrix& levels : v.FamilyState<BrightnessTemplate>().levels) levels = matrix();
  });
}

void OnAdjustment(CImageView& v, int id) {
  CommandFlags& f = Flags();
  if (!f.F2Active && !f.F3Active) {
    v.SelectOperation(id, true);
    return;
  }
  if (!v.HasFloat() || !HasBrightnessTemplate(v)) return;
  const BrightnessTemplate& t = v.FamilyState<BrightnessTemplate>();
  v.RunOnFloat(
      [&t](fpbuffer& image) {
        const OperationScope scope(image, nullptr, LiveConditional(),
                                   {ScopeChannels::ByCond, false});
        for (int c = 0; c < 3; ++c) {
          if (!scope.processes(c)) continue;
          bcadjust(image.plane[c], t.levels[size_t(c)], t.mean[size_t(c)], t.rms[size_t(c)]);
        }
      },
      false);
}
