#pragma once
// Opening and saving images in an image window, the readers and writers of the formats,
// and the scratch slots' files. The File menu's handlers are in handlers.h.
#include <cstdint>
#include <string>

#include "fileio/formats.h"
#include "params/pageids/file.h"

class CImageView;

// The name Save Image As writes. A file dialog may propose the window's file with its
// extension in another case ("name.PNG" for "name.png"), which on Linux would make a second
// file beside it: where proposed differs from current only in the case of the extension,
// current's spelling is kept.
std::string KeepExtensionCase(const std::string& proposed, const std::string& current);

// Loads a file into the window's current layer, the reader chosen by the extension. mode
// is the properties mode of a page the reader shows; sound plays the completion sound.
// True on failure, which leaves the layer's image as it was.
bool OpenImageFile(CImageView& v, const std::string& path, int mode, bool sound);
bool OpenByPath(CImageView& v, const std::string& path, int mode, bool sound);
// Saves the current layer, the writer chosen by the extension; true on failure or cancel.
bool SaveImageFile(CImageView& v, const std::string& path, int mode);
// Whether a save of the window's picture to path writes 8 bits per channel where its
// format's setting asks more: a picture without its float image is written from its bitmap.
bool SavesBelowAskedDepth(CImageView& v, const std::string& path);

// How many files have been opened into a window, counted by OpenImageFile as each one is
// read: a batch proves with it that nothing but its own file went into the picture it saves.
struct OpenedPictures {
  uint64_t count = 0;
};
const OpenedPictures& Openings(CImageView& v);

// The properties pages of the formats' options.
inline constexpr PageId kPngOptionsPage = page::kPng;
inline constexpr PageId kJpegOptionsPage = page::kJpeg;
inline constexpr PageId kFitsOptionsPage = page::kFits;
inline constexpr PageId kTiffOptionsPage = page::kTiff;
inline constexpr PageId kIfsOptionsPage = page::kIfsSaving;

// The readers, writers and describer of the formats of formats.cpp's table.
bool OpenPngFile(ImageOpener& o);
bool OpenJpegFile(ImageOpener& o);
bool OpenTiffFile(ImageOpener& o);
bool OpenFitsFile(ImageOpener& o);
bool OpenFdibFile(ImageOpener& o);
bool OpenIfsFile(ImageOpener& o);
bool OpenLibraryFile(ImageOpener& o);
bool SavePngFile(CImageView& v, const std::string& path, int mode);
bool SaveJpegFile(CImageView& v, const std::string& path, int mode);
bool SaveTiffFile(CImageView& v, const std::string& path, int mode);
bool SaveFitsFile(CImageView& v, const std::string& path, int mode);
bool SaveFdibFile(CImageView& v, const std::string& path, int mode);
bool SaveIfsFile(CImageView& v, const std::string& path, int mode);
bool SaveLibraryFile(CImageView& v, const std::string& path, int mode);
void DescribeJpeg(const OpenedFile& file, ImageFileInfo& info);

// Deletes every file of the program directory whose name matches pattern ('*' for any
// run of characters, case ignored as the scratch names always were). Stops at a file that
// cannot be deleted and returns its name; empty when all went.
std::string DeleteFilesByPattern(const std::string& pattern);
