#pragma once
// PNG files through libpng, so that 16-bit samples reach the float image without loss.
#include <cstddef>
#include <string>

#include "image/fileinfo.h"
#include "image/fpbuffer.h"

// Reads a PNG file, interlaced or not, into image (its colour space kept); describes the
// file in info. A problem leaves a message in info and the image as it was; the message is
// kOutOfMemoryText when the image, its float image and its display bitmap together do not
// fit the memory available.
void LoadPng(fpbuffer& image, const std::string& path, ImageFileInfo& info);

// Writes image as an RGB PNG of 8 or 16 bits per sample with zlib level 0-9. Returns an
// error text, or null on success. A failed write leaves any previous file untouched.
const char* WritePng(const fpbuffer& image, const std::string& path, int bitDepth, int level);

// The filtered rows are deflated in pieces of this many bytes, each on a core of its own.
// A piece starts with no history, which costs a few hundred bytes each: pieces of a
// megabyte keep that near 0.1% and still give every core a piece on a 6 MP picture.
constexpr size_t kPngPieceBytes = size_t(1) << 20;

// WritePng with the filtered rows deflated in pieces of pieceBytes (1 byte to 1 GB) and
// held in bands of eight pieces: small pieces let the tests and the fuzz target join many
// of them, and make many bands, in a small picture.
const char* WritePngInPieces(const fpbuffer& image, const std::string& path, int bitDepth,
                             int level, size_t pieceBytes);
