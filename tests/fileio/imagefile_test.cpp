// Opening and saving through an image window's dispatcher, the File-menu commands and the
// scratch slots. The general image library is a recording stand-in here; the real one
// (Qt's readers) is exercised by the Qt tests.
#include "fileio/imagefile.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "fileio/fits.h"
#include "fileio/fitswrite.h"
#include "fileio/formats.h"
#include "fileio/imaging.h"
#include "fileio/jpeg.h"
#include "fileio/png.h"
#include "fileio/test_tiff.h"
#include "fileio/tiff.h"
#include "fileio/tiffwrite.h"
#include "params/blocks/file.h"
#include "params/commandids/file.h"
#include "params/commandids/internal.h"
#include "platform/format.h"
#include "platform/parallel.h"
#include "platform/programdir.h"
#include "support/checked_hook.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;

namespace {
// Answers every load with a 5 x 4 picture of one colour (or a set failure) and records
// what it was asked.
class StandInImaging : public ImagingLibrary {
 public:
  ImagingLoad Load(const OpenedFile& file, uint64_t floatBytesPerPixel) override {
    loads.push_back(file.Path());
    floatBytes.push_back(floatBytesPerPixel);
    if (refuseAllocation) throw std::bad_alloc();
    ImagingLoad r;
    r.code = loadCode;
    r.depth = depth;
    if (loadCode == kImagingOk) {
      r.bitmap = DisplayBitmap(5, 4);
      for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 5; ++i) std::memcpy(r.bitmap.row(j) + 3 * i, "\x0A\x14\x1E", 3);
      }
    }
    return r;
  }
  uint32_t Save(const std::string& path, const DisplayBitmap&) override {
    saves.push_back(path);
    // The desktop's library writes what it encoded through the replacing writer.
    if (saveCode == kImagingOk && !encoded.empty()) {
      return WriteFileReplacing(path,
                                [this](std::FILE* f) {
                                  return std::fwrite(encoded.data(), 1, encoded.size(), f) ==
                                         encoded.size();
                                })
                 ? kImagingOk
                 : kImagingWriteFailed;
    }
    return saveCode;
  }
  std::vector<std::string> loads, saves;
  std::vector<uint64_t> floatBytes;
  bool refuseAllocation = false;  // a load throws a plain std::bad_alloc
  uint32_t loadCode = kImagingOk, saveCode = kImagingOk;
  std::string encoded;  // written by a save when not empty
  int depth = 24;
};

class ImageFileTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    SetAutoQuery(false);  // the save pages stay shut
    previous_ = SetImaging(&imaging);
  }
  void TearDown() override {
    SetImaging(previous_);
    ZepTest::TearDown();
  }
  // A window holding a w x h ramp in its current layer and bitmap.
  void Fill(CImageView& v, int w, int h) {
    fpbuffer& f = v.currentLayer();
    f.dim(w, h, 0x17);
    for (int c = 0; c < 3; ++c) f.plane[c].ramp(float(20 * c), 1.0f);
    v.currentBitmap() = DisplayBitmap(w, h);
    f.todib(v.currentBitmap().toprow());
  }
  std::string Path(const std::string& name) { return (home / name).string(); }
  // Whether the window still holds exactly what Fill put there.
  static bool Untouched(CImageView& v, int w, int h) {
    const fpbuffer& f = v.currentLayer();
    if (f.width != w || f.height != h || v.currentBitmap().width() != w) return false;
    for (int k = 0; k < f.n; ++k) {
      if (f.plane[1].x[k] != 20.0f + float(k)) return false;
    }
    return true;
  }

  FakeHost host;
  StandInImaging imaging;

 private:
  ImagingLibrary* previous_ = nullptr;
};

void WriteSizedFile(const std::string& path, size_t bytes) {
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}
}  // namespace

TEST_F(ImageFileTest, ExtensionChoosesTheReaderIgnoringCase) {
  fpbuffer source(3, 2, 0x17);
  source.plane[0].fill(257 / 257.0f);
  source.plane[1].fill(65535 / 257.0f);
  struct Case {
    const char* name;
    bool own;  // read by the PNG reader, not the general library
  };
  for (const Case& c : {Case{"photo.png", true}, Case{"photo.Png", true}, Case{"PHOTO.PNG", true},
                        Case{"photo.jpeg", false}, Case{"photo.tiff", false}}) {
    ASSERT_EQ(WritePng(source, Path(c.name), 16, 6), nullptr);
    CImageView v(&host);
    imaging.loads.clear();
    EXPECT_FALSE(OpenImageFile(v, Path(c.name), 0, false)) << c.name;
    EXPECT_EQ(imaging.loads.empty(), c.own) << c.name;
    if (c.own) {
      EXPECT_EQ(v.currentLayer().plane[0].x[0], 1.0f) << c.name;  // 16-bit samples unrounded
      EXPECT_EQ(v.currentLayer().plane[1].x[5], 255.0f) << c.name;
      EXPECT_EQ(v.fileInfo.bitsPerChannel, 16);
    } else {
      EXPECT_EQ(v.currentLayer().width, 5) << c.name;  // the library's picture
      EXPECT_EQ(v.currentLayer().plane[2].x[0], 10.0f) << c.name;
    }
    EXPECT_EQ(v.currentBitmap().width(), v.currentLayer().width);
  }
}

TEST_F(ImageFileTest, TitleGivesTheSizeInKilobytesOrMegabytes) {
  struct Case {
    size_t bytes;
    const char* title;
  };
  for (const Case& c : {Case{999999, "%s  ( 999.999 KB )"}, Case{1000000, "%s  ( 1.000 MB )"}}) {
    const std::string path = Path(Format("f%zu.dat", c.bytes));
    WriteSizedFile(path, c.bytes);
    CImageView v(&host);
    Fill(v, 4, 3);
    EXPECT_FALSE(OpenImageFile(v, path, 0, false));
    EXPECT_EQ(v.frameTitle, Format(c.title, path.c_str()));
    EXPECT_EQ(host.title, v.frameTitle);
  }
}

TEST_F(ImageFileTest, FailedOpensLeaveTheWindowAsItWas) {
  std::ofstream(Path("broken.png"), std::ios::binary) << "\x89PNG\r\n\x1a\n broken";
  std::ofstream(Path("broken.fdib"), std::ios::binary) << std::string(20, '\0');
  std::ofstream(Path("a.IFS"), std::ios::binary) << "ifs";
  std::ofstream(Path("grey.gif"), std::ios::binary) << "gif";
  imaging.loadCode = kImagingInvalidData;
  CImageView v(&host);
  Fill(v, 4, 3);
  v.panX = 7;

  ui.ExpectMessage("File Doesn't Exist");
  EXPECT_TRUE(OpenImageFile(v, Path("missing.png"), 0, false));
  EXPECT_EQ(ui.messages.back().caption, Path("missing.png"));

  // A PNG the own reader refuses goes to the general library before any message.
  ui.ExpectMessage("Load image failed:\n3 - The file is damaged or not an image.");
  EXPECT_TRUE(OpenImageFile(v, Path("broken.png"), 0, false));
  EXPECT_EQ(imaging.loads.size(), 1u);
  ui.ExpectMessage("Problem reading FDIB file");
  EXPECT_TRUE(OpenImageFile(v, Path("broken.fdib"), 0, false));
  EXPECT_EQ(ui.messages.back().caption, "ERROR");
  ui.ExpectMessage("Problem reading IFS file");
  EXPECT_TRUE(OpenImageFile(v, Path("a.IFS"), 0, false));
  EXPECT_EQ(ui.messages.back().caption, "ERROR");

  // A depth other than 24 or 32 bits is refused, named by the extension as written.
  imaging.loadCode = kImagingOk;
  imaging.depth = 8;
  ui.ExpectMessage("This .gif subformat is not supported!");
  EXPECT_TRUE(OpenImageFile(v, Path("grey.gif"), 0, false));
  EXPECT_TRUE(Untouched(v, 4, 3));
  EXPECT_EQ(v.panX, 7);

  imaging.depth = 32;  // the fourth byte is dropped by the library: taken
  EXPECT_FALSE(OpenImageFile(v, Path("grey.gif"), 0, false));
  EXPECT_EQ(v.currentLayer().width, 5);
  EXPECT_EQ(v.panX, 0);  // another size: the pans go back
}

TEST_F(ImageFileTest, PansStayForAnImageOfTheSameSize) {
  fpbuffer same(4, 3, 0x17);
  ASSERT_EQ(WritePng(same, Path("same.png"), 8, 1), nullptr);
  CImageView v(&host);
  Fill(v, 4, 3);
  v.panX = 3;
  v.panY = -2;
  EXPECT_FALSE(OpenImageFile(v, Path("same.png"), 0, false));
  EXPECT_EQ(v.panX, 3);
  EXPECT_EQ(v.panY, -2);
}

