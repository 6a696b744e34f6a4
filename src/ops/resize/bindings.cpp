// The Resize menu's binding table. Rows without an update handler keep their descriptors'
// enable rules.
#include "app/imageview.h"
#include "ops/resize/enlarge.h"
#include "ops/resize/resize.h"
#include "ops/resize/seamcarve.h"
#include "params/commandids.h"

namespace ops::resize {
namespace {
// The marks are painted in RGB.
void OnUpdateSeamRegions(CImageView& v, CommandState& s, int) {
  s.Enable(v.HasFloat() && (v.currentLayer().code & ~0xFu) == 0x10);
}
}  // namespace

void Bind() {
  using Id = CommandId;
  static const CommandEntry rows[] = {
      // Resampling and the stair interpolation (commands.cpp)
      {Id::BoxNearestNeighbor, OnBoxNearestNeighbor, nullptr},
      {Id::Bilinear, OnBilinear, nullptr},
      {Id::Bicubic, OnBicubic, nullptr},
      {Id::Lanczos, OnLanczos, nullptr},
      {Id::Triangulation, OnTriangulation, nullptr},
      {Id::StairInterpolation, OnStairInterpolation, nullptr},
      // Seam carving (seamcommands.cpp)
      {Id::DrawAvoidanceRemovalRegions, OnDrawSeamRegions, OnUpdateSeamRegions},
      {Id::SeamCarving, OnSeamCarving, nullptr},
      // Presharpening (presharpen.cpp)
      {Id::Presharpen, OnPresharpen, nullptr},
  };
  CImageView::RegisterCommands(rows);
  // The enlargements run from their table (enlarge.cpp).
  for (const EnlargeCommand& c : EnlargeCommands()) {
    const CommandEntry row[] = {{c.id, OnEnlarge, nullptr}};
    CImageView::RegisterCommands(row);
  }
}
}  // namespace ops::resize
