// The general image library over Qt's readers and writers, reached through an image
// window's open and save, and the freedesktop trash.
#include "qt/qtfiles.h"
#include "qt/namefilters.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QImageWriter>
#include <QLineEdit>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "fileio/imagefile.h"
#include "fileio/png.h"
#include "fileio/rgbpixel.h"
#include "fileio/test_tiff.h"
#include "fileio/tiffwrite.h"
#include "params/blocks/file.h"
#include "params/file_size_limit.h"
#include "platform/programdir.h"
#include "platform/systemreason.h"
#include "qt/qtui.h"
#include "support/checked_hook.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;

namespace {
class QtFilesTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    previous_ = SetImaging(&imaging_);
  }
  void TearDown() override {
    SetImaging(previous_);
    ZepTest::TearDown();
  }
  std::string Path(const std::string& name) { return (home / name).string(); }

  // A 7 x 5 picture of distinct colours (odd width: padded bitmap rows).
  static QImage Picture(QImage::Format format) {
    QImage image(7, 5, QImage::Format_ARGB32);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 7; ++x) image.setPixel(x, y, qRgba(30 * x, 50 * y, 200 - 20 * x, 90));
    }
    return image.convertToFormat(format);
  }
  // Whether the window's layer holds the picture exactly (top row of the picture is the
  // layer's last row).
  static bool Holds(CImageView& v, const QImage& picture) {
    const fpbuffer& f = v.currentLayer();
    if (f.width != picture.width() || f.height != picture.height()) return false;
    for (int y = 0; y < f.height; ++y) {
      for (int x = 0; x < f.width; ++x) {
        const QRgb p = picture.pixel(x, y);
        const size_t k = size_t(f.height - 1 - y) * size_t(f.width) + size_t(x);
        if (f.plane[0].x[k] != qRed(p) || f.plane[1].x[k] != qGreen(p) ||
            f.plane[2].x[k] != qBlue(p)) {
          return false;
        }
      }
    }
    return true;
  }

  FakeHost host;

 private:
  QtImaging imaging_;
  ImagingLibrary* previous_ = nullptr;
};
}  // namespace

// A 32-bit BMP of the picture, written by hand: the header's fields, then bottom-up rows of
// blue, green, red and a fourth byte.
void WriteBmp32(const std::string& path, const QImage& picture) {
  const int w = picture.width(), h = picture.height();
  std::string b = "BM";
  auto put = [&b](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b += char((v >> (8 * i)) & 0xFF);
  };
  put(54 + 4 * w * h, 4), put(0, 4), put(54, 4);                    // file header
  put(40, 4), put(uint32_t(w), 4), put(uint32_t(h), 4), put(1, 2);  // info header
  put(32, 2), put(0, 4), put(4 * w * h, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const QRgb p = picture.pixel(x, y);
      b += char(qBlue(p)), b += char(qGreen(p)), b += char(qRed(p)), b += char(0x7F);
    }
  }
  std::ofstream(path, std::ios::binary) << b;
}

TEST_F(QtFilesTest, BmpOfTwentyFourAndThirtyTwoBitsLoadsAndPaletteIsRefused) {
  const QImage rgb = Picture(QImage::Format_RGB888);
  ASSERT_TRUE(rgb.save(QString::fromStdString(Path("rgb.bmp"))));
  const QImage other = Picture(QImage::Format_RGB888).mirrored(true, false);
  WriteBmp32(Path("deep.bmp"), other);
  ASSERT_TRUE(Picture(QImage::Format_Indexed8).save(QString::fromStdString(Path("palette.bmp"))));

  CImageView v(&host);
  ASSERT_FALSE(OpenImageFile(v, Path("rgb.bmp"), 0, false));
  EXPECT_TRUE(Holds(v, rgb));
  EXPECT_EQ(v.currentBitmap().width(), 7);
  ASSERT_FALSE(OpenImageFile(v, Path("deep.bmp"), 0, false));
  EXPECT_TRUE(Holds(v, other));  // the fourth byte dropped, the colours as they were

  ui.ExpectMessage("This .bmp subformat is not supported!");
  EXPECT_TRUE(OpenImageFile(v, Path("palette.bmp"), 0, false));
  EXPECT_TRUE(Holds(v, other));  // the window keeps its image

  // Saved through the library and read back: the same pixels.
  ASSERT_FALSE(SaveImageFile(v, Path("again.bmp"), 0));
  CImageView w(&host);
  ASSERT_FALSE(OpenImageFile(w, Path("again.bmp"), 0, false));
  EXPECT_TRUE(Holds(w, other));
}