TEST_F(ImageFileTest, WithoutFloatBuffersOnRead) {
  fpbuffer image(3, 2, 0x17);
  ASSERT_FALSE(image.write(Path("x.fdib"), false));
  std::ofstream(Path("x.fit"), std::ios::binary) << "SIMPLE";
  LiveBlock<FileParams>().noFloatBuffersOnRead = 1;
  CImageView v(&host);
  Fill(v, 4, 3);
  v.otherLayer().dim(2, 2, 0x17);
  // A refused file lets no float image go.
  ui.ExpectMessage("Can't read FDIB without floating point buffers.");
  EXPECT_TRUE(OpenImageFile(v, Path("x.fdib"), 0, false));
  ui.ExpectMessage("Can't read FIT without floating point buffers.");
  EXPECT_TRUE(OpenImageFile(v, Path("x.fit"), 0, false));
  EXPECT_TRUE(Untouched(v, 4, 3));
  EXPECT_EQ(v.otherLayer().width, 2);

  // A PNG goes to the general library and arrives as a bitmap alone; both float images go.
  ASSERT_EQ(WritePng(image, Path("x.png"), 8, 1), nullptr);
  EXPECT_FALSE(OpenImageFile(v, Path("x.png"), 0, false));
  EXPECT_EQ(imaging.loads.size(), 1u);
  EXPECT_EQ(imaging.floatBytes.back(), 0u);  // no float image will be made of it
  EXPECT_EQ(v.currentBitmap().width(), 5);
  EXPECT_TRUE(v.layers[0].empty());
  EXPECT_TRUE(v.layers[1].empty());
}

