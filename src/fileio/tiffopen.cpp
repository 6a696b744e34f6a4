#include "fileio/tiffopen.h"

namespace tiffio {
namespace {
// libtiff's complaints are not the user's business: a file it cannot read is declined.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }
}  // namespace

TIFF* OpenQuietly(const char* path, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
  TIFF* tif = TIFFOpenExt(path, mode, options);
  TIFFOpenOptionsFree(options);
  return tif;
}
}  // namespace tiffio
