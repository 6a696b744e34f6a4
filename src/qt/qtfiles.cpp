#include "qt/qtfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>

#include "fileio/bmp.h"
#include "fileio/jpeg.h"
#include "fileio/picturememory.h"
#include "fileio/tiff.h"
#include "platform/platform.h"
#include "platform/programdir.h"
#include "platform/regularfile.h"
#include "qt/namefilters.h"

namespace {
uint32_t ReaderCode(QImageReader::ImageReaderError error) {
  switch (error) {
    case QImageReader::FileNotFoundError:
    case QImageReader::DeviceError:
      return kImagingFileNotFound;
    case QImageReader::UnsupportedFormatError:
      return kImagingUnknownFormat;
    default:
      return kImagingInvalidData;
  }
}

// Refuses, before Qt decodes anything, a file of the formats whose Qt readers build a
// picture of the header's size whatever the file holds: a BMP or TIFF whose pixel data
// reaches past its end (the rest of the picture would be memory never filled), a TIFF of
// deep samples in separate planes, a JPEG cut short (padded with grey). kImagingOk or the
// refusal's code; bmp receives the BMP header, detail the damage of a TIFF in words.
uint32_t CheckDeclaredData(const OpenedFile& file, const QByteArray& format, BmpHeader& bmp,
                           std::string& detail) {
  if (format == "bmp") {
    if (!ReadBmpHeader(file, bmp)) return kImagingInvalidData;
    return BmpPixelDataFits(bmp) ? kImagingOk : kImagingDataMissing;
  }
  if (format == "tiff" || format == "tif") return TiffCheckForGeneralLibrary(file, &detail);
  if (format == "jpeg" || format == "jpg") {
    return JpegEndsAfterLastScan(file) ? kImagingOk : kImagingDataMissing;
  }
  return kImagingOk;
}

// Hands Qt's readers the bytes of the program's one opening of a file, at a place of their
// own: they read what the checks read, up to the length the file was opened with.
class FileSource : public QIODevice {
 public:
  explicit FileSource(const OpenedFile& file) : file_(file) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return false; }
  qint64 size() const override { return qint64(file_.Length()); }

 protected:
  qint64 readData(char* data, qint64 count) override {
    if (count <= 0) return 0;
    return file_.ReadSome(data, size_t(count), uint64_t(pos()));
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  const OpenedFile& file_;
};

// Hands an encoder's bytes to a stdio file. A write the system refuses (a full disk, the
// file size limit) is kept with its errno, and the bytes after it are dropped while the
// encoder is told they went: the encoder finishes as it would have, never entering its own
// error paths (Qt's PNG writer leaks a row there), and the caller learns the system's
// reason, which the encoders' error handling would have changed by then.
class FileSink : public QIODevice {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  // The errno of the first write or seek that failed; 0 when none did.
  int failure() const { return failure_; }

  bool isSequential() const override { return false; }
  qint64 size() const override { return end_; }
  bool seek(qint64 pos) override {
    if (!QIODevice::seek(pos)) return false;
    at_ = pos;
    if (failure_ == 0 && fseeko(file_, off_t(pos), SEEK_SET) != 0) failure_ = errno;
    return true;
  }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 count) override {
    if (failure_ == 0 && std::fwrite(data, 1, size_t(count), file_) != size_t(count)) {
      failure_ = errno != 0 ? errno : EIO;
    }
    at_ += count;
    end_ = std::max(end_, at_);
    return count;
  }

 private:
  std::FILE* file_;
  int failure_ = 0;
  qint64 at_ = 0;
  qint64 end_ = 0;
};

// Whether the picture's decoding (bytesPerPixel), its conversion to 32 bits, the bitmap
// and the caller's float image fit the memory available together.
bool PictureFitsMemory(const QSize& size, uint64_t decodeBytesPerPixel,
                       uint64_t floatBytesPerPixel) {
  const uint64_t pixels = uint64_t(size.width()) * uint64_t(size.height());
  if (pixels > INT32_MAX / 4) return false;
  return MemoryAllows(pixels * (decodeBytesPerPixel + 4 + floatBytesPerPixel) +
                      PictureBytes(uint64_t(size.width()), uint64_t(size.height()), 0));
}

