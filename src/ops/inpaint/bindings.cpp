// The binding table of the inpainting and cloning commands. Rows without an update handler
// keep their descriptors' enable rules.
#include "app/imageview.h"
#include "ops/inpaint/handlers.h"
#include "ops/inpaint/inpaint.h"
#include "params/commandids/layer.h"
#include "params/commandids/paint.h"

namespace ops::inpaint {
namespace {
// Recording wants a dragged sample; the same item destroys a model that exists.
void OnUpdateRecordTexture(CImageView& v, CommandState& s, int) {
  const int64_t area = int64_t(v.dragEnd.x - v.dragStart.x) * (v.dragEnd.y - v.dragStart.y);
  s.Require(v.HasFloat(), why_not::kNoFloat);
  s.Require(area != 0, "No sample has been dragged");
  s.text = AnyHeld(TextureModel()) ? "Destroy Texture" : "Record Texture";
}

void OnUpdateTextureInpainting(CImageView& v, CommandState& s, int) {
  s.Require(v.HasFloat(), why_not::kNoFloat);
  s.Require(AllHeld(TextureModel()), "No texture has been recorded");
}
}  // namespace

void Bind() {
  static const CommandEntry rows[] = {
      // Inpainting and cloning (commands.cpp)
      {cmd::TschumperleInpainting, OnTschumperleInpainting, nullptr},
      {cmd::MaskEnlargementForTschumperle, OnMaskEnlargementForTschumperle, nullptr},
      {cmd::SeamlessCloning, OnSeamlessCloning, nullptr},
      // The texture model (texture.cpp)
      {cmd::RecordTexture, OnRecordTexture, OnUpdateRecordTexture},
      {cmd::TextureInpainting, OnTextureInpainting, OnUpdateTextureInpainting},
  };
  CImageView::RegisterCommands(rows);
}
}  // namespace ops::inpaint