TEST_F(QtFilesTest, OtherFormatsLoadThroughQtReaders) {
  const QImage rgb = Picture(QImage::Format_RGB888);
  ASSERT_TRUE(rgb.save(QString::fromStdString(Path("p.ppm"))));
  CImageView v(&host);
  ASSERT_FALSE(OpenImageFile(v, Path("p.ppm"), 0, false));
  EXPECT_TRUE(Holds(v, rgb));

  if (QImageWriter::supportedImageFormats().contains("webp")) {
    QImageWriter writer(QString::fromStdString(Path("p.webp")));
    writer.setQuality(100);  // lossless
    ASSERT_TRUE(writer.write(rgb));
    ASSERT_FALSE(OpenImageFile(v, Path("p.webp"), 0, false));
    EXPECT_TRUE(Holds(v, rgb));
  }
  if (fs::exists("/usr/bin/convert")) {
    // Qt writes no GIF; the picture has few enough colours to pass through one unchanged.
    ASSERT_EQ(std::system(("/usr/bin/convert " + Path("p.ppm") + " " + Path("p.gif")).c_str()), 0);
    ASSERT_FALSE(OpenImageFile(v, Path("p.gif"), 0, false));
    EXPECT_TRUE(Holds(v, rgb));
  }
  // An unknown or empty file is refused with the library's code and text.
  std::ofstream(Path("nothing.xyz")) << "not an image";
  ui.ExpectMessage("Load image failed:\n2 - The format of the file is not supported.");
  EXPECT_TRUE(OpenImageFile(v, Path("nothing.xyz"), 0, false));
  EXPECT_TRUE(Holds(v, rgb));
}

TEST_F(QtFilesTest, PngSuiteCorruptFilesThroughTheWindow) {
  const fs::path suite = TestData() / "pngsuite";
  ASSERT_TRUE(fs::exists(suite));
  CImageView v(&host);
  fpbuffer& f = v.currentLayer();
  f.dim(2, 2, 0x17);
  f.plane[0].x[0] = 42.0f;
  v.currentBitmap() = DisplayBitmap(2, 2);
  for (const auto& entry : fs::directory_iterator(suite)) {
    const std::string name = entry.path().filename().string();
    if (name[0] != 'x') continue;
    ui.ExpectMessageStartingWith("Load image failed:\n");
    EXPECT_TRUE(OpenImageFile(v, entry.path().string(), 0, false)) << name;
    ASSERT_EQ(v.currentLayer().width, 2) << name;
    EXPECT_EQ(v.currentLayer().plane[0].x[0], 42.0f) << name;
    EXPECT_EQ(v.currentBitmap().width(), 2) << name;
  }
}