TEST_F(ImageFileTest, JpegOwnRoadAndItsRefusals) {
  const DisplayBitmap source(6, 5);
  ASSERT_FALSE(WriteJpeg(Path("a.jpg"), source.toprow(), 6, 5, 90, 3));
  CImageView v(&host);
  Fill(v, 4, 3);
  EXPECT_FALSE(OpenImageFile(v, Path("a.jpg"), 0, false));
  EXPECT_TRUE(imaging.loads.empty());
  EXPECT_EQ(v.currentLayer().width, 6);
  EXPECT_EQ(v.fileInfo.colourType, 3);

  if (fs::exists("/usr/bin/convert")) {
    ASSERT_EQ(
        std::system(("/usr/bin/convert " + Path("a.jpg") + " -colorspace CMYK " + Path("cmyk.jpg"))
                        .c_str()),
        0);
    ui.ExpectMessageStartingWith("\nWidth = 6, Height = 5\nNumber of Channels = 4");
    EXPECT_TRUE(OpenImageFile(v, Path("cmyk.jpg"), 0, false));
    EXPECT_EQ(ui.messages.back().caption, "This particular subformat of JPEG is not supported!");
    EXPECT_EQ(v.currentLayer().width, 6);
  }
  // Cut short: the own decoder refuses it, so the general library gets it.
  const std::string bytes = ReadBytes(Path("a.jpg"));
  std::ofstream(Path("cut.jpg"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  imaging.loadCode = kImagingInvalidData;
  ui.ExpectMessageStartingWith("Load image failed:");
  EXPECT_TRUE(OpenImageFile(v, Path("cut.jpg"), 0, false));
  EXPECT_EQ(imaging.loads.size(), 1u);
  EXPECT_EQ(v.currentLayer().width, 6);
}

TEST_F(ImageFileTest, SavesByExtensionAndSaysWhenTheyFail) {
  CImageView v(&host);
  Fill(v, 4, 3);
  v.currentLayer().plane[0].x[0] = 300.0f;
  v.currentLayer().plane[1].x[0] = 150.0f;
  v.currentLayer().plane[2].x[0] = 60.0f;
  LiveBlock<FileParams>().pngBitDepth = 8;
  EXPECT_FALSE(SaveImageFile(v, Path("out.PNG"), 0));
  fpbuffer back;
  ImageFileInfo info;
  LoadPng(back, Path("out.PNG"), info);
  ASSERT_EQ(info.message, nullptr);
  const size_t bottomLeft = 0;  // row 0 is the bottom row in both
  EXPECT_EQ(back.plane[0].x[bottomLeft], 255.0f);
  EXPECT_EQ(back.plane[1].x[bottomLeft], 128.0f);
  EXPECT_EQ(back.plane[2].x[bottomLeft], 51.0f);

  EXPECT_FALSE(SaveImageFile(v, Path("out.fdib"), 0));
  EXPECT_EQ(fs::file_size(Path("out.fdib")), 16u + 3 * 12 * 4);
  EXPECT_FALSE(SaveImageFile(v, Path("out.bmp"), 0));
  EXPECT_EQ(imaging.saves, std::vector<std::string>{Path("out.bmp")});
  EXPECT_EQ(v.filePath, "");  // saving names no file for the window

  LiveBlock<FileParams>().pngBitDepth = 12;
  ui.ExpectMessage("Bit Depth Must be 8 or 16!");
  EXPECT_TRUE(SaveImageFile(v, Path("bad.png"), 0));
  EXPECT_EQ(ui.messages.back().caption, Path("bad.png"));
  EXPECT_FALSE(fs::exists(Path("bad.png")));
  imaging.saveCode = kImagingUnknownFormat;
  ui.ExpectMessage("Save image failed:\n2 - The format of the file is not supported.");
  EXPECT_TRUE(SaveImageFile(v, Path("out.xyz"), 0));
  ui.ExpectMessage("Problem writing FDIB file.\nNo such file or directory");
  EXPECT_TRUE(SaveImageFile(v, Path("no/such/dir/out.fdib"), 0));
  // A mask that is not the image's size is refused, and out.fdib stays as it was.
  v.currentLayer().mask.dim(2, 2);
  ui.ExpectMessage(
      "The selection mask is not the size of the image: the FDIB file was not written.");
  EXPECT_TRUE(SaveImageFile(v, Path("out.fdib"), 0));
  EXPECT_EQ(fs::file_size(Path("out.fdib")), 16u + 3 * 12 * 4);
  v.currentLayer().mask.free();

  // Without float data: the float formats refuse, PNG and TIF go to the library.
  v.currentLayer().clear(true);
  for (const char* ext : {"FIT", "FDIB", "IFS"}) {
    ui.ExpectMessage(Format("%s not supported without floating point buffer.", ext));
    EXPECT_TRUE(SaveImageFile(v, Path(std::string("n.") + ext), 0));
  }
  imaging.saveCode = kImagingOk;
  EXPECT_FALSE(SaveImageFile(v, Path("n.png"), 0));
  EXPECT_EQ(imaging.saves.back(), Path("n.png"));

  // An empty window saves nothing and says so.
  CImageView empty(&host);
  ui.ExpectMessage("Problem Writing JPG File");
  EXPECT_TRUE(SaveImageFile(empty, Path("e.jpg"), 0));
  EXPECT_FALSE(fs::exists(Path("e.jpg")));
}

TEST_F(ImageFileTest, TiffDepthChoosesTheWriter) {
  CImageView v(&host);
  Fill(v, 4, 3);
  // 8 bits are written as the library wrote them (its own test compares the bytes), and
  // read back by the own reader.
  LiveBlock<FileParams>().tiffBitDepth = 8;
  EXPECT_FALSE(SaveImageFile(v, Path("eight.tif"), 0));
  LiveBlock<FileParams>().tiffBitDepth = 16;
  EXPECT_FALSE(SaveImageFile(v, Path("sixteen.tif"), 0));
  EXPECT_TRUE(imaging.saves.empty());
  for (const char* name : {"eight.tif", "sixteen.tif"}) {
    CImageView w(&host);
    EXPECT_FALSE(OpenImageFile(w, Path(name), 0, false));
    EXPECT_EQ(w.currentLayer().plane[1].x[5], 25.0f) << name;
  }
  EXPECT_TRUE(imaging.loads.empty());  // the own reader took them
}

// An 8-bit colour TIFF is read by the own reader into an RGB image; in another colour
// space, or with its rows in another order, it goes to the general library as before.
TEST_F(ImageFileTest, EightBitColourTiffTakesTheOwnReaderIntoRgb) {
  struct Case {
    const char* name;
    int orientation;
    CSpaceCode code;
    bool own;
  };
  for (const Case& c :
       {Case{"rgb.tif", 0, cspace::kDefault, true}, Case{"ycbcr.tif", 0, cspace::kYCbCr | 7, false},
        Case{"bottom.tif", ORIENTATION_BOTLEFT, cspace::kDefault, false}}) {
    ASSERT_TRUE(WriteTestTiff(Path(c.name), 7, 3, 8, 3, false, COMPRESSION_NONE, c.orientation));
    CImageView v(&host);
    v.currentLayer().code = c.code;
    imaging.loads.clear();
    EXPECT_FALSE(OpenImageFile(v, Path(c.name), 0, false)) << c.name;
    EXPECT_EQ(imaging.loads.empty(), c.own) << c.name;
    EXPECT_EQ(v.currentLayer().width, c.own ? 7 : 5) << c.name;
  }
}

// A TIFF whose samples no reader takes as they are is refused with its layout, with float
// images and without; without them, signed samples never reach the general library, which
// would misread them, and unsigned 16-bit ones still do.
TEST_F(ImageFileTest, TiffLayoutsNoReaderTakesAreNamed) {
  const auto grey = [this](const char* name, int bits, int format) {
    TIFF* tif = TIFFOpen(Path(name).c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 3u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    const uint8_t line[24] = {0xC0, 0x87};  // -30784 as a little-endian int16
    const bool ok = TIFFWriteScanline(tif, const_cast<uint8_t*>(line), 0, 0) == 1;
    TIFFClose(tif);
    return ok;
  };
  ASSERT_TRUE(grey("s64.tif", 64, SAMPLEFORMAT_INT));
  ASSERT_TRUE(grey("s16.tif", 16, SAMPLEFORMAT_INT));
  ASSERT_TRUE(grey("u16.tif", 16, SAMPLEFORMAT_UINT));
  const struct {
    const char* name;
    bool noFloat;
    const char* layout;  // null: read
  } cases[] = {
      {"s64.tif", false, "64-bit signed integer samples, 1 per pixel, grey."},
      {"s64.tif", true, "64-bit signed integer samples, 1 per pixel, grey."},
      {"s16.tif", true, "16-bit signed integer samples, 1 per pixel, grey."},
      {"s16.tif", false, nullptr},
      {"u16.tif", true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + std::string(c.noFloat ? " without float images" : ""));
    LiveBlock<FileParams>().noFloatBuffersOnRead = c.noFloat;
    CImageView v(&host);
    Fill(v, 4, 3);
    imaging.loads.clear();
    if (c.layout) {
      ui.ExpectMessage(std::string("This .tif subformat is not supported!\n") + c.layout);
    }
    EXPECT_EQ(OpenImageFile(v, Path(c.name), 0, false), c.layout != nullptr);
    EXPECT_EQ(v.currentBitmap().width(), c.layout ? 4 : c.noFloat ? 5 : 3);
    EXPECT_EQ(imaging.loads.size(), c.noFloat && !c.layout ? 1u : 0u);
    if (!c.noFloat && !c.layout) {
      EXPECT_EQ(v.currentLayer().plane[0].x[0], -30784.0f * float(1.0 / 128.4980392));
    }
  }
}

TEST_F(ImageFileTest, OpenAndSaveDialogs) {
  fpbuffer image(3, 2, 0x17);
  ASSERT_EQ(WritePng(image, Path("d.png"), 8, 1), nullptr);
  CImageView v(&host);
  ui.ExpectOpenDialog({true, Path("d.png"), 2, true});
  EXPECT_EQ(v.Dispatch(cmd::OpenImage), StepOutcome::Done);
  EXPECT_EQ(ui.fileDialogs.back().filter, kFilterWithFloat);
  EXPECT_EQ(v.filterIndex, 2);
  EXPECT_TRUE(v.filePresent);
  EXPECT_EQ(v.filePath, Path("d.png"));
  EXPECT_EQ(v.currentLayer().width, 3);

  // A name without an extension gets the selected filter's.
  struct Case {
    int filter;
    bool withFloat;
    const char* ext;
  };
  for (const Case& c : {Case{6, true, "fit"}, Case{1, true, "png"}, Case{7, true, "fdib"},
                        Case{6, false, "ifs"}, Case{3, false, "jpg"}}) {
    EXPECT_STREQ(DefaultSaveExtension(c.filter, c.withFloat), c.ext);
  }
  ui.ExpectSaveDialog({true, Path("saved"), 7, false});
  EXPECT_EQ(v.Dispatch(cmd::SaveImageAs), StepOutcome::Done);
  EXPECT_TRUE(fs::exists(Path("saved.fdib")));
  EXPECT_EQ(ui.fileDialogs.back().defaultExtension, "PNG");
  EXPECT_EQ(ui.fileDialogs.back().filterIndex, 2);
  EXPECT_EQ(v.filterIndex, 2);  // Save Image As does not change it
  ui.ExpectSaveDialog({true, Path("typed.fdib"), 3, true});
  EXPECT_EQ(v.Dispatch(cmd::SaveImageAs), StepOutcome::Done);
  EXPECT_TRUE(fs::exists(Path("typed.fdib")));  // a typed extension is kept
  ui.ExpectSaveDialog({});                      // cancelled: nothing happens
  EXPECT_EQ(v.Dispatch(cmd::SaveImageAs), StepOutcome::DidNotRun);

  // With Ctrl held the commands only become the current operation.
  Flags().CtrlHeld = true;
  v.Dispatch(cmd::OpenImage);
  EXPECT_EQ(v.f2OperationId, cmd::OpenImage);
  Flags().CtrlHeld = true;
  EXPECT_EQ(v.Dispatch(cmd::Refresh), StepOutcome::DidNotRun);
  EXPECT_EQ(v.f2OperationId, cmd::Refresh);

  // The short list when float buffers are off on read.
  LiveBlock<FileParams>().noFloatBuffersOnRead = 1;
  ui.ExpectOpenDialog({});
  v.Dispatch(cmd::OpenImage);
  EXPECT_EQ(ui.fileDialogs.back().filter, kFilterWithoutFloat);
}

// The dialogs' filter strings are literal data: they must list the table's dialog rows, in
// the table's order, each by its name and its pattern, and the entry of all formats must
// hold every listed pattern.
TEST(ImageFormatTable, TheDialogFiltersListTheTableRows) {
  for (const bool withFloat : {true, false}) {
    SCOPED_TRACE(withFloat);
    std::vector<std::string> parts;
    std::string part;
    for (const char c : std::string(withFloat ? kFilterWithFloat : kFilterWithoutFloat)) {
      if (c != '|') {
        part += c;
        continue;
      }
      parts.push_back(part);
      part.clear();
    }
    EXPECT_TRUE(part.empty());  // the string ends with its separator
    const std::vector<const ImageFormat*> rows = DialogFormats(withFloat);
    ASSERT_EQ(parts.size(), 2 * (rows.size() + 1));
    std::string names;
    for (size_t k = 0; k < rows.size(); ++k) {
      const ImageFormat& row = *rows[k];
      std::string pattern = std::string("*.") + row.saveExtension;
      for (char& c : pattern) c = char(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(parts[2 + 2 * k], row.name);
      EXPECT_EQ(parts[3 + 2 * k], pattern);
      EXPECT_NE(parts[1].find(pattern + ";"), std::string::npos) << pattern;
      EXPECT_EQ(&FindImageFormat(pattern.substr(1)), &row);
      names += (k ? ", " : "") + std::string(row.name);
    }
    EXPECT_EQ(parts[0], names);
  }
  // The short list's extra ';' closes its patterns: an empty pattern the dialogs skip.
  EXPECT_NE(std::string(kFilterWithoutFloat).find("*.ifs;|"), std::string::npos);
  EXPECT_EQ(DialogFilter(true), std::string(kFilterWithFloat).substr(0, 170));
  EXPECT_EQ(DialogFilter(false), kFilterWithoutFloat);
}

TEST(ImageFormatTable, ExtensionsFindTheirRowsAndEveryOtherOneTheLibrary) {
  const ImageFormat& library = FindImageFormat(".gif");
  EXPECT_EQ(library.open, OpenLibraryFile);
  EXPECT_TRUE(library.extensions.empty());
  for (const char* other : {"", ".", ".jpeg", ".tiff", ".png.bak", ".FITZ"}) {
    EXPECT_EQ(&FindImageFormat(other), &library) << other;
  }
  EXPECT_EQ(FindImageFormat(".Fts").open, OpenFitsFile);
  EXPECT_EQ(FindImageFormat(".jpg").describe, DescribeJpeg);
  EXPECT_EQ(FindImageFormat(".BMP").open, OpenLibraryFile);  // listed, read by the library
  EXPECT_EQ(FindImageFormat(".ifs").optionsPage, kIfsOptionsPage);
}

namespace {
// A codec registered from outside: it records its calls and reads a 2 x 2 image.
std::vector<std::string> registeredCalls;
bool OpenRegistered(ImageOpener& o) {
  registeredCalls.push_back("open " + o.extension());
  o.view().currentLayer().dim(2, 2, 0x17);
  return o.FloatEnding();
}
bool SaveRegistered(CImageView&, const std::string& path, int mode) {
  registeredCalls.push_back("save " + path.substr(path.size() - 4) + " " + std::to_string(mode));
  return false;
}
}  // namespace

TEST_F(ImageFileTest, ARegisteredFormatTakesItsExtensionsInPlaceOfTheDefaultRow) {
  const ImageFormat saved = FindImageFormat(".ifs");
  ImageFormat row = saved;
  row.open = OpenRegistered;
  row.save = SaveRegistered;
  RegisterImageFormat(row);
  ImageFormat extra = row;
  extra.name = "Extra";
  extra.extensions = {".XTR"};
  extra.saveExtension = nullptr;  // not in the dialogs
  RegisterImageFormat(extra);
  WriteSizedFile(Path("a.IFS"), 10);
  WriteSizedFile(Path("b.xtr"), 10);
  CImageView v(&host);
  const bool openedIfs = OpenImageFile(v, Path("a.IFS"), 0, false);
  const bool openedExtra = OpenImageFile(v, Path("b.xtr"), 0, false);
  const bool savedIfs = SaveImageFile(v, Path("c.ifs"), -1);
  const std::vector<const ImageFormat*> listed = DialogFormats(true);
  const ImageFormat& library = FindImageFormat(".gif");
  RegisterImageFormat(saved);  // the rest of the tests see the default row again

  EXPECT_FALSE(openedIfs);
  EXPECT_FALSE(openedExtra);
  EXPECT_FALSE(savedIfs);
  EXPECT_EQ(registeredCalls, (std::vector<std::string>{"open .IFS", "open .xtr", "save .ifs -1"}));
  EXPECT_EQ(v.filePath, Path("b.xtr"));
  EXPECT_EQ(v.currentLayer().width, 2);
  EXPECT_EQ(listed.size(), 7u);  // the dialogs keep their rows and order
  EXPECT_STREQ(listed.back()->name, "IFS");
  EXPECT_TRUE(library.extensions.empty());  // the library stays last
  EXPECT_TRUE(imaging.loads.empty());
  EXPECT_TRUE(imaging.saves.empty());
}

TEST_F(ImageFileTest, MoveToRecycleBinAsksFirstAndNeverDeletes) {
  fpbuffer image(3, 2, 0x17);
  ASSERT_EQ(WritePng(image, Path("t.png"), 8, 1), nullptr);
  CImageView v(&host);
  EXPECT_FALSE(v.QueryCommand(cmd::MoveToRecycleBin).enabled);
  EXPECT_FALSE(v.QueryCommand(cmd::Refresh).enabled);
  ui.ExpectOpenDialog({true, Path("t.png"), 1, true});
  v.Dispatch(cmd::OpenImage);
  ASSERT_TRUE(v.filePresent);
  fs::create_directory(home / "trash");
  ui.trashFolder = (home / "trash").string();
  const std::string question = "Move t.png to the trash?";

  // No, or the box closed with Escape: nothing moves, nothing is said.
  for (DialogResult answer : {DialogResult::No, DialogResult::Cancel}) {
    ui.ExpectMessage(question, answer);
    v.Dispatch(cmd::MoveToRecycleBin);
    ui.VerifyAllAnswered();
    EXPECT_EQ(ui.messages.back().style.buttons, MessageButtons::YesNo);
    EXPECT_TRUE(fs::exists(Path("t.png")));
    EXPECT_TRUE(v.filePresent);
    EXPECT_TRUE(v.QueryCommand(cmd::Refresh).enabled);
  }

  // No trash: the file stays where it is.
  ui.trashFolder.clear();
  ui.ExpectMessage(question, DialogResult::Yes)
      .ExpectMessage(Path("t.png") +
                     " could not be moved to the trash. The file has not been deleted.");
  v.Dispatch(cmd::MoveToRecycleBin);
  EXPECT_TRUE(fs::exists(Path("t.png")));
  EXPECT_TRUE(v.filePresent);

  ui.trashFolder = (home / "trash").string();
  ui.ExpectMessage(question, DialogResult::Yes);
  v.Dispatch(cmd::MoveToRecycleBin);
  EXPECT_TRUE(fs::exists(home / "trash" / "t.png"));
  EXPECT_FALSE(fs::exists(Path("t.png")));
  EXPECT_FALSE(v.filePresent);
  EXPECT_EQ(v.filePath, "");
  EXPECT_EQ(v.currentLayer().width, 3);  // the image stays in the window
  EXPECT_FALSE(v.QueryCommand(cmd::Refresh).enabled);
  EXPECT_EQ(ui.paneText[4], "t.png moved to " + (home / "trash" / "t.png").string());
}

TEST_F(ImageFileTest, CommandLineOpenRemovesQuotesAndRunsOnce) {
  fpbuffer image(3, 2, 0x17);
  ASSERT_EQ(WritePng(image, Path("c l.png"), 8, 1), nullptr);
  CommandLine() = "\"" + Path("c l.png") + "\"";
  CImageView v(&host);
  v.Dispatch(cmd::CommandLineOpen);
  EXPECT_TRUE(v.filePresent);
  EXPECT_EQ(v.filePath, Path("c l.png"));
  CImageView w(&host);
  w.Dispatch(cmd::CommandLineOpen);  // once per process
  EXPECT_FALSE(w.filePresent);
  CommandLine().clear();
}

TEST_F(ImageFileTest, NoFloatOptionAndFileInformation) {
  CImageView v(&host);
  v.Dispatch(cmd::NoFloatingPointBuffersOnRead);
  EXPECT_EQ(LiveBlock<FileParams>().noFloatBuffersOnRead, 1);
  EXPECT_EQ(v.QueryCommand(cmd::NoFloatingPointBuffersOnRead).checked, 1);
  EXPECT_EQ(host.popdowns, std::vector<int>{1});
  v.Dispatch(cmd::NoFloatingPointBuffersOnRead);
  EXPECT_EQ(LiveBlock<FileParams>().noFloatBuffersOnRead, 0);

  fpbuffer image(3, 2, 0x17);
  ASSERT_EQ(WritePng(image, Path("i.png"), 8, 1), nullptr);
  OpenImageFile(v, Path("i.png"), 0, false);
  ui.ExpectMessageStartingWith("\nUsed FDIB to load file.\nWidth = 3, Height = 2");
  v.Dispatch(cmd::FileInformation);
  EXPECT_EQ(ui.messages.back().caption, Path("i.png"));
  EXPECT_TRUE(ui.messages.back().style.notice);  // information, not a failure
}

TEST_F(ImageFileTest, SlotsStoreRecallCombineAndDelete) {
  CImageView v(&host);
  Fill(v, 3, 2);
  v.currentLayer().plane[2].x[4] = -1.25e-7f;
  v.currentLayer().clearmask();
  v.currentLayer().mask.setbit(5, true);
  const fpbuffer original(v.currentLayer());
  v.Dispatch(cmd::StoreZep3Fdib);  // Store 3
  ASSERT_TRUE(fs::exists(home / "ZEP3.FDIB"));
  EXPECT_EQ(fs::file_size(home / "ZEP3.FDIB"), 92u);

  // Recall into a window in another space: bit-exact, with code and mask, and the other
  // layer follows into the recalled space.
  CImageView w(&host);
  Fill(w, 5, 5);
  w.currentLayer().convert(0x20000 | 7);
  w.otherLayer().dim(2, 2, 0x20000 | 7);
  w.otherLayer().plane[0].fill(100.0f);
  w.Dispatch(cmd::RecallZep3Fdib);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(std::memcmp(w.currentLayer().plane[c].x, original.plane[c].x, 6 * sizeof(float)), 0);
  }
  EXPECT_EQ(w.currentLayer().code, 0x17u);
  EXPECT_TRUE(w.currentLayer().mask.getbit(5));
  EXPECT_EQ(w.otherLayer().code, 0x17u);
  EXPECT_EQ(w.currentBitmap().width(), 3);

  // An empty slot: the message with its name and why, nothing changed.
  ui.ExpectMessage("ZEP7.FDIB\nThe slot is empty");
  w.Dispatch(cmd::RecallZep7Fdib);
  EXPECT_EQ(ui.messages.back().caption, "Problem reading!");
  EXPECT_EQ(w.currentLayer().width, 3);

  // A slot file that is not what its header says: named as damaged.
  std::ofstream(home / "ZEP4.FDIB") << "short";
  ui.ExpectMessage("ZEP4.FDIB\nThe file is damaged or holds no FDIB image");
  w.Dispatch(cmd::RecallZep4Fdib);
  EXPECT_EQ(w.currentLayer().width, 3);

  v.Dispatch(cmd::StoreZep1Fdib);  // Store 1, then add it to itself
  v.Dispatch(cmd::AddZep1Fdib);
  EXPECT_EQ(v.currentLayer().plane[1].x[3], 2 * original.plane[1].x[3]);
  v.Dispatch(cmd::SubtractZep1Fdib);
  EXPECT_EQ(v.currentLayer().plane[1].x[3], original.plane[1].x[3]);
  CImageView other(&host);
  Fill(other, 4, 4);
  ui.ExpectMessage(
      "Problem adding ZEP1.FDIB!\nThe sizes differ: this image is 4 x 4, the stored one 3 x 2");
  other.Dispatch(cmd::AddZep1Fdib);
  EXPECT_TRUE(Untouched(other, 4, 4));
  ui.ExpectMessage("Problem subtracting ZEP2.FDIB!\nThe slot is empty");
  other.Dispatch(cmd::SubtractZep2Fdib);
  // A stored image of the same size but other planes is not combined either.
  Fill(other, 3, 2);
  other.currentLayer().convert(0x2000 | 7);
  const float before = other.currentLayer().plane[0].x[2];
  ui.ExpectMessage(
      "Problem adding ZEP1.FDIB!\nThe planes differ: this image has 4, the stored one 3");
  other.Dispatch(cmd::AddZep1Fdib);
  EXPECT_EQ(other.currentLayer().plane[0].x[2], before);

  std::ofstream(home / "zep42.fdib") << "x";
  std::ofstream(home / "ZEPHYR.txt") << "x";
  std::ofstream(home / "keep.FDIB") << "x";
  v.Dispatch(cmd::DeleteAllScratchFiles);
  EXPECT_FALSE(fs::exists(home / "ZEP1.FDIB"));
  EXPECT_FALSE(fs::exists(home / "ZEP3.FDIB"));
  EXPECT_FALSE(fs::exists(home / "zep42.fdib"));
  EXPECT_TRUE(fs::exists(home / "ZEPHYR.txt"));
  EXPECT_TRUE(fs::exists(home / "keep.FDIB"));
}

// The limit on a file's size (ulimit -f) below what a save writes: every writer's save fails
// with its message and the system's reason, the program lives on (the signal would end it),
// the target keeps its bytes and no temporary file stays beside it.
TEST_F(ImageFileTest, ASaveBeyondTheFileSizeLimitFailsAndKeepsTheTarget) {
  CImageView v(&host);
  Fill(v, 64, 64);
  // Samples that do not compress, so that every format's file passes the limit.
  uint32_t seed = 12345;
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < v.currentLayer().n; ++k) {
      seed = seed * 1664525u + 1013904223u;
      v.currentLayer().plane[c].x[k] = float(seed >> 24);
    }
  }
  v.currentLayer().todib(v.currentBitmap().toprow());
  FileParams& p = LiveBlock<FileParams>();
  p.pngBitDepth = 8;
  p.tiffBitDepth = 16;
  p.jpegQuality = 100;
  const fs::path dir = home / "saves";
  fs::create_directories(dir);
  imaging.encoded = std::string(8192, 'x');
  const char* const libraryText = "Save image failed:\n5 - The file could not be written.";
  const struct {
    const char* name;
    const char* text;  // the format's own text, before the reason
    int tiffBits = 16;
  } saves[] = {{"big.png", "Problem writing PNG file!"},
               {"big.fdib", "Problem writing FDIB file."},
               {"big.tif", "Problem writing TIFF file!"},
               {"big8.tif", libraryText, 8},
               {"big.fit", "Can't close file, status = 106 (error writing to FITS file)"},
               {"big.jpg", "Problem Writing JPG File"},
               {"big.bmp", libraryText},
               {"big.ppm", libraryText},
               {"big.webp", libraryText}};
  std::vector<std::string> kept;
  for (const auto& save : saves) {
    std::ofstream(dir / save.name) << "old";
    kept.push_back(save.name);
  }
  std::sort(kept.begin(), kept.end());
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The parallel loops' threads are not in this process.
    SetParallelThreads(1);
    close(channel[0]);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string said;
    for (const auto& save : saves) {
      p.tiffBitDepth = save.tiffBits;
      ui.ExpectMessageStartingWith("");
      const size_t shown = ui.messages.size();
      const bool failed = SaveImageFile(v, (dir / save.name).string(), 0);
      said += failed && ui.messages.size() == shown + 1 ? ui.messages.back().text : "no message";
      said += '\0';
    }
    (void)!write(channel[1], said.data(), said.size());
    _exit(0);
  }
  close(channel[1]);
  std::string said;
  char buffer[256];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, size_t(got));
  }
  close(channel[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  size_t at = 0;
  for (const auto& save : saves) {
    const size_t end = said.find('\0', at);
    ASSERT_NE(end, std::string::npos) << save.name;
    EXPECT_EQ(said.substr(at, end - at), std::string(save.text) + "\nFile too large") << save.name;
    at = end + 1;
    EXPECT_EQ(ReadBytes(dir / save.name), "old") << save.name;
  }
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(dir)) entries.push_back(e.path().filename());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, kept);
}

