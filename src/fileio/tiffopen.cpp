#include "fileio/tiffopen.h"

#include <limits>

namespace tiffio {
namespace {
// libtiff's complaints are not the user's business: a file it cannot read is declined.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Options that silence libtiff; null when they cannot be made.
TIFFOpenOptions* QuietOptions() {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
  return options;
}
}  // namespace

TIFF* OpenQuietly(const char* path, const char* mode) {
  TIFFOpenOptions* options = QuietOptions();
  if (!options) return nullptr;
  TIFF* tif = TIFFOpenExt(path, mode, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

TiffReading::TiffReading(const OpenedFile& file) : file_(file) {
  if (!file.IsOpen()) return;
  TIFFOpenOptions* options = QuietOptions();
  if (!options) return;
  // "m": libtiff reads, it does not map.
  tif_ = TIFFClientOpenExt(file.Path().c_str(), "rm", this, Read, Write, Seek, Close, Size, Map,
                           Unmap, options);
  TIFFOpenOptionsFree(options);
}

TiffReading::~TiffReading() {
  if (tif_) TIFFClose(tif_);
}

tmsize_t TiffReading::Read(thandle_t self, void* out, tmsize_t bytes) {
  auto* r = static_cast<TiffReading*>(self);
  if (bytes < 0) return -1;
  const int64_t got = r->file_.ReadSome(out, size_t(bytes), r->at_);
  if (got < 0) return -1;
  r->at_ += uint64_t(got);
  return tmsize_t(got);
}

tmsize_t TiffReading::Write(thandle_t, void*, tmsize_t) { return -1; }

toff_t TiffReading::Seek(thandle_t self, toff_t offset, int whence) {
  auto* r = static_cast<TiffReading*>(self);
  const uint64_t base = whence == SEEK_CUR ? r->at_ : whence == SEEK_END ? r->file_.Length() : 0;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return toff_t(-1);
  // Offsets are unsigned here; libtiff never seeks backwards from a place.
  if (offset > std::numeric_limits<uint64_t>::max() - base) return toff_t(-1);
  r->at_ = base + offset;
  return toff_t(r->at_);
}

int TiffReading::Close(thandle_t) { return 0; }

toff_t TiffReading::Size(thandle_t self) {
  return toff_t(static_cast<TiffReading*>(self)->file_.Length());
}

const OpenedFile& OpenedFileOf(TIFF* tif) {
  return static_cast<const TiffReading*>(TIFFClientdata(tif))->File();
}

int TiffReading::Map(thandle_t, void**, toff_t*) { return 0; }

void TiffReading::Unmap(thandle_t, void*, toff_t) {}
}  // namespace tiffio