TEST_F(QtFilesTest, TruncatedJpegChangesNothing) {
  const QImage rgb = Picture(QImage::Format_RGB888).scaled(64, 48);
  ASSERT_TRUE(rgb.save(QString::fromStdString(Path("whole.jpg")), "JPG", 90));
  const std::string bytes = ReadBytes(Path("whole.jpg"));
  std::ofstream(Path("cut.jpg"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  CImageView v(&host);
  const QImage small = Picture(QImage::Format_RGB888);
  ASSERT_TRUE(small.save(QString::fromStdString(Path("small.ppm"))));
  ASSERT_FALSE(OpenImageFile(v, Path("small.ppm"), 0, false));
  ui.ExpectMessageStartingWith("Load image failed:\n");
  EXPECT_TRUE(OpenImageFile(v, Path("cut.jpg"), 0, false));
  EXPECT_TRUE(Holds(v, small));
  // The whole file under a name the own reader does not take is Qt's, and complete.
  fs::copy_file(Path("whole.jpg"), Path("whole.jpeg"));
  ASSERT_FALSE(OpenImageFile(v, Path("whole.jpeg"), 0, false));
  EXPECT_EQ(v.currentLayer().width, 64);
}

// The file goes to the desktop's trash and the caller learns where; where no trash can be
// set up it stays where it was, and nothing is left in the working folder.
TEST_F(QtFilesTest, TrashTakesTheFileAndSaysWhereOrLeavesItWhereItWas) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string previous = saved ? saved : "";
  std::ofstream(Path("plain")) << "a file, not a folder";
  struct Case {
    const char* name;
    fs::path data;
    bool made;  // the data folder exists before
    bool moved;
  };
  for (const Case& c : {Case{"data folder", home / "xdg", true, true},
                        Case{"no data folder yet", home / "fresh" / "share", false, true},
                        Case{"no folder can be made", home / "plain" / "share", false, false}}) {
    SCOPED_TRACE(c.name);
    if (c.made) fs::create_directories(c.data);
    setenv("XDG_DATA_HOME", c.data.c_str(), 1);
    std::ofstream(Path("gone.png")) << "bytes";
    const std::optional<std::string> where = MoveFileToTrash(Path("gone.png"));
    EXPECT_EQ(fs::exists(Path("gone.png")), !c.moved);
    if (c.moved) {
      EXPECT_EQ(where, (c.data / "Trash" / "files" / "gone.png").string());
      EXPECT_TRUE(fs::exists(c.data / "Trash" / "files" / "gone.png"));
    } else {
      EXPECT_EQ(where, std::nullopt);
      EXPECT_FALSE(fs::exists(fs::current_path() / "files"));
      EXPECT_FALSE(fs::exists(fs::current_path() / "info"));
    }
  }
  EXPECT_EQ(MoveFileToTrash(Path("never.png")), std::nullopt);
  if (saved) {
    setenv("XDG_DATA_HOME", previous.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

TEST_F(QtFilesTest, FilterStringsBecomeNameFilters) {
  const QStringList filters = NameFilters(kFilterWithoutFloat);
  ASSERT_EQ(filters.size(), 6);
  EXPECT_EQ(filters[0], QStringLiteral("PNG, JPG, TIF, BMP, IFS (*.PNG *.png *.JPG *.jpg *.TIF "
                                       "*.tif *.BMP *.bmp *.IFS *.ifs)"));
  EXPECT_EQ(filters[5], QStringLiteral("IFS (*.IFS *.ifs)"));
  const QStringList withFloat = NameFilters(kFilterWithFloat);
  ASSERT_EQ(withFloat.size(), 8);
  // FITS files go by three extensions.
  EXPECT_EQ(withFloat[5], QStringLiteral("FIT (*.FIT *.fit *.FITS *.fits *.FTS *.fts)"));
  EXPECT_EQ(withFloat[0], QStringLiteral("PNG, JPG, TIF, BMP, FIT, FDIB, IFS (*.PNG *.png *.JPG "
                                         "*.jpg *.TIF *.tif *.BMP *.bmp *.FIT *.fit *.FITS "
                                         "*.fits *.FTS *.fts *.FDIB *.fdib *.IFS *.ifs)"));
}

TEST_F(QtFilesTest, QtFileDialogsReportPathFilterAndTypedExtension) {
  QWidget owner;
  QtUi qtui(&owner, nullptr);
  std::ofstream(Path("pick.png")) << "x";
  // Plays the user: picks a filter and a name in the dialog once it shows.
  auto user = [&owner](int filter, const std::string& name) {
    QTimer::singleShot(0, &owner, [&owner, filter, name] {
      QFileDialog* dialog = nullptr;
      for (QFileDialog* d : owner.findChildren<QFileDialog*>()) {
        if (d->isVisible()) dialog = d;
      }
      ASSERT_NE(dialog, nullptr);
      const fs::path path(name);
      dialog->selectNameFilter(dialog->nameFilters()[filter - 1]);
      dialog->setDirectory(QString::fromStdString(path.parent_path().string()));
      // Typed, as a user does: selectFile leaves the name field alone once it has the focus.
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
          ->setText(QString::fromStdString(path.filename().string()));
      QMetaObject::invokeMethod(dialog, "accept");
      // Should the dialog refuse the choice, the test fails instead of waiting for ever.
      QTimer::singleShot(2000, &owner, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          if (w->isVisible() && w->isModal()) {
            ADD_FAILURE() << "still open: " << w->metaObject()->className() << " "
                          << w->windowTitle().toStdString();
            w->close();
          }
        }
      });
    });
  };
  user(2, Path("pick.png"));
  const FileDialogAnswer open = qtui.OpenFileDialog({kFilterWithFloat, 2, Path("pick.png"), ""});
  EXPECT_TRUE(open.ok);
  EXPECT_EQ(open.path, Path("pick.png"));
  EXPECT_EQ(open.filterIndex, 2);
  EXPECT_TRUE(open.extensionTyped);

  user(6, Path("fresh"));
  const FileDialogAnswer save = qtui.SaveFileDialog({kFilterWithFloat, 1, "", "PNG"});
  EXPECT_TRUE(save.ok);
  EXPECT_EQ(save.path, Path("fresh"));  // no extension added: the caller chooses it
  EXPECT_EQ(save.filterIndex, 6);
  EXPECT_FALSE(save.extensionTyped);
}

TEST_F(QtFilesTest, PixelDataMissingFromTheFileIsNeverShown) {
  const QImage rgb = Picture(QImage::Format_RGB888);
  ASSERT_TRUE(rgb.save(QString::fromStdString(Path("whole.bmp"))));
  const std::string whole = ReadBytes(Path("whole.bmp"));
  // 7 pixels of 24 bits: rows of 24 bytes, the pixel data from byte 54 on.
  auto patched = [&whole](size_t at, int32_t value) {
    std::string b = whole;
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((uint32_t(value) >> (8 * i)) & 0xFF);
    return b;
  };
  std::ofstream(Path("cut.bmp"), std::ios::binary) << whole.substr(0, whole.size() - 30);
  std::ofstream(Path("offset.bmp"), std::ios::binary) << patched(10, 5000);
  std::ofstream(Path("topdown.bmp"), std::ios::binary)
      << patched(22, -5).substr(0, whole.size() - 1);
  std::ofstream(Path("deep.bmp"), std::ios::binary) << patched(28, 32);  // 32 bits, 24 bits' data

  // Deep samples in separate planes under a name the own reader does not take.
  ASSERT_TRUE(WriteTestTiff(Path("planes.tiff"), 2, 1, 16, 3, true));

  CImageView v(&host);
  ASSERT_FALSE(OpenImageFile(v, Path("whole.bmp"), 0, false));
  const std::string title = v.frameTitle;
  for (const char* name : {"cut.bmp", "offset.bmp", "topdown.bmp", "deep.bmp"}) {
    ui.ExpectMessage(
        "Load image failed:\n8 - The file ends before the image data its header "
        "declares.");
    EXPECT_TRUE(OpenImageFile(v, Path(name), 0, false)) << name;
    EXPECT_TRUE(Holds(v, rgb)) << name;
    EXPECT_EQ(v.currentBitmap().width(), 7) << name;
    EXPECT_EQ(v.frameTitle, title) << name;
  }
  ui.ExpectMessage("Load image failed:\n2 - The format of the file is not supported.");
  EXPECT_TRUE(OpenImageFile(v, Path("planes.tiff"), 0, false));
  EXPECT_TRUE(Holds(v, rgb));
  // A strip that starts in the header is damage, said with the strip under either name.
  ASSERT_TRUE(WriteTestTiff(Path("header.tiff"), 3, 4, 8, 3, false));
  ASSERT_TRUE(PatchTestTiffStrile(Path("header.tiff"), TIFFTAG_STRIPOFFSETS, 1, 0));
  fs::copy_file(Path("header.tiff"), Path("header.tif"));
  for (const char* name : {"header.tiff", "header.tif"}) {
    ui.ExpectMessage(
        "Load image failed:\n3 - The file is damaged or not an image.\nStrip 2 starts at byte 0, "
        "inside the file's header.");
    EXPECT_TRUE(OpenImageFile(v, Path(name), 0, false)) << name;
    EXPECT_TRUE(Holds(v, rgb)) << name;
  }
  // The same file under the own reader's name is read, every plane.
  fs::copy_file(Path("planes.tiff"), Path("planes.tif"));
  ASSERT_FALSE(OpenImageFile(v, Path("planes.tif"), 0, false));
  EXPECT_EQ(v.currentLayer().plane[2].x[1], FromWordSample(uint16_t(TestTiffSample(1, 0, 2))));
}

TEST_F(QtFilesTest, TheWholePictureMustFitTheMemoryBeforeQtDecodesIt) {
  // 1000 x 1000: Qt's picture and its 32-bit copy of 4 MB each, a bitmap of 3 MB, float
  // planes of 4 MB each; every one fits in 8 MB, all of them do not.
  QImage big(1000, 1000, QImage::Format_RGB888);
  big.fill(qRgb(10, 20, 30));
  ASSERT_TRUE(big.save(QString::fromStdString(Path("big.bmp"))));
  const QImage rgb = Picture(QImage::Format_RGB888);
  ASSERT_TRUE(rgb.save(QString::fromStdString(Path("small.bmp"))));
  CImageView v(&host);
  ASSERT_FALSE(OpenImageFile(v, Path("small.bmp"), 0, false));
  platform.memory.availPhys = 8'000'000;
  for (uint8_t noFloat : {0, 1}) {
    LiveBlock<FileParams>().noFloatBuffersOnRead = noFloat;
    ui.ExpectMessage("Out of Memory");
    EXPECT_TRUE(OpenImageFile(v, Path("big.bmp"), 0, false));
    EXPECT_EQ(v.currentBitmap().width(), 7);
    LiveBlock<FileParams>().noFloatBuffersOnRead = 0;
    EXPECT_TRUE(Holds(v, rgb));
  }
  platform.memory.availPhys = 30'000'000;
  ASSERT_FALSE(OpenImageFile(v, Path("big.bmp"), 0, false));
  EXPECT_EQ(v.currentLayer().plane[2].x[999999], 30.0f);
}

// Formats written by the Qt writers replace a file as every other format does: its mode
// stays, a link stays a link, and a write-protected file is left as it was.
TEST_F(QtFilesTest, SavingThroughQtReplacesTheFileAsEveryFormatDoes) {
  QtImaging imaging;
  DisplayBitmap bitmap(7, 5);
  const std::string target = Path("p.bmp");
  std::ofstream(target) << "old";
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(target, Path("link.bmp"));
  ASSERT_EQ(imaging.Save(Path("link.bmp"), bitmap), kImagingOk);
  EXPECT_TRUE(fs::is_symlink(Path("link.bmp")));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadBytes(target).substr(0, 2), "BM");

  const std::string kept = Path("kept.bmp");
  std::ofstream(kept) << "old";
  fs::permissions(kept, fs::perms::owner_read);
  ui.ExpectMessage(kept + " is write-protected; it was not replaced.");
  EXPECT_EQ(imaging.Save(kept, bitmap), kImagingWriteFailed);
  EXPECT_EQ(ReadBytes(kept), "old");
  for (const auto& entry : fs::directory_iterator(home)) {
    EXPECT_NE(entry.path().filename().string().rfind(".zep-", 0), 0u) << entry.path();
  }
}

// A bitmap written through Qt is the picture the right way up: Qt's own reader gives every
// pixel back where the bitmap holds it (row 0 the bottom, blue first), and the file holds
// the bytes Qt writes for the bitmap turned over and converted to red, green and blue.
TEST_F(QtFilesTest, BitmapsAreWrittenTheRightWayUp) {
  QtImaging imaging;
  // Odd width (padded rows) and distinct pixels, so that a turn or a swap shows.
  const int w = 5, h = 3;
  DisplayBitmap bitmap(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) bitmap.row(y)[3 * x + c] = uint8_t(25 * x + 60 * y + 7 * c + 5);
    }
  }
  const QImage view(bitmap.data(), w, h, qsizetype(bitmap.stride()), QImage::Format_BGR888);
  const QImage reference = view.mirrored(false, true).convertToFormat(QImage::Format_RGB888);
  const QList<QByteArray> supported = QImageWriter::supportedImageFormats();
  ASSERT_TRUE(supported.contains("png") && supported.contains("bmp"));
  for (const char* format : {"png", "bmp", "ppm", "jpg"}) {
    if (!supported.contains(format)) continue;
    SCOPED_TRACE(format);
    const std::string path = Path(std::string("bitmap.") + format);
    ASSERT_EQ(imaging.Save(path, bitmap), kImagingOk);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, format).write(reference));
    EXPECT_EQ(ReadBytes(path), encoded.toStdString());
    if (std::string(format) == "jpg") continue;  // lossy: its pixels are not the bitmap's
    const QImage back(QString::fromStdString(path));
    ASSERT_EQ(back.size(), QSize(w, h));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* bgr = bitmap.row(h - 1 - y) + 3 * x;
        EXPECT_EQ(back.pixel(x, y), qRgb(bgr[2], bgr[1], bgr[0])) << x << ", " << y;
      }
    }
  }
}