// A save into a folder that is not there says why once, after the format's text; a library
// that fails before it writes says no reason, least of all an earlier save's.
TEST_F(ImageFileTest, AFailedSaveSaysTheReasonOfItsOwnWriteOnly) {
  CImageView v(&host);
  Fill(v, 4, 3);
  imaging.encoded = "BM";
  LiveBlock<FileParams>().tiffBitDepth = 8;
  const std::string libraryText = "Save image failed:\n5 - The file could not be written.";
  for (const char* name : {"gone/x.tif", "gone/x.bmp", "gone/x.webp"}) {
    ui.ExpectMessage(libraryText + "\nNo such file or directory");
    EXPECT_TRUE(SaveImageFile(v, Path(name), 0)) << name;
  }
  imaging.saveCode = kImagingWriteFailed;
  ui.ExpectMessage(libraryText);
  EXPECT_TRUE(SaveImageFile(v, Path("x.bmp"), 0));
  EXPECT_FALSE(fs::exists(Path("x.bmp")));
}

TEST_F(ImageFileTest, AnImageThatCannotBeOpenedSaysWhy) {
  CImageView v(&host);
  Fill(v, 4, 3);
  fs::create_symlink("loop2", home / "loop1.png");
  fs::create_symlink("loop1.png", home / "loop2");
  fs::create_symlink("gone.png", home / "dangling.png");
  const struct {
    const char* name;
    const char* text;
  } cases[] = {{"loop1.png", "Problem Opening File!\nToo many levels of symbolic links"},
               {"dangling.png", "File Doesn't Exist"},
               {"missing.png", "File Doesn't Exist"},
               {"missing/inside.png", "File Doesn't Exist"}};
  for (const auto& c : cases) {
    ui.ExpectMessage(c.text);
    EXPECT_TRUE(OpenImageFile(v, Path(c.name), 0, false)) << c.name;
    EXPECT_EQ(ui.messages.back().caption, Path(c.name));
    EXPECT_TRUE(Untouched(v, 4, 3)) << c.name;
  }
}

