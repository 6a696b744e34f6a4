#pragma once
// Opening a TIFF through libtiff, which speaks of its own troubles on stderr unless told not
// to. A file is read through the program's one opening of it (OpenedFile): libtiff reads the
// very descriptor the checks read, never the name again, and never maps the file (a file cut
// short under a mapping would end the program where a short read fails a read).
#include <tiffio.h>

#include <cstdint>

#include "platform/openedfile.h"

namespace tiffio {
// libtiff's handle on path in mode ("w"), its complaints silenced. Null when it cannot
// open the file.
TIFF* OpenQuietly(const char* path, const char* mode);

// libtiff's reading handle on an opened file, its complaints silenced: a file it cannot
// read is declined, not explained on the terminal. Get() is null when libtiff cannot read
// the file. The file must outlive the handle.
class TiffReading {
 public:
  explicit TiffReading(const OpenedFile& file);
  ~TiffReading();
  TiffReading(const TiffReading&) = delete;
  TiffReading& operator=(const TiffReading&) = delete;
  TIFF* Get() const { return tif_; }
  const OpenedFile& File() const { return file_; }

 private:
  static tmsize_t Read(thandle_t self, void* out, tmsize_t bytes);
  static tmsize_t Write(thandle_t, void*, tmsize_t);
  static toff_t Seek(thandle_t self, toff_t offset, int whence);
  static int Close(thandle_t);
  static toff_t Size(thandle_t self);
  static int Map(thandle_t, void**, toff_t*);
  static void Unmap(thandle_t, void*, toff_t);

  const OpenedFile& file_;
  uint64_t at_ = 0;  // libtiff's place in the file
  TIFF* tif_ = nullptr;
};

// The opened file a reading handle reads: every read of its bytes beside libtiff's goes
// through it.
const OpenedFile& OpenedFileOf(TIFF* tif);

// Closes a handle when it goes.
struct TiffCloser {
  TIFF* tif;
  ~TiffCloser() {
    if (tif) TIFFClose(tif);
  }
};
}  // namespace tiffio