// Load apart from the last look at whether the file changed.
ImagingLoad LoadOpened(const OpenedFile& file, uint64_t floatBytesPerPixel) {
  ImagingLoad out;
  // Only a regular file is ever opened: a pipe or a device would block the reader or never
  // end.
  if (!file.IsOpen()) {
    out.code = kImagingFileNotFound;
    return out;
  }
  FileSource source(file);
  // The name's extension is the first format tried, as for a reader given the name.
  QImageReader reader(&source,
                      QFileInfo(QString::fromStdString(file.Path())).suffix().toLower().toLatin1());
  reader.setAutoTransform(false);
  const QSize size = reader.size();
  if (!size.isValid() && !reader.canRead()) {
    out.code = ReaderCode(reader.error());
    return out;
  }
  const QByteArray format = reader.format().toLower();
  BmpHeader bmp;
  out.code = CheckDeclaredData(file, format, bmp, out.detail);
  if (out.code != kImagingOk) return out;
  RunFileCheckedHook(file);
  // The whole image's need is checked once, before decoding; Qt's own allocation limit
  // follows the same figure.
  const int decodeBits = QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel();
  const uint64_t decodeBytes = decodeBits > 0 ? uint64_t(decodeBits + 7) / 8 : 16;
  if (size.isValid() && !PictureFitsMemory(size, decodeBytes, floatBytesPerPixel)) {
    out.code = kImagingOutOfMemory;
    return out;
  }
  const uint64_t available = GetPlatform().Memory().availPhys;
  QImageReader::setAllocationLimit(int(std::clamp<uint64_t>(available >> 20, 1, INT_MAX)));
  QImage image;
  if (!reader.read(&image) || image.isNull()) {
    out.code = ReaderCode(reader.error());
    return out;
  }
  // A format that gives no size before decoding is checked once its size is known.
  if (!size.isValid() && !PictureFitsMemory(image.size(), 0, floatBytesPerPixel)) {
    out.code = kImagingOutOfMemory;
    return out;
  }
  // BMP keeps the depth its header states, so that palette and 16-bit files are refused as
  // they always were; every other format is decoded to true colour, with alpha or without.
  out.depth = format == "bmp" ? bmp.bitCount : (image.hasAlphaChannel() ? 32 : 24);
  image = image.convertToFormat(QImage::Format_ARGB32);
  try {
    out.bitmap = DisplayBitmap(image.width(), image.height());
  } catch (const std::bad_alloc&) {
    out.code = kImagingOutOfMemory;
    return out;
  }
  // The fourth byte is dropped, never blended: what the file holds in colour stays.
  const int h = image.height();
  for (int y = 0; y < h; ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    uint8_t* dst = out.bitmap.row(h - 1 - y);
    for (int x = 0; x < image.width(); ++x) {
      dst[3 * x] = uint8_t(qBlue(src[x]));
      dst[3 * x + 1] = uint8_t(qGreen(src[x]));
      dst[3 * x + 2] = uint8_t(qRed(src[x]));
    }
  }
  return out;
}

}  // namespace

ImagingLoad QtImaging::Load(const OpenedFile& file, uint64_t floatBytesPerPixel) {
  ImagingLoad out = LoadOpened(file, floatBytesPerPixel);
  // What came of a file cut short or written to under the open is not the file's.
  if (file.IsOpen() && file.Changed()) {
    out = ImagingLoad();
    out.code = kImagingFileChanged;
  }
  return out;
}

uint32_t QtImaging::Save(const std::string& path, const DisplayBitmap& bitmap) {
  if (bitmap.empty()) return kImagingEmptyImage;
  const QString name = QString::fromStdString(path);
  const int dot = int(name.lastIndexOf(QLatin1Char('.')));
  const QByteArray format = dot < 0 ? QByteArray() : name.mid(dot + 1).toLower().toLatin1();
  if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format)) {
    return kImagingUnknownFormat;
  }
  // The bottom-up blue-green-red rows, turned the right way up into red-green-blue in one
  // pass: the only copy of the picture beside the bitmap.
  const int w = bitmap.width(), h = bitmap.height();
  QImage picture(w, h, QImage::Format_RGB888);
  if (picture.isNull()) return kImagingOutOfMemory;
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = bitmap.row(h - 1 - y);
    uchar* dst = picture.scanLine(y);
    for (int x = 0; x < w; ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  // Encoded straight into the program's one replacing writer, so that these formats keep
  // the file's mode, follow links and spare write-protected files as every other format
  // does, and no encoded copy (nearly the bitmap's size for a noisy picture) is held.
  uint32_t code = kImagingWriteFailed;
  const bool written = WriteFileReplacing(path, [&](std::FILE* f) {
    FileSink sink(f);
    QImageWriter writer(&sink, format);
    const bool encoded = writer.write(picture);
    if (sink.failure() != 0) {
      errno = sink.failure();
      return false;
    }
    if (encoded) return true;
    if (writer.error() == QImageWriter::UnsupportedFormatError) code = kImagingUnknownFormat;
    // The encoder gave up of its own: the system has no reason to add.
    errno = 0;
    return false;
  });
  return written ? kImagingOk : code;
}

std::optional<std::string> MoveFileToTrash(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // The toolkit sets the home trash up only inside an existing data folder. Without one it
  // moves the file into "files" of the working folder and calls that a success.
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (!data.isEmpty()) QDir().mkpath(data);
  const QString source = QString::fromStdString(path);
  QString inTrash;
  if (!QFile::moveToTrash(source, &inTrash)) return std::nullopt;
  if (QFileInfo(inTrash).isAbsolute()) return inTrash.toStdString();
  // No trash the desktop knows: the file goes back where it was, and its stray record with
  // it. Should it not go back, the caller is told where it is.
  const QFileInfo stray(inTrash);
  if (!QFile::rename(inTrash, source)) return stray.absoluteFilePath().toStdString();
  QFile::remove(stray.dir().filePath(QStringLiteral("../info/") + stray.fileName() +
                                     QStringLiteral(".trashinfo")));
  QDir().rmdir(stray.dir().filePath(QStringLiteral("../info")));
  QDir().rmdir(stray.absolutePath());
  return std::nullopt;
}

QStringList NameFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      QStringList names = {p};
      // FITS files go by three extensions; the filter texts name only the first.
      if (p.compare(QStringLiteral("*.FIT"), Qt::CaseInsensitive) == 0) {
        names << QStringLiteral("*.FITS") << QStringLiteral("*.FTS");
      }
      for (const QString& name : names) {
        for (const QString& variant : {name, name.toLower(), name.toUpper()}) {
          if (!patterns.contains(variant)) patterns << variant;
        }
      }
    }
    filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(QLatin1Char(' ')));
  }
  return filters;
}

QtImagingSession::QtImagingSession() {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "zep";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QCoreApplication>(argc, argv);
    // Qt takes the user's locale; numbers read and written keep the C locale's, as in the
    // desktop program (a script's 1.5 under a decimal-comma desktop language read as 1).
    std::setlocale(LC_NUMERIC, "C");
  }
  SetImaging(&imaging_);
}

QtImagingSession::~QtImagingSession() { SetImaging(nullptr); }