TEST_F(ImageFileTest, AFailedOpenChangesNothingSoTheTrashTakesTheWindowsFile) {
  fpbuffer image(3, 2, 0x17);
  ASSERT_EQ(WritePng(image, Path("good.png"), 8, 1), nullptr);
  std::ofstream(Path("bad.png"), std::ios::binary) << "\x89PNG\r\n\x1a\n broken";
  CImageView v(&host);
  ui.ExpectOpenDialog({true, Path("good.png"), 1, true});
  v.Dispatch(cmd::OpenImage);
  ASSERT_TRUE(v.filePresent);
  const std::string title = v.frameTitle, info = v.fileInfo.text;
  v.otherLayer().dim(2, 2, 0x17);
  v.otherLayer().plane[0].fill(9.0f);
  imaging.loadCode = kImagingInvalidData;
  for (uint8_t noFloat : {0, 1}) {
    LiveBlock<FileParams>().noFloatBuffersOnRead = noFloat;
    ui.ExpectOpenDialog({true, Path("bad.png"), 1, true});
    ui.ExpectMessage("Load image failed:\n3 - The file is damaged or not an image.");
    v.Dispatch(cmd::OpenImage);
    ui.ExpectOpenDialog({true, Path("gone.png"), 1, true});
    ui.ExpectMessage("File Doesn't Exist");
    v.Dispatch(cmd::OpenImage);
    const std::string what = noFloat ? "without float buffers" : "with float buffers";
    EXPECT_EQ(v.filePath, Path("good.png")) << what;
    EXPECT_EQ(v.frameTitle, title) << what;
    EXPECT_EQ(host.title, title) << what;
    EXPECT_EQ(v.fileInfo.text, info) << what;
    EXPECT_EQ(v.currentLayer().width, 3) << what;  // both float images stay
    EXPECT_EQ(v.otherLayer().plane[0].x[3], 9.0f) << what;
  }
  fs::create_directory(home / "trash");
  ui.trashFolder = (home / "trash").string();
  ui.ExpectMessage("Move good.png to the trash?", DialogResult::Yes);
  v.Dispatch(cmd::MoveToRecycleBin);
  EXPECT_TRUE(fs::exists(home / "trash" / "good.png"));
  EXPECT_TRUE(fs::exists(Path("bad.png")));
}

