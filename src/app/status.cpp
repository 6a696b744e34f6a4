// The menu-bar captions and the six status panes of an image window.
#include "app/imageview.h"
#include "image/colorspace.h"
#include "params/blockrows.h"
#include "platform/format.h"
#include "platform/progress.h"
#include "platform/ui.h"

namespace {
const char* const kPaneCaptions[6] = {
    "Dimensions", "CSpace", "Channels", "Visible Layer", "Pixel Info (Left Click)", "Elapsed Time"};
}  // namespace

std::string DimensionsText(int width, int height) {
  return width >= 10000 ? Format("%d X %d", width, height) : Format("  %d X %d", width, height);
}

void CImageView::UpdateStatus() {
  maskCaption = HasMask() ? "Mask( On)" : "Mask(Off)";
  paintCaption = paintMode ? "Paint( On)" : "Paint(Off)";
  condCaption = LiveConditional() ? "Cond( On)" : "Cond(Off)";
  layerCaption = Layer2Exists() ? "Layer( On)" : "Layer(Off)";
  if (host) host->MenuCaptionsChanged();

  SuspendProgress();
  GetUi().EndProgressPane();
  for (int i = 0; i < 6; ++i) SetStatusText(kPaneCaptions[i], i);
  fpbuffer& layer = currentLayer();
  if (!HasFloat() && !HasBitmap()) return;

  // A result whose bitmap the memory did not allow is still the picture the window holds.
  dimensionsText = HasBitmap() ? DimensionsText(BitmapWidth(), BitmapHeight())
                               : DimensionsText(layer.width, layer.height);
  SetStatusText(dimensionsText, 0);
  layerText = !Layer2Exists() ? "Layer 1 of 1" : (current == 0 ? "Layer 1 of 2" : "Layer 2 of 2");
  SetStatusText(layerText, 3);
  SetStatusText(elapsedText, 5);

  if (const ColourSpace* space = FindColourSpace(layer.code)) {
    colourSpaceName = space->name;
    channelLetters[1] = space->letters[0];
    channelLetters[2] = space->letters[1];
    channelLetters[3] = space->letters[2];
    if (space->channels == 4) channelLetters[0] = space->letters[3];
  }
  if (HasFloat()) {
    const uint32_t code = layer.code;
    channelLettersText =
        Format("%s%s%s%s", (code & 1) ? channelLetters[1] : "", (code & 2) ? channelLetters[2] : "",
               (code & 4) ? channelLetters[3] : "", (code & 8) ? channelLetters[0] : "");
    SetStatusText(channelLettersText, 2);
  } else {
    SetStatusText("", 2);
  }
  ShowPixelInfo();
  SetStatusText(colourSpaceName, 1);
}

void CImageView::ShowPixelInfo() {
  // A click's pixel is news only on the picture it was read from: a crop, a resize or a
  // closed editor leaves it pointing at nothing. On a picture of the same size a command
  // may still have changed the pixel: it is read again, never shown stale.
  if (!pixelInfoText.empty() && pixelInfoText == clickInfoText) {
    if (BitmapWidth() != clickInfoWidth || BitmapHeight() != clickInfoHeight) {
      pixelInfoText.clear();
    } else if (HasFloat()) {
      pixelInfoText = clickInfoText = ClickedPixelText();
    }
  }
  if (!HasFloat() && !HasBitmap()) {
    SetStatusText(kPaneCaptions[4], 4);
  } else if (HasFloat()) {
    SetStatusText(pixelInfoText, 4);
  } else {
    SetStatusText(Format("%s (No FDIB)", pixelInfoText.c_str()), 4);
  }
}

void CImageView::ForgetStalePixelInfo(bool newPicture) {
  if (pixelInfoText.empty() || (pixelInfoText == clickInfoText && !newPicture)) return;
  pixelInfoText.clear();
  ShowPixelInfo();
}