// A file of Qt's writers that passes the limit on a file's size fails as a full disk would:
// with the system's reason, the target as it was and no temporary file beside it.
TEST_F(QtFilesTest, ASaveThroughQtBeyondTheFileSizeLimitFailsWithTheSystemsReason) {
  QtImaging imaging;
  // Samples that do not compress, so that every format's file passes the limit.
  const int side = 128;
  DisplayBitmap bitmap(side, side);
  uint32_t seed = 12345;
  for (int y = 0; y < side; ++y) {
    for (int i = 0; i < 3 * side; ++i) {
      seed = seed * 1664525u + 1013904223u;
      bitmap.row(y)[i] = uint8_t(seed >> 24);
    }
  }
  const fs::path dir = home / "saves";
  fs::create_directories(dir);
  for (const char* name : {"big.png", "big.bmp", "big.tif", "big.jpg"}) {
    SCOPED_TRACE(name);
    std::ofstream(dir / name) << "old";
    {
      const FileSizeLimit limit(4096);
      EXPECT_EQ(imaging.Save((dir / name).string(), bitmap), kImagingWriteFailed);
    }
    EXPECT_EQ(LastWriteReason(), SystemReason(EFBIG));
    EXPECT_TRUE(ReadBytes(dir / name) == "old");
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_NE(entry.path().filename().string().rfind(".zep-", 0), 0u) << entry.path();
  }
}