TEST_F(ImageFileTest, PipesFoldersAndDevicesAreNeverOpened) {
  // Should a read wait on a pipe after all, the alarm ends the run instead of hanging it.
  alarm(60);
  fpbuffer image(3, 2, 0x17);
  CImageView v(&host);
  Fill(v, 4, 3);
  std::vector<std::string> names;
  for (const char* ext : {"png", "jpg", "tif", "fit", "fts", "fdib", "bmp", "ifs"}) {
    const std::string pipe = Path(std::string("pipe.") + ext);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directory(Path(std::string("folder.") + ext));
    names.push_back(pipe);
    names.push_back(Path(std::string("folder.") + ext));
  }
  names.push_back("/dev/null");
  for (const std::string& name : names) {
    ui.ExpectMessage("Not a Regular File");
    EXPECT_TRUE(OpenImageFile(v, name, 0, false)) << name;
    EXPECT_EQ(ui.messages.back().caption, name);
    EXPECT_TRUE(Untouched(v, 4, 3)) << name;
  }
  EXPECT_TRUE(imaging.loads.empty());

  // The readers on their own refuse them too, without waiting.
  const std::string pipe = Path("pipe.png");
  ImageFileInfo info;
  LoadPng(image, pipe, info);
  EXPECT_STREQ(info.message, "Problem Opening File!");
  EXPECT_TRUE(ReadJpegInfo(OpenedFile(Path("pipe.jpg")), info));
  EXPECT_EQ(ReadTiffFloat(image, OpenedFile(Path("pipe.tif"))), kTiffDeclined);
  EXPECT_NE(ReadFits(image, Path("pipe.fit"), info), nullptr);
  EXPECT_TRUE(image.read(Path("pipe.fdib"), false));
  EXPECT_EQ(image.width, 3);

  // The numbered slots: recall, add and subtract.
  ASSERT_EQ(mkfifo((home / "ZEP3.FDIB").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((home / "ZEP1.FDIB").c_str(), 0600), 0);
  fs::create_directory(home / "ZEP2.FDIB");
  const struct {
    int id;
    const char* name;
  } slots[] = {{int(cmd::RecallZep3Fdib), "ZEP3.FDIB"},
               {int(cmd::RecallZep1Fdib), "ZEP1.FDIB"},
               {int(cmd::AddZep1Fdib), "ZEP1.FDIB"},
               {int(cmd::SubtractZep2Fdib), "ZEP2.FDIB"}};
  for (const auto& slot : slots) {
    ui.ExpectMessage(std::string(slot.name) + " is not a regular file.");
    v.Dispatch(slot.id);
    EXPECT_EQ(ui.messages.back().caption, "Problem reading!");
    EXPECT_TRUE(Untouched(v, 4, 3)) << slot.id;
  }
  alarm(0);
}

TEST_F(ImageFileTest, TheWholeImageMustFitTheMemoryBeforeAnythingIsDecoded) {
  // 1000 x 1000: a bitmap of 3 MB, float planes of 4 MB each, a 16-bit PNG decodes through
  // 6 MB. With the memory given here every allocation fits on its own, and each reader's
  // earlier checks of some of them together passed; the whole image does not fit.
  fpbuffer big(1000, 1000, 0x17);
  for (int c = 0; c < 3; ++c) big.plane[c].ramp(float(c), 0.0001f);
  ASSERT_EQ(WritePng(big, Path("big.png"), 16, 1), nullptr);
  ASSERT_EQ(WriteTiffFloat(big, Path("big.tif"), false), nullptr);
  ASSERT_EQ(WriteFits(big, Path("big.fit"), 16, 0), nullptr);
  // Decoded in a process of its own, which says the size first.
  ASSERT_EQ(WriteFits(big, Path("rice.fit"), 16, 1), nullptr);
  const DisplayBitmap bitmap(1000, 1000);
  ASSERT_FALSE(WriteJpeg(Path("big.jpg"), bitmap.toprow(), 1000, 1000, 80, 3));
  const struct {
    const char* name;
    uint64_t available;
  } cases[] = {{"big.png", 19'000'000},
               {"big.jpg", 14'000'000},
               {"big.tif", 14'000'000},
               {"big.fit", 14'000'000},
               {"rice.fit", 14'000'000}};
  CImageView v(&host);
  Fill(v, 4, 3);
  for (const auto& c : cases) {
    platform.memory.availPhys = c.available;
    ui.ExpectMessage("Out of Memory");
    EXPECT_TRUE(OpenImageFile(v, Path(c.name), 0, false)) << c.name;
    EXPECT_TRUE(Untouched(v, 4, 3)) << c.name;
    EXPECT_EQ(v.filePath, "") << c.name;
  }
  EXPECT_TRUE(imaging.loads.empty());  // nothing was handed on to the general library
  platform.memory.availPhys = 30'000'000;
  for (const auto& c : cases) {
    CImageView w(&host);
    EXPECT_FALSE(OpenImageFile(w, Path(c.name), 0, false)) << c.name;
    EXPECT_EQ(w.currentLayer().width, 1000) << c.name;
    EXPECT_EQ(w.currentBitmap().width(), 1000) << c.name;
  }
  // The general library is told what the float image will take: three planes of floats.
  CImageView w(&host);
  std::ofstream(Path("x.gif")) << "gif";
  EXPECT_FALSE(OpenImageFile(w, Path("x.gif"), 0, false));
  EXPECT_EQ(imaging.floatBytes.back(), 12u);
}

namespace {
// A TIFF of a 41 x 37 picture whose header sizes its buffers: tiles of side `tile` over it
// (none: one strip) and `samples` per pixel of bits each, its strips or tiles a few raw bytes
// that are never decoded. False when libtiff refused.
bool WriteHeaderSizedTiff(const std::string& path, int tile, int samples, int bits) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 41u);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 37u);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  char raw[16] = "xxxxxxxxxxxxxxx";
  bool ok;
  if (tile) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(tile));
    TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(tile));
    ok = TIFFWriteRawTile(tif, 0, raw, sizeof raw) == sizeof raw;
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 37u);
    ok = TIFFWriteRawStrip(tif, 0, raw, sizeof raw) == sizeof raw;
  }
  TIFFClose(tif);
  return ok;
}
}  // namespace

