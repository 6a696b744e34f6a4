/*
 * Keeps one installed image library, or a fallback that fails every load and save with
 * kImagingUnavailable, and gives each result code its text. SetImaging swaps the pointer without
 * owning it, so the caller must keep a library alive while it stays installed.
 */
#include "fileio/imaging.h"

namespace {
class NoImaging : public ImagingLibrary {
 public:
  ImagingLoad Load(const OpenedFile&, uint64_t) override {
    // Depth 0, with an empty bitmap and detail.
    return {kImagingUnavailable, 0, {}, {}};
  }
  uint32_t Save(const std::string&, const DisplayBitmap&) override { return kImagingUnavailable; }
};
ImagingLibrary* installed = nullptr;
}  // namespace

const char* ImagingErrorText(uint32_t code) {
  switch (code) {
    case kImagingOk:
      return "The operation completed successfully.";
    case kImagingFileNotFound:
      return "The file cannot be opened.";
    case kImagingUnknownFormat:
      return "The format of the file is not supported.";
    case kImagingInvalidData:
      return "The file is damaged or not an image.";
    case kImagingOutOfMemory:
      return "Not enough memory for the image.";
    case kImagingWriteFailed:
      return "The file could not be written.";
    case kImagingEmptyImage:
      return "There is no image to save.";
    case kImagingUnavailable:
      return "No image library is available.";
    case kImagingDataMissing:
      return "The file ends before the image data its header declares.";
    case kImagingFileChanged:
      return kFileChangedText;
    // Any value outside the enum, such as 0xA.
    default:
      return "Unknown error.";
  }
}

ImagingLibrary& GetImaging() {
  // Built on the first call, so it exists before any library is installed.
  static NoImaging none;
  return installed ? *installed : none;
}

ImagingLibrary* SetImaging(ImagingLibrary* library) {
  ImagingLibrary* previous = installed;
  installed = library;
  return previous;
}
