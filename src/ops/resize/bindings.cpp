// The Resize menu's binding table. Rows without an update handler keep their descriptors'
// enable rules.
#include "app/imageview.h"
#include "ops/resize/enlarge.h"
#include "ops/resize/handlers.h"
#include "ops/resize/resize.h"
#include "ops/resize/seamcarve.h"
#include "params/commandids/internal.h"
#include "params/commandids/resize.h"

namespace ops::resize {
namespace {
// The marks are painted in RGB.
void OnUpdateSeamRegions(CImageView& v, CommandState& s, int) {
  s.Require(v.HasFloat(), why_not::kNoFloat);
  s.Require((v.currentLayer().code & ~0xFu) == 0x10, "The current layer is not in RGB");
}
}  // namespace

void Bind() {
  static const CommandEntry rows[] = {
      // Resampling and the stair interpolation (commands.cpp)
      {cmd::BoxNearestNeighbor, OnBoxNearestNeighbor, nullptr},
      {cmd::Bilinear, OnBilinear, nullptr},
      {cmd::Bicubic, OnBicubic, nullptr},
      {cmd::Lanczos, OnLanczos, nullptr},
      {cmd::Triangulation, OnTriangulation, nullptr},
      {cmd::StairInterpolation, OnStairInterpolation, nullptr},
      // Seam carving (seamcommands.cpp)
      {cmd::DrawAvoidanceRemovalRegions, OnDrawSeamRegions, OnUpdateSeamRegions},
      {cmd::SeamCarving, OnSeamCarving, nullptr},
      // Presharpening (presharpen.cpp)
      {cmd::Presharpen, OnPresharpen, nullptr},
  };
  CImageView::RegisterCommands(rows);
  // The enlargements run from their table (enlarge.cpp).
  for (const EnlargeCommand& c : EnlargeCommands()) {
    const CommandEntry row[] = {{c.id, OnEnlarge, nullptr}};
    CImageView::RegisterCommands(row);
  }
}
}  // namespace ops::resize