// 8-bit colour TIFFs are read by the own reader when they come out as Qt would show them,
// and then the window holds what Qt's reader gives: the same planes and, once shown, the
// same bitmap bytes. Files the own reader declines (other orientations, images in other
// colour spaces) still reach Qt.
TEST_F(QtFilesTest, EightBitColourTiffsReadAsQtReadsThem) {
  struct Case {
    const char* name;
    int w, h;
    bool separate;
    int compression, orientation;
    CSpaceCode code;
  };
  const CSpaceCode ycbcr = cspace::kYCbCr | 7;
  for (const Case& c :
       {Case{"plain", 7, 5, false, COMPRESSION_NONE, 0, cspace::kDefault},
        Case{"one", 1, 1, false, COMPRESSION_NONE, 0, cspace::kDefault},
        Case{"topleft", 6, 3, false, COMPRESSION_NONE, 1, cspace::kDefault},
        Case{"lzw", 9, 4, false, COMPRESSION_LZW, 0, cspace::kDefault},
        Case{"deflate", 5, 7, false, COMPRESSION_ADOBE_DEFLATE, 0, cspace::kDefault},
        Case{"planes", 7, 5, true, COMPRESSION_NONE, 0, cspace::kDefault},
        Case{"botleft", 7, 5, false, COMPRESSION_NONE, 4, cspace::kDefault},
        Case{"ycbcr", 7, 5, false, COMPRESSION_NONE, 0, ycbcr}}) {
    SCOPED_TRACE(c.name);
    const std::string stem = Path(c.name);
    ASSERT_TRUE(
        WriteTestTiff(stem + ".tif", c.w, c.h, 8, 3, c.separate, c.compression, c.orientation));
    // Under another extension the file goes to Qt alone.
    fs::copy_file(stem + ".tif", stem + ".tiff");
    CImageView own(&host), qt(&host);
    own.currentLayer().code = qt.currentLayer().code = c.code;
    ASSERT_FALSE(OpenImageFile(own, stem + ".tif", 0, false));
    ASSERT_FALSE(OpenImageFile(qt, stem + ".tiff", 0, false));
    const fpbuffer &a = own.currentLayer(), &b = qt.currentLayer();
    ASSERT_EQ(a.width, c.w);
    ASSERT_EQ(a.height, c.h);
    ASSERT_EQ(b.width, c.w);
    ASSERT_EQ(b.height, c.h);
    for (int p = 0; p < 3; ++p) {
      EXPECT_TRUE(std::equal(a.plane[p].x, a.plane[p].x + a.n, b.plane[p].x)) << p;
    }
    // The top-left pixel holds the file's first samples.
    if (c.code == cspace::kDefault && c.orientation != 4) {
      EXPECT_EQ(a.plane[1].x[size_t(c.h - 1) * size_t(c.w)], float(TestTiffSample(0, 0, 1) >> 8));
    }
    own.Paint(64, 64);
    qt.Paint(64, 64);
    const DisplayBitmap &x = own.currentBitmap(), &y = qt.currentBitmap();
    ASSERT_EQ(x.bytes(), y.bytes());
    EXPECT_EQ(std::memcmp(x.data(), y.data(), size_t(x.bytes())), 0);
  }
}

