#pragma once
// Both ends of the decoder's protocol: zep-fitsdecode, run in a process of its own, sends
// what WriteDecodedFits writes, and the program reads it back (DecoderRun) as it would read
// a file.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fileio/fits.h"
#include "fileio/fitsread.h"
#include "image/fpbuffer.h"
#include "platform/childprocess.h"

// A run of the decoder on one file for ReadFits. Whatever it sends is checked as a file
// would be; a decoder that dies, overruns its limits or time, or fails means a file that
// could not be decoded, and one that ends well after sending anything malformed, damaged
// data. The destructor stops a decoder that is still running.
class DecoderRun {
 public:
  // Starts the decoder and reads what it found of the first image: facts, or the step of
  // opening that failed with its status and card. Returns null, or the message.
  const char* Open(const std::string& path, const FitsDecoder& decoder, ImageFacts& facts,
                   int& step, int& status, std::string& card);

  // Reads the rows of the image into loaded, of the image's size. Returns null, or the
  // message.
  const char* Rows(const ImageFacts& facts, fpbuffer& loaded, float factor);

 private:
  // A status ends the output, and the decoder with it: the decoder's own failure, or damage
  // when out of range. Returns null when both ended there, or the message.
  const char* EndsAt(int32_t status);
  // The output stopped short: the decoder ended, well or not, or its time is up.
  const char* Broken();
  const char* Malformed();
  static const char* NotStarted(const std::string& reason);

  ChildProcess child_;
};

// The helper beside this program's executable, or in the tools/ folder of the build tree it
// runs from; empty when there is none.
std::filesystem::path FitsDecoderPath();

// The decoder's side: walks the headers of the file at path, opens the first image of those
// bytes, proves its tiles, and writes what describes the image and its samples to fd, in the
// form ReadFits checks; the image's data is read as it is decoded. Once the image's size is
// known, opened (when given) is told its samples, before they are decoded. Returns false
// when fd could not be written.
bool WriteDecodedFits(const std::string& path, int fd, void (*opened)(uint64_t samples) = nullptr);

// The decoder's side when it cannot set itself up (its arguments, its limits): writes
// reason to fd in the form ReadFits checks, for the message "The FITS decoder could not
// start: <reason>". Returns false when fd could not be written.
bool WriteDecoderFailure(int fd, const std::string& reason);