TEST_F(ImageFileTest, ABuffersSizeFromTheHeaderIsCheckedAndARefusalIsAlwaysSaid) {
  // Tiles of 20000 x 20000 pixels over a 41 x 37 picture (1.2 GB a tile); and 4003 float
  // samples a pixel, whose scanlines the threads hold several at once (656 KB each).
  ASSERT_TRUE(WriteHeaderSizedTiff(Path("tile.tif"), 20000, 3, 8));
  ASSERT_TRUE(WriteHeaderSizedTiff(Path("wide.tif"), 0, 4003, 32));
  std::ofstream(Path("x.gif")) << "gif";
  ASSERT_FALSE(fpbuffer(600, 600, 0x17).write(Path("big.fdib"), false));  // 4.3 MB of planes
  SetParallelThreads(8);
  const struct {
    const char* name;
    uint64_t available;
    bool refuse;  // the general library's allocation throws
  } cases[] = {{"tile.tif", 100'000'000, false},
               {"wide.tif", 4'000'000, false},
               {"big.fdib", 4'000'000, false},
               // A refusal no check foresaw (an address-space limit, a library's own) is said.
               {"x.gif", 6'000'000'000, true}};
  for (const auto& c : cases) {
    for (int noFloat : {0, 1}) {
      SCOPED_TRACE(c.name + std::string(noFloat ? " without float images" : ""));
      if (noFloat && !c.refuse) continue;  // the general library checks those itself
      LiveBlock<FileParams>().noFloatBuffersOnRead = uint8_t(noFloat);
      platform.memory.availPhys = c.available;
      imaging.refuseAllocation = c.refuse;
      imaging.loads.clear();
      CImageView v(&host);
      Fill(v, 4, 3);
      ui.ExpectMessage("Out of Memory");
      EXPECT_TRUE(OpenImageFile(v, Path(c.name), 0, false));
      EXPECT_TRUE(Untouched(v, 4, 3));
      EXPECT_EQ(v.filePath, "");
      EXPECT_EQ(imaging.loads.size(), c.refuse ? 1u : 0u);
    }
  }
  SetParallelThreads(0);
}

TEST_F(ImageFileTest, DamagedTiffStripsAndTilesAreRefusedAlikeInEveryLayout) {
  struct Case {
    const char* name;
    int bits;
    bool separate;
    int tile;
    uint16_t tag;  // the offsets tag patched
    uint32_t index, offset;
    const char* message;
  };
  const char* const header = "Load image failed:\n3 - The file is damaged or not an image.\n";
  const char* const cut =
      "Load image failed:\n8 - The file ends before the image data its header declares.\n";
  const Case cases[] = {
      {"strip16.tif", 16, false, 0, TIFFTAG_STRIPOFFSETS, 1, 0, "Strip 2 starts at byte 0"},
      {"strip8.tif", 8, false, 0, TIFFTAG_STRIPOFFSETS, 0, 0, "Strip 1 starts at byte 0"},
      {"planes32.tif", 32, true, 0, TIFFTAG_STRIPOFFSETS, 7, 4, "Strip 8 starts at byte 4"},
      {"tiles32.tif", 32, false, 16, TIFFTAG_TILEOFFSETS, 1, 0, "Tile 2 starts at byte 0"},
      {"tiledplanes32.tif", 32, true, 16, TIFFTAG_TILEOFFSETS, 3, 0, "Tile 4 starts at byte 0"},
      // Cut short: a separate-plane file is told as the contiguous one is.
      {"tilescut.tif", 32, false, 16, TIFFTAG_TILEOFFSETS, 1, 1u << 24, "Tile 2 ends at byte"},
      {"tiledplanescut.tif", 32, true, 16, TIFFTAG_TILEOFFSETS, 3, 1u << 24, "Tile 4 ends at byte"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(
        WriteTestTiff(Path(c.name), 20, 5, c.bits, 3, c.separate, COMPRESSION_NONE, 0, 0, c.tile));
    ASSERT_TRUE(PatchTestTiffStrile(Path(c.name), c.tag, c.index, c.offset)) << c.name;
    for (int noFloat : {0, 1}) {
      SCOPED_TRACE(c.name + std::string(noFloat ? " without float images" : ""));
      LiveBlock<FileParams>().noFloatBuffersOnRead = uint8_t(noFloat);
      imaging.loads.clear();
      CImageView v(&host);
      Fill(v, 4, 3);
      ui.ExpectMessageStartingWith(std::string(c.offset >= 8 ? cut : header) + c.message);
      EXPECT_TRUE(OpenImageFile(v, Path(c.name), 0, false));
      ASSERT_FALSE(ui.messages.empty());
      const std::string& text = ui.messages.back().text;
      const std::string end =
          c.offset >= 8 ? Format("; the file has %llu bytes.",
                                 static_cast<unsigned long long>(fs::file_size(Path(c.name))))
                        : ", inside the file's header.";
      EXPECT_EQ(text.substr(text.size() - std::min(text.size(), end.size())), end);
      EXPECT_TRUE(Untouched(v, 4, 3));
      EXPECT_TRUE(imaging.loads.empty());
      // The check the general library makes of a file (its .tiff road) says the same.
      std::string detail;
      EXPECT_EQ(TiffCheckForGeneralLibrary(OpenedFile(Path(c.name)), &detail),
                c.offset >= 8 ? kImagingDataMissing : kImagingInvalidData);
      EXPECT_EQ(detail.rfind(c.message, 0), 0u) << detail;
      fpbuffer marked(2, 2, 0x17);
      EXPECT_EQ(ReadTiffFloat(marked, OpenedFile(Path(c.name))), kTiffDeclined);
      EXPECT_EQ(marked.width, 2);
    }
  }
}

// Files laid out as other writers lay them out, the directory first and the samples at the
// end: a 2 x 3 picture of 8-bit samples, a row to a strip.
TEST_F(ImageFileTest, StripsThatAreNotTheirOwnAndBadColourMapsAreRefused) {
  const uint32_t d = kTestTiffData;
  const auto rgb = [](std::vector<uint32_t> offsets, size_t cut = 0) {
    std::string rows;
    for (int i = 0; i < 18; ++i) rows += char(i * 13 + 1);
    return TestTiffRgbStrips(offsets, rows.substr(0, rows.size() - cut));
  };
  // Palette indices 0 to 5 with a colour map of count values.
  const auto palette = [](int count) {
    std::vector<TestTiffEntry> entries = {{256, 3, {2}}, {257, 3, {3}}, {258, 3, {8}},
                                          {259, 3, {1}}, {262, 3, {3}}, {273, 4, {kTestTiffData}},
                                          {277, 3, {1}}, {278, 3, {3}}, {279, 4, {6}}};
    std::vector<uint32_t> map(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) map[size_t(i)] = uint32_t(i * 85 % 65536);
    if (count) entries.push_back({320, 3, map});
    return TestTiffBytes(entries, std::string("\0\1\2\3\4\5", 6));
  };
  const char* const damaged = "Load image failed:\n3 - The file is damaged or not an image.\n";
  const struct {
    const char* name;
    std::string bytes;
    uint32_t code;
    const char* detail;
  } cases[] = {
      {"whole.tif", rgb({d, d + 6, d + 12}), kImagingOk, ""},
      // The last strip ends one byte after the file.
      {"short.tif", rgb({d, d + 6, d + 12}, 1), kImagingDataMissing,
       "Strip 3 ends at byte 4114; the file has 4113 bytes."},
      {"inside.tif", rgb({d, d + 3, d + 12}), kImagingInvalidData,
       "Strip 2 starts at byte 4099, inside strip 1 (bytes 4096 to 4101)."},
      {"after.tif", rgb({d + 12, d + 6, d + 7}), kImagingInvalidData,
       "Strip 3 starts at byte 4103, inside strip 2 (bytes 4102 to 4107)."},
      // One place for two alike strips is no overlap.
      {"shared.tif", rgb({d, d + 6, d}), kImagingOk, ""},
      // The directory takes bytes 8 to 121: nine entries.
      {"directory.tif", rgb({d, 20, d + 12}), kImagingInvalidData,
       "Strip 2 (bytes 20 to 25) overlaps the file's directory (bytes 8 to 121)."},
      {"dirend.tif", rgb({d, d + 6, 118}), kImagingInvalidData,
       "Strip 3 (bytes 118 to 123) overlaps the file's directory (bytes 8 to 121)."},
      {"palette.tif", palette(768), kImagingOk, ""},
      {"shortmap.tif", palette(765), kImagingInvalidData,
       "The colour map holds 765 values; 8-bit palette indices need 768."},
      {"longmap.tif", palette(771), kImagingInvalidData,
       "The colour map holds 771 values; 8-bit palette indices need 768."},
      {"nomap.tif", palette(0), kImagingInvalidData, "The palette picture has no colour map."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    std::ofstream(Path(c.name), std::ios::binary) << c.bytes;
    std::string detail;
    EXPECT_EQ(TiffDamage(OpenedFile(Path(c.name)), &detail), c.code);
    EXPECT_EQ(detail, c.detail);
    if (c.code == kImagingOk) continue;
    for (int noFloat : {0, 1}) {
      LiveBlock<FileParams>().noFloatBuffersOnRead = uint8_t(noFloat);
      imaging.loads.clear();
      CImageView v(&host);
      Fill(v, 4, 3);
      ui.ExpectMessage(std::string(c.code == kImagingDataMissing
                                       ? "Load image failed:\n8 - The file ends before the image "
                                         "data its header declares.\n"
                                       : damaged) +
                       c.detail);
      EXPECT_TRUE(OpenImageFile(v, Path(c.name), 0, false));
      EXPECT_TRUE(Untouched(v, 4, 3));
      EXPECT_TRUE(imaging.loads.empty());
      fpbuffer marked(2, 2, 0x17);
      EXPECT_EQ(ReadTiffFloat(marked, OpenedFile(Path(c.name))), kTiffDeclined);
      EXPECT_EQ(marked.width, 2);
    }
    LiveBlock<FileParams>().noFloatBuffersOnRead = 0;
  }
  // The strip two rows share is read whole for both.
  fpbuffer shared(1, 1, 0x17);
  ASSERT_EQ(ReadTiffFloat(shared, OpenedFile(Path("shared.tif"))), kTiffRead);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(shared.plane[c].z[2][1], float(3 * 13 + 1 + c * 13)) << c;
    EXPECT_EQ(shared.plane[c].z[0][1], shared.plane[c].z[2][1]) << c;
  }
}

TEST_F(ImageFileTest, AlphaNeverChangesTheColoursWithOrWithoutFloatImages) {
  // Unassociated alpha, 0 and low among its samples: the colours are shown as stored.
  struct Case {
    const char* name;
    int bits;
    bool separate;
  };
  for (const Case& c :
       {Case{"rgba8.tif", 8, false}, Case{"planes8.tif", 8, true}, Case{"rgba16.tif", 16, false}}) {
    SCOPED_TRACE(c.name);
    const int w = 61, h = 75;
    ASSERT_TRUE(WriteTestTiff(Path(c.name), w, h, c.bits, 4, c.separate));
    LiveBlock<FileParams>().noFloatBuffersOnRead = 0;
    CImageView withFloat(&host);
    ASSERT_FALSE(OpenImageFile(withFloat, Path(c.name), 0, false));
    LiveBlock<FileParams>().noFloatBuffersOnRead = 1;
    imaging.loads.clear();
    CImageView bitmapOnly(&host);
    ASSERT_FALSE(OpenImageFile(bitmapOnly, Path(c.name), 0, false));
    EXPECT_TRUE(imaging.loads.empty());
    EXPECT_TRUE(bitmapOnly.currentLayer().empty());
    const DisplayBitmap &a = withFloat.currentBitmap(), &b = bitmapOnly.currentBitmap();
    ASSERT_EQ(b.width(), w);
    ASSERT_EQ(b.height(), h);
    int differ = 0, lowAlpha = 0;
    for (int y = 0; y < h; ++y) {
      differ += std::memcmp(a.row(y), b.row(y), 3 * size_t(w)) != 0;
      for (int x = 0; x < w && c.bits == 8; ++x) {
        const uint8_t* px = b.row(h - 1 - y) + 3 * x;
        lowAlpha += (TestTiffSample(x, y, 3) >> 8) < 32;
        for (int k = 0; k < 3; ++k) {
          EXPECT_EQ(px[2 - k], TestTiffSample(x, y, k) >> 8) << x << " " << y << " " << k;
        }
      }
    }
    EXPECT_EQ(differ, 0);
    if (c.bits == 8) {
      EXPECT_GT(lowAlpha, 0);
    }
  }
}

TEST_F(ImageFileTest, FitsFilesGoByThreeExtensionsInAnyCase) {
  CImageView v(&host);
  Fill(v, 4, 3);
  for (const char* name : {"a.fits", "b.FTS", "c.Fits", "d.fit"}) {
    EXPECT_FALSE(SaveImageFile(v, Path(name), 0)) << name;
    EXPECT_EQ(ReadBytes(Path(name)).substr(0, 6), "SIMPLE") << name;
    CImageView w(&host);
    EXPECT_FALSE(OpenImageFile(w, Path(name), 0, false)) << name;
    EXPECT_TRUE(Untouched(w, 4, 3)) << name;
    EXPECT_NE(w.fileInfo.text.find("FITS file"), std::string::npos) << name;
  }
  EXPECT_TRUE(imaging.loads.empty());
  EXPECT_TRUE(imaging.saves.empty());
  LiveBlock<FileParams>().noFloatBuffersOnRead = 1;
  ui.ExpectMessage("Can't read FIT without floating point buffers.");
  EXPECT_TRUE(OpenImageFile(v, Path("a.fits"), 0, false));
}

// Compressed headers that once stopped the program inside the library are refused with a
// message, in the window's own road.
TEST_F(ImageFileTest, HostileCompressedFitsHeadersAreRefused) {
  const fs::path regressions = fs::path(ZEP_SOURCE_DIR) / "fuzz/regressions/fits";
  CImageView v(&host);
  Fill(v, 4, 3);
  for (const char* name : {"rice-block-size-renamed-zero.fits", "hcompress-labelled-rice.fits"}) {
    ui.ExpectMessage(
        "Problem opening file, status code = 414 (error uncompressing image)\nZNAME1 is not "
        "'BLOCKSIZE'");
    EXPECT_TRUE(OpenImageFile(v, (regressions / name).string(), 0, false)) << name;
    EXPECT_EQ(ui.messages.back().caption, "ERROR") << name;
    EXPECT_TRUE(Untouched(v, 4, 3)) << name;
    EXPECT_EQ(v.filePath, "") << name;
  }
  EXPECT_TRUE(imaging.loads.empty());
}

TEST_F(ImageFileTest, SaveAsKeepsTheCaseOfTheWindowFilesExtension) {
  fpbuffer image(3, 2, 0x17);
  ASSERT_EQ(WritePng(image, Path("name.png"), 8, 1), nullptr);
  ASSERT_EQ(WritePng(image, Path("shot.PNG"), 8, 1), nullptr);
  auto pngs = [this] {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(home)) {
      if (e.is_regular_file()) found.push_back(e.path().filename());
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  CImageView v(&host);
  ui.ExpectOpenDialog({true, Path("name.png"), 2, true});
  v.Dispatch(cmd::OpenImage);
  v.currentLayer().plane[0].fill(77.0f);
  // The dialog proposes the window's name with the filter's extension.
  ui.ExpectSaveDialog({true, Path("name.PNG"), 2, true});
  v.Dispatch(cmd::SaveImageAs);
  fpbuffer back;
  ImageFileInfo info;
  LoadPng(back, Path("name.png"), info);
  EXPECT_EQ(back.plane[0].x[0], 77.0f);

  // A name typed without an extension gets the filter's, in the case the file has.
  ui.ExpectOpenDialog({true, Path("shot.PNG"), 2, true});
  v.Dispatch(cmd::OpenImage);
  ui.ExpectSaveDialog({true, Path("shot"), 2, false});
  v.Dispatch(cmd::SaveImageAs);
  EXPECT_EQ(pngs(), (std::vector<std::string>{"name.png", "shot.PNG"}));

  // Another extension, or another name, is written as given.
  ui.ExpectSaveDialog({true, Path("shot.Fdib"), 7, true});
  v.Dispatch(cmd::SaveImageAs);
  ui.ExpectSaveDialog({true, Path("other.PNG"), 2, true});
  v.Dispatch(cmd::SaveImageAs);
  EXPECT_EQ(pngs(), (std::vector<std::string>{"name.png", "other.PNG", "shot.Fdib", "shot.PNG"}));
  EXPECT_EQ(KeepExtensionCase("/a/b.PNG", "/c/b.png"), "/a/b.PNG");  // another folder
  EXPECT_EQ(KeepExtensionCase("/a/b.PNG", ""), "/a/b.PNG");
}

// A file holding NaN and infinities opens finite, with one message saying how many of its
// samples were replaced; so do the scratch slots recalled or added.
TEST_F(ImageFileTest, SamplesThatAreNotNumbersAreReplacedWithOneMessage) {
  const float inf = std::numeric_limits<float>::infinity();
  CImageView v(&host);
  Fill(v, 4, 3);  // plane 1 ramps 20 to 31
  fpbuffer& f = v.currentLayer();
  f.plane[1].x[0] = std::nanf("");
  f.plane[1].x[5] = inf;
  f.plane[1].x[11] = -inf;
  const std::string text =
      "3 samples of %s were not finite numbers and have been replaced (NaN by 0, infinities by "
      "the largest or smallest finite sample of their plane).";
  // Plane 1 as it opens: NaN 0, +infinity its largest finite sample, -infinity its smallest.
  const auto expectSettled = [](const fpbuffer& g, float sign, const std::string& what) {
    for (int k = 0; k < 12; ++k) {
      const float expected = k == 0 ? 0.0f : k == 5 ? 30.0f : k == 11 ? 21.0f : 20.0f + float(k);
      EXPECT_EQ(g.plane[1].x[k], sign * expected) << what << " " << k;
    }
  };
  const struct {
    const char* name;
    std::function<bool(const std::string&)> write;  // true on failure
  } files[] = {
      {"nan.tif", [&](const std::string& p) { return WriteTiffFloat(f, p, true) != nullptr; }},
      {"nan.fits", [&](const std::string& p) { return WriteFits(f, p, -32, 0) != nullptr; }},
      {"nan.fdib", [&](const std::string& p) { return f.write(p, false); }},
  };
  for (const auto& file : files) {
    ASSERT_FALSE(file.write(Path(file.name))) << file.name;
    CImageView w(&host);
    ui.ExpectMessage(Format(text.c_str(), Path(file.name).c_str()));
    EXPECT_FALSE(OpenImageFile(w, Path(file.name), 0, false)) << file.name;
    expectSettled(w.currentLayer(), 1.0f, file.name);
  }

  v.Dispatch(cmd::StoreZep2Fdib);
  CImageView w(&host);
  ui.ExpectMessage(Format(text.c_str(), "ZEP2.FDIB"));
  w.Dispatch(cmd::RecallZep2Fdib);
  expectSettled(w.currentLayer(), 1.0f, "recalled");
  w.currentLayer().zero();
  ui.ExpectMessage(Format(text.c_str(), "ZEP2.FDIB"));
  w.Dispatch(cmd::SubtractZep2Fdib);
  expectSettled(w.currentLayer(), -1.0f, "subtracted");

  // A finite file opens without a word.
  ASSERT_EQ(WriteTiffFloat(w.currentLayer(), Path("finite.tif"), true), nullptr);
  const size_t messages = ui.messages.size();
  CImageView u(&host);
  EXPECT_FALSE(OpenImageFile(u, Path("finite.tif"), 0, false));
  EXPECT_EQ(ui.messages.size(), messages);
}

// The own readers read the opening their checks read: a file replaced or removed under its
// name after the check (here by a hook between check and read, where a race would) changes
// nothing, and the picture is the checked file's; a file cut short or grown in place under
// the open is refused as changed, never read in part nor called damaged, and the window
// keeps its picture.
TEST_F(ImageFileTest, ChecksAndReadsShareOneOpening) {
  fpbuffer first(6, 5, 0x17), second(6, 5, 0x17);
  for (int c = 0; c < 3; ++c) {
    first.plane[c].ramp(float(10 * c), 3.0f);
    second.plane[c].fill(200.0f);
  }
  DisplayBitmap firstBitmap(6, 5), secondBitmap(6, 5);
  first.todib(firstBitmap.toprow());
  second.todib(secondBitmap.toprow());
  ASSERT_EQ(WriteTiffFloat(first, Path("first.tif"), false), nullptr);
  ASSERT_EQ(WriteTiffFloat(second, Path("second.tif"), false), nullptr);
  ASSERT_FALSE(WriteJpeg(Path("first.jpg"), firstBitmap.toprow(), 6, 5, 95, 3));
  ASSERT_FALSE(WriteJpeg(Path("second.jpg"), secondBitmap.toprow(), 6, 5, 95, 3));
  // Compressed strips, which libtiff decodes from its own reads of the file.
  ASSERT_TRUE(WriteTestTiff(Path("firstlzw.tif"), 6, 5, 16, 3, false, COMPRESSION_LZW));
  const auto replace = [this](const char* other) {
    return [this, other](const std::string& p) {
      fs::copy_file(Path(other), Path("new"), fs::copy_options::overwrite_existing);
      fs::rename(Path("new"), p);
    };
  };
  const auto cut = [](const std::string& p) { fs::resize_file(p, fs::file_size(p) / 2); };
  const auto grow = [](const std::string& p) {
    std::ofstream(p, std::ios::binary | std::ios::app) << std::string(100, '\0');
  };
  const auto remove = [](const std::string& p) { fs::remove(p); };
  const struct {
    const char* change;
    std::function<void(const std::string&)> tiff, jpeg;
    bool read;  // the checked file's picture is read; else refused as changed
  } cases[] = {
      {"replaced", replace("second.tif"), replace("second.jpg"), true},
      {"removed", remove, remove, true},
      {"cut short", cut, cut, false},
      {"grown", grow, grow, false},
  };
  for (const char* name : {"first.tif", "firstlzw.tif", "first.jpg"}) {
    const std::string ext = fs::path(name).extension().string();
    const std::string original = ReadBytes(Path(name));
    fpbuffer expected;
    {
      CImageView v(&host);
      ASSERT_FALSE(OpenImageFile(v, Path(name), 0, false)) << name;
      expected = v.currentLayer();
    }
    for (const auto& c : cases) {
      const std::string path = Path("picture" + ext);
      std::ofstream(path, std::ios::binary) << original;
      CheckedHook hook(ext == ".tif" ? c.tiff : c.jpeg);
      CImageView v(&host);
      Fill(v, 4, 3);
      if (!c.read) ui.ExpectMessage("The file changed while it was read.");
      EXPECT_EQ(OpenImageFile(v, path, 0, false), !c.read) << name << " " << c.change;
      EXPECT_EQ(CheckedHook::Runs(), 1) << name << " " << c.change;
      EXPECT_TRUE(imaging.loads.empty()) << name << " " << c.change;
      if (c.read) {
        ASSERT_EQ(v.currentLayer().n, expected.n) << name << " " << c.change;
        for (int p = 0; p < 3; ++p) {
          EXPECT_EQ(0, std::memcmp(v.currentLayer().plane[p].x, expected.plane[p].x,
                                   sizeof(float) * size_t(expected.n)))
              << name << " " << c.change;
        }
      } else {
        EXPECT_EQ(ui.messages.back().caption, path);
        EXPECT_TRUE(Untouched(v, 4, 3)) << name << " " << c.change;
      }
    }
  }
}