// The own 8-bit TIFF writer writes the file Qt's writer writes, byte for byte: from a
// bitmap, and from a float image as its rendered bitmap (values out of range, another
// colour space), over sizes whose strips of about 4 MB fall differently.
TEST_F(QtFilesTest, EightBitTiffsAreWrittenAsQtWritesThem) {
  QtImaging imaging;
  const CSpaceCode ycbcr = cspace::kYCbCr | 7;
  struct Case {
    int w, h;
    CSpaceCode code;
  };
  for (const Case& c :
       {Case{1, 1, cspace::kDefault}, Case{7, 5, cspace::kDefault}, Case{5, 4, ycbcr},
        Case{1500, 700, cspace::kDefault}, Case{1398102, 2, cspace::kDefault}}) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    fpbuffer f(c.w, c.h, cspace::kDefault);
    for (int p = 0; p < 3; ++p) {
      for (int k = 0; k < f.n; ++k) f.plane[p].x[k] = float((k * (7 + 5 * p)) % 301) - 20.5f;
    }
    f.convert(c.code);
    DisplayBitmap bitmap(c.w, c.h);
    f.todib(bitmap.toprow());
    ASSERT_EQ(imaging.Save(Path("qt.tif"), bitmap), kImagingOk);
    ASSERT_EQ(WriteTiffBytes(bitmap, Path("bitmap.tif")), nullptr);
    ASSERT_EQ(WriteTiffBytes(f, Path("planes.tif")), nullptr);
    const std::string qt = ReadBytes(Path("qt.tif"));
    EXPECT_EQ(ReadBytes(Path("bitmap.tif")), qt);
    EXPECT_EQ(ReadBytes(Path("planes.tif")), qt);
  }
}

