// The dispatchers of opening and saving, the File-menu commands and the scratch slots.
//
// Every reader decodes into temporaries and the window takes them over only when the
// whole file has been read, so a failed open leaves the window's image as it was.
#include "fileio/imagefile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/commandfailure.h"
#include "app/imageview.h"
#include "fileio/batch.h"
#include "fileio/fits.h"
#include "fileio/fitswrite.h"
#include "fileio/handlers.h"
#include "fileio/imaging.h"
#include "fileio/jpeg.h"
#include "fileio/picturememory.h"
#include "fileio/png.h"
#include "fileio/tiff.h"
#include "fileio/tiffwrite.h"
#include "params/blocks/file.h"
#include "params/commandids/file.h"
#include "params/dialog2.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/programdir.h"
#include "platform/regularfile.h"
#include "platform/systemreason.h"
#include "platform/ui.h"

namespace fs = std::filesystem;
using V = CImageView;

namespace {
const MessageStyle kOk{};

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The extension from the last dot of the path, as written; empty without one.
std::string Extension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

void Message(const std::string& text, const std::string& caption) {
  GetUi().MessageBox(text, caption, kOk);
}

// The colour memory follows the image into another colour space.
void ConvertColour(std::array<float, 4>& c, CSpaceCode from, CSpaceCode to) {
  const ColourSpace* a = FindColourSpace(from);
  const ColourSpace* b = FindColourSpace(to);
  if (!a || !b || a == b) return;
  const fpixel rgb = a->channels == 4 ? a->torgb4(fpixel4(c[0], c[1], c[2], c[3]))
                                      : a->torgb(fpixel(c[0], c[1], c[2]));
  if (b->channels == 4) {
    const fpixel4 q = b->fromrgb4(rgb);
    c = {q.x, q.y, q.z, q.w};
  } else {
    const fpixel q = b->fromrgb(rgb);
    c = {q.x, q.y, q.z, 0.0f};
  }
}

void ConvertColourMemory(CImageView& v, CSpaceCode from, CSpaceCode to) {
  ConvertColour(v.currentColour, from, to);
  for (auto& c : v.queueColours) ConvertColour(c, from, to);
}

// After an FDIB image arrived in the current layer: the other layer and the colour memory
// move into its colour space.
void FollowLoadedSpace(CImageView& v, CSpaceCode before) {
  const CSpaceCode code = v.currentLayer().code;
  if (!v.otherLayer().empty()) v.otherLayer().convert(code);
  ConvertColourMemory(v, before, code);
}

int SlotOf(int id) {
  switch (id) {
    case int(cmd::StoreZep1Fdib):
    case int(cmd::RecallZep1Fdib):
    case int(cmd::SubtractZep1Fdib):
    case int(cmd::AddZep1Fdib):
      return 1;
    case int(cmd::StoreZep2Fdib):
    case int(cmd::RecallZep2Fdib):
    case int(cmd::SubtractZep2Fdib):
    case int(cmd::AddZep2Fdib):
      return 2;
    default:
      return 3 + (id - int(cmd::StoreZep3Fdib)) / 2;  // Store/Recall ZEP3 slot 3 ... ZEP9 slot 9
  }
}

bool Matches(const std::string& pattern, const std::string& name) {
  // '*' against any run; everything else one character, case ignored.
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (p < pattern.size() && std::toupper(static_cast<unsigned char>(pattern[p])) ==
                                         std::toupper(static_cast<unsigned char>(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Says how many samples of a file that were not numbers were made finite on reading.
void SayReplaced(const std::string& path, int64_t count) {
  if (count <= 0) return;
  ShowMessage(Format(count == 1
                         ? "%lld sample of %s was not a finite number and has been replaced"
                         : "%lld samples of %s were not finite numbers and have been replaced",
                     static_cast<long long>(count), path.c_str()) +
              " (NaN by 0, infinities by the largest or smallest finite sample of their plane).");
}

// A slot name taken by a pipe, a device or a folder: said, and nothing is read from it.
bool RefuseIrregularSlot(const std::string& name) {
  if (KindOfFile(FdibPath(name, true)) != FileKind::NotRegular) return false;
  Message(name + " is not a regular file.", "Problem reading!");
  return true;
}

// Why a slot could not be read: an empty slot said as such, the file's problem otherwise.
std::string SlotReason(const std::string& name, const std::string& why) {
  int err = 0;
  const bool empty = KindOfFile(FdibPath(name, true), &err) == FileKind::Missing && err == ENOENT;
  return empty ? "The slot is empty" : why;
}
}  // namespace

std::string KeepExtensionCase(const std::string& proposed, const std::string& current) {
  const fs::path a(proposed), b(current);
  const std::string ext = a.extension().string();
  if (ext.empty() || a.parent_path() != b.parent_path() || a.stem() != b.stem()) return proposed;
  return Upper(ext) == Upper(b.extension().string()) ? current : proposed;
}

std::string DeleteFilesByPattern(const std::string& pattern) {
  std::error_code ec;
  std::vector<fs::path> matches;
  for (const auto& entry : fs::directory_iterator(ProgramDirectory(), ec)) {
    if (entry.is_regular_file(ec) && Matches(pattern, entry.path().filename().string())) {
      matches.push_back(entry.path());
    }
  }
  for (const fs::path& path : matches) {
    if (!fs::remove(path, ec) || ec) return path.string();
  }
  return {};
}

// --- Opening ---

bool ImageOpener::NoFloat() const { return LiveBlock<FileParams>().noFloatBuffersOnRead != 0; }

int ImageOpener::FloatPlanes() const {
  return NoFloat() ? 0 : FloatChannels(v_.currentLayer().code);
}

bool ImageOpener::FileChanged() {
  Message(kFileChangedText, path_);
  return true;
}

bool ImageOpener::LoadFailed(uint32_t code, const std::string& detail) {
  if (code == kImagingFileChanged || file_.Changed()) return FileChanged();
  ShowMessage(Format("Load image failed:\n%x - %s", code, ImagingErrorText(code)) +
              (detail.empty() ? "" : "\n" + detail));
  return true;
}

bool ImageOpener::OutOfMemory() {
  outOfMemory_ = true;
  ShowMessage(kOutOfMemoryText);
  return true;
}

bool ImageOpener::Run() {
  oldWidth_ = v_.currentLayer().width;
  oldHeight_ = v_.currentLayer().height;
  ext_ = Extension(path_);
  // A pipe, a device or a folder is never opened as an image, nor waited on.
  FileKind kind;
  int err = 0;
  file_ = OpenedFile(path_, &kind, &err);
  if (!file_.IsOpen()) {
    // "Doesn't exist" only when that is so: a loop of links or a file we may not read
    // says what stands in the way.
    const bool absent = err == ENOENT || err == ENOTDIR;
    Message(kind == FileKind::NotRegular ? "Not a Regular File"
            : absent                     ? "File Doesn't Exist"
                                         : WithSystemReason("Problem Opening File!", err),
            path_);
    return true;
  }
  const uint64_t length = file_.Length();
  title_ = length < 1000000 ? Format("%s  ( %.3f KB )", path_.c_str(), double(length) * 0.001)
                            : Format("%s  ( %.3f MB )", path_.c_str(), double(length) * 1e-6);
  try {
    return FindImageFormat(ext_).open(*this);
  } catch (const std::bad_alloc&) {
    // The readers changed nothing. A refusal of our own allocators has said so; any other
    // (a plain new under an address-space limit, a library's) is said here, never lost.
    outOfMemory_ = true;
    ReportCommandFailure(0);
    return true;
  }
}

void ImageOpener::Adopt() {
  if (NoFloat()) {
    // The bitmaps stay: a picture still owed is made before its image goes.
    v_.RenderStaleBitmap();
    for (fpbuffer& layer : v_.layers) layer.clear(true);
    if (v_.host && v_.host->HistogramVisible()) v_.host->HideHistogram();
  }
  v_.filePath = path_;
  v_.frameTitle = title_;
  if (described_) v_.fileInfo = info_;
  if (v_.host) v_.host->SetFrameTitle(v_.frameTitle);
}

bool ImageOpener::FloatEnding(int64_t replaced) {
  Adopt();
  const fpbuffer& layer = v_.currentLayer();
  if (layer.width != oldWidth_ || layer.height != oldHeight_) v_.panX = v_.panY = 0;
  v_.RefreshDisplay(sound_);
  SayReplaced(path_, replaced);
  return false;
}

bool ImageOpener::MakeFloat(LoadedBitmap& loaded) {
  if (NoFloat()) return true;
  try {
    loaded.layer.dim(loaded.bitmap.width(), loaded.bitmap.height(), v_.currentLayer().code);
    loaded.layer.fromdib(loaded.bitmap.toprow());
  } catch (const std::bad_alloc&) {
    outOfMemory_ = true;
    ReportCommandFailure(0);  // said here unless the plane's allocation said it
    return false;
  }
  return true;
}

bool ImageOpener::Commit(LoadedBitmap& loaded) {
  Adopt();
  v_.ReplacedBitmap() = std::move(loaded.bitmap);  // the decoder's own picture
  if (!NoFloat()) {
    v_.currentLayer().swapwith(loaded.layer);
    if (v_.host && v_.host->HistogramVisible()) v_.host->RefreshHistogram();
  }
  v_.ReportCompletion(sound_);
  const DisplayBitmap& b = v_.currentBitmap();
  if (b.width() != oldWidth_ || b.height() != oldHeight_) v_.panX = v_.panY = 0;
  if (v_.host) v_.host->Invalidate();
  v_.UpdateStatus();
  return false;
}

bool ImageOpener::ViaLibrary() {
  LoadedBitmap loaded;
  {
    ProcessTimer timer(v_.startClock, nullptr);
    ImagingLoad result = GetImaging().Load(file_, 4 * uint64_t(FloatPlanes()));
    if (result.code == kImagingOutOfMemory) return OutOfMemory();
    if (result.code != kImagingOk) return LoadFailed(result.code, result.detail);
    if ((result.depth != 24 && result.depth != 32) || result.bitmap.empty()) {
      ShowMessage(Format("This %s subformat is not supported!", ext_.c_str()));
      return true;
    }
    loaded.bitmap = std::move(result.bitmap);
    // A format whose own reader gave way still describes the file.
    if (const auto describe = FindImageFormat(ext_).describe) {
      describe(file_, info_);
      described_ = true;
    }
    if (!MakeFloat(loaded)) return true;
  }
  // The bitmap comes from the library's decoder: the completion sound always plays.
  AlwaysSound();
  return Commit(loaded);
}

bool OpenLibraryFile(ImageOpener& o) { return o.ViaLibrary(); }

bool OpenPngFile(ImageOpener& o) {
  if (o.NoFloat()) return o.ViaLibrary();
  {
    ProcessTimer timer(o.view().startClock, nullptr);
    LoadPng(o.view().currentLayer(), o.path(), o.info());
  }
  o.Described();
  const char* message = o.info().message;
  if (message && std::strcmp(message, kOutOfMemoryText) == 0) return o.OutOfMemory();
  if (message) return o.ViaLibrary();
  return o.FloatEnding();
}

bool OpenFitsFile(ImageOpener& o) {
  if (o.NoFloat()) {
    ShowMessage("Can't read FIT without floating point buffers.");
    return true;
  }
  const char* text;
  {
    ProcessTimer timer(o.view().startClock, nullptr);
    text = ReadFits(o.view().currentLayer(), o.path(), o.info());
  }
  o.Described();
  if (text && std::strcmp(text, kOutOfMemoryText) == 0) return o.OutOfMemory();
  if (text) {
    Message(text, "ERROR");
    return true;
  }
  return o.FloatEnding(o.info().nonFinite);
}

bool OpenFdibFile(ImageOpener& o) {
  if (o.NoFloat()) {
    ShowMessage("Can't read FDIB without floating point buffers.");
    return true;
  }
  CImageView& v = o.view();
  const CSpaceCode before = v.currentLayer().code;
  bool failed;
  int64_t replaced = 0;
  std::string why;
  {
    ProcessTimer timer(v.startClock, nullptr);
    failed = v.currentLayer().read(o.path(), false, &replaced, &why);
  }
  // An image the memory cannot hold is said as every reader says it.
  if (failed && why == kFdibMemoryReason) return o.OutOfMemory();
  if (failed) {
    Message("Problem reading FDIB file", "ERROR");
    return true;
  }
  FollowLoadedSpace(v, before);
  return o.FloatEnding(replaced);
}

// Refuses a TIFF whose samples no reader takes as they are, naming its layout; true.
bool RefuseTiffLayout(ImageOpener& o, const std::string& layout) {
  ShowMessage(Format("This %s subformat is not supported!", o.extension().c_str()) + "\n" + layout);
  return true;
}

// A TIFF whose colours have alpha beside them, with float images off: the general library
// would blend the colours with the alpha, so the float road reads them and the picture is
// shown as that road shows it; the float image is then let go.
bool OpenTiffWithAlphaAsBitmap(ImageOpener& o) {
  LoadedBitmap loaded;
  {
    ProcessTimer timer(o.view().startClock, nullptr);
    fpbuffer colours;  // RGB: 8-bit samples come back from it as they are
    const int result = ReadTiffFloat(colours, o.file());
    if (result == kTiffOutOfMemory) return o.OutOfMemory();
    if (result == kTiffFileChanged) return o.FileChanged();
    if (result != kTiffRead) return o.ViaLibrary();
    try {
      loaded.bitmap = DisplayBitmap(colours.width, colours.height);
    } catch (const std::bad_alloc&) {
      return o.OutOfMemory();
    }
    colours.todib(loaded.bitmap.toprow());
  }
  // The library's loads, which these files had, play the sound.
  o.AlwaysSound();
  return o.Commit(loaded);
}

bool OpenTiffFile(ImageOpener& o) {
  // Damaged strips or tiles are refused before either road, in the general library's words,
  // so that the same damage is told alike in every layout, with float images on or off.
  std::string damage;
  if (const uint32_t code = TiffDamage(o.file(), &damage); code != kImagingOk) {
    return o.LoadFailed(code, damage);
  }
  RunFileCheckedHook(o.file());
  if (o.NoFloat()) {
    // Without float images only the general library reads, and it would misread signed
    // samples or refuse deep ones as damaged.
    const std::string layout = TiffLayoutBeyondLibrary(o.file());
    if (!layout.empty()) return RefuseTiffLayout(o, layout);
    return TiffHoldsAlpha(o.file()) ? OpenTiffWithAlphaAsBitmap(o) : o.ViaLibrary();
  }
  int result;
  int64_t replaced = 0;
  bool eightBit = false;
  std::string layout;
  {
    ProcessTimer timer(o.view().startClock, nullptr);
    result = ReadTiffFloat(o.view().currentLayer(), o.file(), &replaced, &eightBit, &layout);
  }
  if (result == kTiffOutOfMemory) return o.OutOfMemory();
  if (result == kTiffFileChanged) return o.FileChanged();
  if (result == kTiffUnsupported) return RefuseTiffLayout(o, layout);
  if (result == kTiffDeclined) return o.ViaLibrary();
  // 8-bit colour files were always the general library's, whose loads play the sound.
  if (eightBit) o.AlwaysSound();
  return o.FloatEnding(replaced);
}

bool OpenIfsFile(ImageOpener&) {
  ShowMessage("This IFS subformat is not supported!");
  return true;
}

bool OpenJpegFile(ImageOpener& o) {
  CImageView& v = o.view();
  ImageFileInfo& info = o.info();
  LoadedBitmap loaded;
  {
    ProcessTimer timer(v.startClock, nullptr);
    uint64_t decodeBytes = 0;
    o.Described();
    if (ReadJpegInfo(o.file(), info, &decodeBytes)) return o.ViaLibrary();
    if (info.channels < 1 || info.channels > 3) {
      Message(info.text, "This particular subformat of JPEG is not supported!");
      return true;
    }
    // The decoder's buffers, the bitmap and the float image, checked once together.
    if (!MemoryAllows(decodeBytes +
                      PictureBytes(uint64_t(info.width), uint64_t(info.height), o.FloatPlanes()))) {
      return o.OutOfMemory();
    }
    try {
      loaded.bitmap = DisplayBitmap(info.width, info.height);
    } catch (const std::bad_alloc&) {
      return o.OutOfMemory();
    }
    RunFileCheckedHook(o.file());
    const bool failed = ReadJpeg(o.file(), loaded.bitmap.toprow(), info.width, info.height);
    // The picture is the file's only when the file is still the one whose header was read.
    if (o.file().Changed()) return o.FileChanged();
    if (failed) return o.ViaLibrary();
    if (!o.MakeFloat(loaded)) return true;
  }
  return o.Commit(loaded);
}

void DescribeJpeg(const OpenedFile& file, ImageFileInfo& info) { ReadJpegInfo(file, info); }

bool OpenImageFile(CImageView& v, const std::string& path, int mode, bool sound) {
  if (ImageOpener(v, path, mode, sound).Run()) return true;
  ++v.FamilyState<OpenedPictures>().count;
  return false;
}

const OpenedPictures& Openings(CImageView& v) { return v.FamilyState<OpenedPictures>(); }

bool OpenByPath(CImageView& v, const std::string& path, int mode, bool sound) {
  return OpenImageFile(v, std::string(path.c_str()), mode, sound);
}

// --- Saving ---

namespace {
bool PageOk(PageId page, int mode) {
  return Dialog2(LiveSettings()).RunPage(page, 1, mode) == DialogResult::Ok;
}

// Tells a save of the general library's that failed; true when it did. A file that could
// not be written says the system's reason, which the replacing writer kept.
bool SaveFailed(uint32_t code) {
  if (code == kImagingOk) return false;
  const std::string text = Format("Save image failed:\n%x - %s", code, ImagingErrorText(code));
  ShowMessage(code == kImagingWriteFailed ? WithWriteReason(text) : text);
  return true;
}

// A format that keeps the float image cannot be written from the bitmap alone.
bool RefuseWithoutFloat(CImageView& v, const char* text) {
  if (v.HasFloat()) return false;
  ShowMessage(text);
  return true;
}
}  // namespace

bool SaveLibraryFile(CImageView& v, const std::string& path, int) {
  uint32_t code;
  {
    ProcessTimer timer(v.startClock, nullptr);
    // A library that fails before it writes leaves no reason of an earlier write behind.
    ForgetWriteReason();
    code =
        v.HasBitmap() ? GetImaging().Save(path, v.currentBitmap()) : uint32_t(kImagingEmptyImage);
  }
  return SaveFailed(code);
}

bool SavePngFile(CImageView& v, const std::string& path, int mode) {
  if (!v.HasFloat()) return SaveLibraryFile(v, path, mode);
  if (!PageOk(kPngOptionsPage, mode)) return true;
  const FileParams& p = LiveBlock<FileParams>();
  const char* error;
  {
    ProcessTimer timer(v.startClock, nullptr);
    error = WritePng(v.currentLayer(), path, p.pngBitDepth, p.pngCompressionLevel);
  }
  if (error) Message(error, path);
  return error != nullptr;
}

bool SaveJpegFile(CImageView& v, const std::string& path, int mode) {
  if (!PageOk(kJpegOptionsPage, mode)) return true;
  const FileParams& p = LiveBlock<FileParams>();
  bool failed;
  bool written = false;
  {
    ProcessTimer timer(v.startClock, nullptr);
    const DisplayBitmap& b = v.currentBitmap();
    written = !b.empty();
    failed = !written ||
             WriteJpeg(path, b.toprow(), b.width(), b.height(), p.jpegQuality, p.jpegColorSpace);
  }
  if (failed)
    ShowMessage(written ? WithWriteReason("Problem Writing JPG File") : "Problem Writing JPG File");
  return failed;
}

bool SaveFitsFile(CImageView& v, const std::string& path, int mode) {
  if (RefuseWithoutFloat(v, "FIT not supported without floating point buffer.")) return true;
  if (!PageOk(kFitsOptionsPage, mode)) return true;
  const FileParams& p = LiveBlock<FileParams>();
  // The writer replaces an existing file only once the new one is complete.
  const char* error;
  {
    ProcessTimer timer(v.startClock, nullptr);
    error = WriteFits(v.currentLayer(), path, p.fitsBitDepth, p.fitsCompression);
  }
  if (error) Message(error, "ERROR");
  return error != nullptr;
}

bool SaveFdibFile(CImageView& v, const std::string& path, int) {
  if (RefuseWithoutFloat(v, "FDIB not supported without floating point buffer.")) return true;
  if (!v.currentLayer().maskfits()) {
    // The writer refuses it too; say why rather than that writing failed.
    Message("The selection mask is not the size of the image: the FDIB file was not written.",
            "ERROR");
    return true;
  }
  bool failed;
  {
    ProcessTimer timer(v.startClock, nullptr);
    failed = v.currentLayer().write(path, false);
  }
  if (failed) Message(WithWriteReason("Problem writing FDIB file."), "ERROR");
  return failed;
}

namespace {
// 8-bit TIFFs were written by the general library from the display bitmap: the own writer
// writes the same file, and a failure is told as the library's, with the system's reason.
bool SaveTiffBytes(CImageView& v, const std::string& path) {
  uint32_t code = kImagingOk;
  {
    ProcessTimer timer(v.startClock, nullptr);
    ForgetWriteReason();
    // A picture not made yet, or a result whose bitmap the memory did not allow, is made
    // from the layer as the bitmap would show it.
    if (!v.HasBitmap() || v.OwesWholePicture() ? WriteTiffBytes(v.currentLayer(), path)
                                               : WriteTiffBytes(v.currentBitmap(), path)) {
      code = kImagingWriteFailed;
    }
  }
  return SaveFailed(code);
}
}  // namespace

bool SaveTiffFile(CImageView& v, const std::string& path, int mode) {
  if (!v.HasFloat()) return SaveLibraryFile(v, path, mode);
  if (!PageOk(kTiffOptionsPage, mode)) return true;
  const FileParams& p = LiveBlock<FileParams>();
  if (p.tiffBitDepth == 8) return SaveTiffBytes(v, path);
  const char* error;
  {
    ProcessTimer timer(v.startClock, nullptr);
    error = WriteTiffFloat(v.currentLayer(), path, p.tiffBitDepth == 32);
  }
  // A failed write is said, like every other writer's.
  if (error) Message(error, path);
  return error != nullptr;
}

bool SaveIfsFile(CImageView& v, const std::string&, int) {
  if (RefuseWithoutFloat(v, "IFS not supported without floating point buffer.")) return true;
  ShowMessage("This IFS subformat is not supported!");
  return true;
}

bool SavesBelowAskedDepth(CImageView& v, const std::string& path) {
  if (v.HasFloat()) return false;
  const FileParams& p = LiveBlock<FileParams>();
  const ImageFormat& row = FindImageFormat(Extension(path));
  return (row.save == SavePngFile && p.pngBitDepth > 8) ||
         (row.save == SaveTiffFile && p.tiffBitDepth > 8);
}

bool SaveImageFile(CImageView& v, const std::string& path, int mode) {
  if (FindImageFormat(Extension(path)).save(v, path, mode)) return true;
  v.ReportCompletion(true);
  return false;
}

// --- File-menu commands ---

void OnOpenImage(CImageView& v, int) {
  const bool noFloat = LiveBlock<FileParams>().noFloatBuffersOnRead != 0;
  if (noFloat) v.pixelInfoText.clear();
  FileDialogRequest request;
  request.filter = DialogFilter(!noFloat);
  request.filterIndex = v.filterIndex;
  request.initialPath = v.filePath;
  const FileDialogAnswer answer = AskFileToOpen(DocumentKind::Picture, request);
  if (!answer.ok) return;
  v.filterIndex = answer.filterIndex;
  // The window names the file only once it has been read. A file that could not be read
  // fails the command, so that a batch or a program run around it stops there instead of
  // going on with the picture it had.
  if (OpenByPath(v, answer.path, 0, true)) {
    v.MarkStepFailed();
  } else {
    v.filePresent = true;
  }
}

void OnRefresh(CImageView& v, int) { OpenByPath(v, v.filePath, -1, true); }

void OnSaveImageAs(CImageView& v, int) {
  const bool withFloat = v.HasFloat();
  FileDialogRequest request;
  request.filter = DialogFilter(withFloat);
  request.filterIndex = v.filterIndex;
  request.initialPath = v.filePath;
  request.defaultExtension = "PNG";
  const FileDialogAnswer answer = AskFileToSave(DocumentKind::Picture, request);
  if (!answer.ok) return;
  std::string path = answer.path;
  if (!answer.extensionTyped) {
    path += ".";
    path += DefaultSaveExtension(answer.filterIndex, withFloat);
  }
  SaveImageFile(v, KeepExtensionCase(path, v.filePath), 0);
}

void OnMoveToRecycleBin(CImageView& v, int) {
  // One key moves the file away: ask first, as the desktop's own file manager does, and
  // keep the file on anything but Yes.
  const std::string name = fs::path(v.filePath).filename().string();
  if (GetUi().MessageBox(Format("Move %s to the trash?", name.c_str()), "",
                         MessageStyle{MessageButtons::YesNo, MessageIcon::Question}) !=
      DialogResult::Yes) {
    return;
  }
  const std::optional<std::string> moved = GetUi().MoveToTrash(v.filePath);
  if (!moved) {
    // Without a trash the file stays: it is never deleted outright.
    ShowMessage(Format("%s could not be moved to the trash. The file has not been deleted.",
                       v.filePath.c_str()));
    return;
  }
  v.filePresent = false;
  v.filePath.clear();
  // The picture stays and the title still names the file: the status says where it went.
  v.pixelInfoText = Format("%s moved to %s", name.c_str(), moved->c_str());
  v.UpdateStatus();
}

void OnNoFloatBuffersOnRead(CImageView& v, int) {
  uint8_t& option = LiveBlock<FileParams>().noFloatBuffersOnRead;
  option = option ? 0 : 1;
  v.PopdownMenu(1);
}

void OnCommandLineOpen(CImageView& v, int) {
  // Once per process: the line is taken, and the next time there is none.
  std::string line = std::exchange(CommandLine(), std::string());
  line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
  if (line.empty()) return;
  if (!OpenImageFile(v, line, 0, true)) {
    v.filePath = line;
    v.filePresent = true;
  }
}

void OnFileInformation(CImageView& v, int) {
  GetUi().MessageBox(v.fileInfo.text, v.filePath, MessageStyle{.notice = true});
}

// --- Scratch slots ---

void OnStoreSlot(CImageView& v, int id) {
  const std::string name = Format("ZEP%d.FDIB", SlotOf(id));
  {
    ProcessTimer timer(v.startClock, nullptr);
    if (v.currentLayer().write(name, true)) Message(WithWriteReason(name), "Problem writing!");
  }
  v.RefreshDisplay(true);
}

void OnRecallSlot(CImageView& v, int id) {
  const std::string name = Format("ZEP%d.FDIB", SlotOf(id));
  if (RefuseIrregularSlot(name)) return;
  const CSpaceCode before = v.currentLayer().code;
  bool failed;
  int64_t replaced = 0;
  std::string why;
  {
    ProcessTimer timer(v.startClock, nullptr);
    try {
      failed = v.currentLayer().read(name, true, &replaced, &why);
    } catch (const std::bad_alloc&) {
      ReportCommandFailure(0);  // said unless the allocation said it; the image is as it was
      return;
    }
  }
  if (failed) {
    Message(WithReason(name, SlotReason(name, why)), "Problem reading!");
    return;
  }
  FollowLoadedSpace(v, before);
  v.RefreshDisplay(true);
  SayReplaced(name, replaced);
}

namespace {
void CombineSlot(CImageView& v, int id, bool add) {
  const std::string name = Format("ZEP%d.FDIB", SlotOf(id));
  if (RefuseIrregularSlot(name)) return;
  bool failed;
  int64_t replaced = 0;
  std::string why;
  {
    ProcessTimer timer(v.startClock, nullptr);
    failed = add ? v.currentLayer().addstored(name, true, &replaced, &why)
                 : v.currentLayer().subtractstored(name, true, &replaced, &why);
  }
  if (failed) {
    ShowMessage(
        WithReason(Format(add ? "Problem adding %s!" : "Problem subtracting %s!", name.c_str()),
                   SlotReason(name, why)));
    return;
  }
  v.RefreshDisplay(true);
  SayReplaced(name, replaced);
}
}  // namespace

void OnAddSlot(CImageView& v, int id) { CombineSlot(v, id, true); }
void OnSubtractSlot(CImageView& v, int id) { CombineSlot(v, id, false); }

void OnDeleteAllScratchFiles(CImageView&, int) {
  const std::string stuck = DeleteFilesByPattern("ZEP*.FDIB");
  if (!stuck.empty()) ShowMessage(Format("Cannot delete %s.", stuck.c_str()));
}