TEST_F(QtFilesTest, AlphaBesideTheColoursKeepsThemWithoutFloatImages) {
  // Unassociated alpha, low and 0 among its samples: Qt's reader would blend the colours
  // with it, so the file's colours come through the own reader, as with float images.
  const int w = 41, h = 37;
  ASSERT_TRUE(WriteTestTiff(Path("rgba.tif"), w, h, 8, 4, false));
  LiveBlock<FileParams>().noFloatBuffersOnRead = 1;
  CImageView v(&host);
  ASSERT_FALSE(OpenImageFile(v, Path("rgba.tif"), 0, false));
  const DisplayBitmap& b = v.currentBitmap();
  ASSERT_EQ(b.width(), w);
  ASSERT_EQ(b.height(), h);
  int off = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < 3; ++k)
        off += b.row(h - 1 - y)[3 * x + 2 - k] != TestTiffSample(x, y, k) >> 8;
    }
  }
  EXPECT_EQ(off, 0);
  EXPECT_TRUE(v.currentLayer().empty());
}

// Qt decodes the opening the checks read: a BMP or TIFF replaced under its name after the
// check by one cut short (which the check would refuse, and Qt would show with rows it never
// filled) still shows the checked picture; the checked file cut short under the open is
// refused as changed, and the window keeps its picture.
TEST_F(QtFilesTest, QtDecodesTheOpeningTheChecksRead) {
  const QImage rgb = Picture(QImage::Format_RGB888);
  const QImage other = Picture(QImage::Format_RGB888).mirrored(true, false);
  ASSERT_TRUE(rgb.save(QString::fromStdString(Path("first.bmp"))));
  ASSERT_TRUE(rgb.save(QString::fromStdString(Path("first.tiff"))));
  for (const char* ext : {".bmp", ".tiff"}) {
    SCOPED_TRACE(ext);
    const std::string original = ReadBytes(Path(std::string("first") + ext));
    const std::string path = Path(std::string("picture") + ext);
    const auto write = [&](const std::string& at, const std::string& bytes) {
      std::ofstream(at, std::ios::binary) << bytes;
    };
    CImageView v(&host);
    ASSERT_TRUE(other.save(QString::fromStdString(Path(std::string("other") + ext))));
    ASSERT_FALSE(OpenImageFile(v, Path(std::string("other") + ext), 0, false));
    {
      write(path, original);
      CheckedHook hook([&](const std::string& p) {
        write(Path("new"), original.substr(0, original.size() - 40));
        fs::rename(Path("new"), p);
      });
      EXPECT_FALSE(OpenImageFile(v, path, 0, false));
      EXPECT_GE(CheckedHook::Runs(), 1);
      EXPECT_TRUE(Holds(v, rgb));
    }
    {
      ASSERT_FALSE(OpenImageFile(v, Path(std::string("other") + ext), 0, false));
      write(path, original);
      CheckedHook hook([](const std::string& p) { fs::resize_file(p, fs::file_size(p) - 40); });
      ui.ExpectMessage("The file changed while it was read.");
      EXPECT_TRUE(OpenImageFile(v, path, 0, false));
      EXPECT_GE(CheckedHook::Runs(), 1);
      EXPECT_TRUE(Holds(v, other));
    }
  }
}
