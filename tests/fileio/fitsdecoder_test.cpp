#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fileio/fits.h"
#include "fileio/fits_fixtures.h"
#include "fileio/fitsdecoder.h"
#include "fileio/fitswrite.h"
#include "fileio/marked.h"
#include "fileio/reference.h"
#include "platform/format.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;
using namespace fitstest;
using namespace reference;
using FitsDecoderTest = ZepTest;

// Files on which the library's tile decoders read or write past their buffers (made by
// tests/fileio/reference/damaged_tiles.py) are refused, the decoder's process ending in
// place of this one.
TEST_F(FitsDecoderTest, DamagedTilesAreRefusedAndTheDecoderLeavesNothing) {
  const fs::path folder = fs::path(ZEP_SOURCE_DIR) / "fuzz/regressions/fits";
  const struct {
    const char* name;
    size_t byte;
    int bit;
  } cases[] = {{"rice-tile-flipped-bit.fits", 6530, 3},
               {"hcompress-tile-flipped-bit.fits", 5811, 0}};
  const size_t descriptors = OpenDescriptors();
  for (const auto& c : cases) {
    fpbuffer image = Marked();
    ImageFileInfo info;
    const char* text = ReadFits(image, (folder / c.name).string(), info);
    ASSERT_NE(text, nullptr) << c.name;
    // A sanitizer build's decoder stops at the fault; another may see the damage itself.
    EXPECT_EQ(std::string(text).rfind("Problem reading image, ", 0), 0u) << text;
    EXPECT_EQ(info.message, text);
    ExpectMarked(image, c.name);
    // With its bit put back the file reads: the damage alone was refused.
    std::string mended = ReadBytes(folder / c.name);
    mended[c.byte] = char(mended[c.byte] ^ (1 << c.bit));
    std::ofstream(home / "mended.fits", std::ios::binary | std::ios::trunc) << mended;
    ASSERT_EQ(ReadFits(image, (home / "mended.fits").string(), info), nullptr) << c.name;
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.height, 32);
    for (int p = 0; p < 3; ++p) {
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
          const float sample = float((x * 37 + y * 11 + 7 * p) % 1000);
          ASSERT_NEAR(image.plane[p].x[y * 32 + x], sample / 128.4980392f, 1e-4f) << c.name;
        }
      }
    }
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_TRUE(NoChildren());
}

// What the decoder sends back is checked as a file would be: anything malformed means
// damaged data, and a decoder that fails, dies or never answers, a file it could not decode;
// either changes nothing.
TEST_F(FitsDecoderTest, TheDecodersOutputIsCheckedAsAFileIs) {
  const fs::path good = home / "good.fit";
  ASSERT_EQ(WriteFits(TestImage(false), good.string(), 16, 1), nullptr);
  fpbuffer expected;
  ImageFileInfo info;
  ASSERT_EQ(ReadFits(expected, good.string(), info), nullptr);
  const int fd = open((home / "sent").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(WriteDecodedFits(good.string(), fd));
  close(fd);
  const std::string sent = ReadBytes(home / "sent");
  // Magic, the opening's step, status and card length, the image's facts; then status and
  // samples per row.
  const size_t rows = 8 + 12 + 136;
  ASSERT_EQ(sent.size(), rows + 2 * (4 + 3 * 3 * 4));
  const auto with = [&](size_t at, const std::string& bytes) {
    return std::string(sent).replace(at, bytes.size(), bytes);
  };
  const auto int32 = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  const auto int64 = [](int64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); };
  const auto opening = [&](int32_t step, int32_t status, const std::string& card) {
    return sent.substr(0, 8) + int32(step) + int32(status) + int32(int32_t(card.size())) + card;
  };
  const std::string damaged = "Problem reading image, the file is damaged";
  const std::string undecoded = "Problem reading image, the file could not be decoded";
  const std::string card = "ZNAME2 is not 'BYTEPIX'";
  const auto notStarted = [&](const std::string& reason) {
    return "ZEPFITSX" + int32(int32_t(reason.size())) + reason;
  };
  const struct {
    std::string name, output, then, message;
  } cases[] = {
      {"as sent", sent, "", ""},
      {"cut short", sent.substr(0, sent.size() - 5), "", damaged},
      {"a byte more", sent + "x", "", damaged},
      {"another magic", with(0, "ZEPFITS1"), "", damaged},
      {"unknown step", with(8, int32(6)), "", damaged},
      {"a step without a status", with(8, int32(2)), "", damaged},
      {"a card of an image that opened", with(16, int32(1)), "", damaged},
      {"unknown bit depth", with(20, int32(12)), "", damaged},
      {"a wider image than its rows", with(28, int64(4)), "", damaged},
      {"an axis beyond the count", with(52, int64(5)), "", damaged},
      {"samples neither there nor not", with(80, int32(2)), "", damaged},
      {"an endless compression name", with(84, std::string(72, 'R')), "", damaged},
      {"failed opening", opening(1, 104, ""), "",
       "Problem opening file, status code = 104 (could not open the named file)"},
      {"failed opening at a card", opening(1, 414, card), "",
       "Problem opening file, status code = 414 (error uncompressing image)\n" + card},
      {"failed at the axes", opening(4, 233, ""), "",
       "Problem getting axes, status code = 233 (CHDU not an IMAGE extension)"},
      {"a card out of text", opening(1, 414, "ZNAME2\n"), "", damaged},
      {"failed opening, then more", opening(1, 414, "") + "x", "", damaged},
      {"failed in a row", sent.substr(0, rows) + int32(108), "",
       "Problem reading image, status code = 108 (error reading from FITS file)"},
      {"failed, then more", sent.substr(0, rows) + int32(108) + "x", "", damaged},
      {"status out of range", sent.substr(0, rows) + int32(-3), "", damaged},
      {"exit status", sent, "exit 3", undecoded},
      {"failed opening, exit status", opening(1, 104, ""), "exit 3", undecoded},
      {"killed", sent, "kill -SEGV $$", undecoded},
      {"killed opening", sent.substr(0, 30), "kill -SEGV $$", undecoded},
      // A decoder that could not set itself up says why, and nothing else.
      {"could not set itself up", notStarted("its reason"), "exit 2",
       "The FITS decoder could not start: its reason"},
      {"could not set itself up, then more", notStarted("its reason") + "x", "", damaged},
      {"a reason out of text", notStarted("its\nreason"), "", damaged},
      {"a reason cut short", notStarted("its reason").substr(0, 15), "", damaged},
      {"no reason", notStarted(""), "", damaged},
      {"stopped before a word", sent.substr(0, 5), "exit 3",
       "The FITS decoder could not start: it ended with status 3"},
  };
  const size_t descriptors = OpenDescriptors();
  for (const auto& c : cases) {
    std::ofstream(home / "output", std::ios::binary | std::ios::trunc) << c.output;
    FitsDecoder decoder;
    decoder.program =
        FakeDecoder(home / "decoder", "cat '" + (home / "output").string() + "'\n" + c.then);
    fpbuffer image = Marked();
    const char* text = ReadFits(image, good.string(), info, decoder);
    if (c.message.empty()) {
      EXPECT_EQ(text, nullptr) << c.name;
      ExpectSame(image, expected, c.name);
    } else {
      EXPECT_STREQ(text, c.message.c_str()) << c.name;
      ExpectMarked(image, c.name);
    }
  }
  // A decoder that never answers is stopped when its time is up: one that stalls on the
  // file could not decode it, one that stalls before it could not start.
  FitsDecoder silent;
  silent.program = FakeDecoder(home / "silent", "printf ZEPFITS2\nexec sleep 60");
  silent.seconds = 1;
  fpbuffer image = Marked();
  EXPECT_STREQ(ReadFits(image, good.string(), info, silent), undecoded.c_str());
  ExpectMarked(image, "silent");
  silent.program = FakeDecoder(home / "silent", "exec sleep 60");
  EXPECT_STREQ(ReadFits(image, good.string(), info, silent),
               "The FITS decoder could not start: it did not answer in time");
  ExpectMarked(image, "silent before a word");
  // Without the decoder, compressed images are refused rather than decoded here.
  std::ofstream(home / "plain") << "#!/bin/sh\n";
  for (const fs::path& missing : {home / "none", home / "plain"}) {
    FitsDecoder decoder;
    decoder.program = missing;
    EXPECT_STREQ(ReadFits(image, good.string(), info, decoder),
                 "Problem reading compressed image, zep-fitsdecode is missing");
    ExpectMarked(image, missing.string());
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_TRUE(NoChildren());
}

// Hostile compressed headers that once stopped the program inside the library never reach
// it in this process: a decoder that dies on them is a message, and the real one refuses
// parameters the library would take by position under another name.
TEST_F(FitsDecoderTest, CompressedFilesOpenOnlyInTheDecoder) {
  const fs::path regressions = fs::path(ZEP_SOURCE_DIR) / "fuzz/regressions/fits";
  const fs::path seed = fs::path(ZEP_SOURCE_DIR) / "fuzz/seeds/fits/u16rice.fits";
  const std::string rice = ReadBytes(seed);
  // The compressed image's parameters with a gap: no ZNAME1 or ZVAL1, the block size in
  // second place, where the library reads the bytes per pixel.
  std::string gap = WithCard(WithCard(rice, "ZNAME2", "'BLOCKSIZE'"), "ZVAL2", "0");
  for (const char* key : {"ZNAME1  ", "ZVAL1   "}) {
    gap.replace(gap.find(key, 2880), 80, std::string(80, ' '));
  }
  // A plain image first, then a compressed one: the file goes to the decoder whole.
  const std::string plain = ReadBytes(fs::path(ZEP_SOURCE_DIR) / "fuzz/seeds/fits/s16.fits");
  const std::string opening =
      "Problem opening file, status code = 414 (error uncompressing image)\n";
  const struct {
    std::string name, bytes, message;
  } cases[] = {
      {"block size renamed, 0", ReadBytes(regressions / "rice-block-size-renamed-zero.fits"),
       opening + "ZNAME1 is not 'BLOCKSIZE'"},
      {"HCompress labelled Rice", ReadBytes(regressions / "hcompress-labelled-rice.fits"),
       opening + "ZNAME1 is not 'BLOCKSIZE'"},
      {"bytes per pixel renamed", WithCard(rice, "ZNAME2", "'BYTEPIY'"),
       opening + "ZNAME2 is not 'BYTEPIX'"},
      {"parameters with a gap", gap, opening + "ZNAME2 is not 'BYTEPIX'"},
      {"a plain image, then a compressed one", plain + rice.substr(2880), ""},
  };
  const fs::path marker = home / "decoded";
  FitsDecoder dying;
  dying.program =
      FakeDecoder(home / "dying", "printf ZEPFITS2\ntouch '" + marker.string() + "'\nkill -FPE $$");
  for (const auto& c : cases) {
    std::ofstream(home / "hostile.fits", std::ios::binary | std::ios::trunc) << c.bytes;
    const std::string path = (home / "hostile.fits").string();
    fpbuffer image = Marked();
    ImageFileInfo info;
    fs::remove(marker);
    EXPECT_STREQ(ReadFits(image, path, info, dying),
                 "Problem reading image, the file could not be decoded")
        << c.name;
    EXPECT_TRUE(fs::exists(marker)) << c.name;
    ExpectMarked(image, c.name);
    const char* text = ReadFits(image, path, info);
    if (c.message.empty()) {
      EXPECT_EQ(text, nullptr) << c.name;
      EXPECT_EQ(info.text.substr(info.text.rfind('\n')), "\nCompression = None") << c.name;
      fpbuffer first = Marked();
      ASSERT_EQ(
          ReadFits(first, (fs::path(ZEP_SOURCE_DIR) / "fuzz/seeds/fits/s16.fits").string(), info),
          nullptr);
      ExpectSame(image, first, c.name);
    } else {
      EXPECT_STREQ(text, c.message.c_str()) << c.name;
      EXPECT_EQ(info.message, text) << c.name;
      ExpectMarked(image, c.name);
    }
  }
  // Labelled as what it is, the HCompress file reads: the label alone was refused.
  std::string hcompress = ReadBytes(regressions / "hcompress-labelled-rice.fits");
  hcompress = WithCard(hcompress, "ZCMPTYPE", "'HCOMPRESS_1'");
  std::ofstream(home / "hcompress.fits", std::ios::binary | std::ios::trunc) << hcompress;
  fpbuffer image = Marked();
  ImageFileInfo info;
  ASSERT_EQ(ReadFits(image, (home / "hcompress.fits").string(), info), nullptr);
  EXPECT_EQ(image.width, 16);
  for (int p = 0; p < 3; ++p) {
    for (int k = 0; k < 256; ++k) {
      ASSERT_NEAR(image.plane[p].x[k], float((p * 256 + k) * 7 % 1000) / 128.4980392f, 1e-4f);
    }
  }
}

namespace {
// A figure of this process's memory (VmSize, VmData) in kB.
uint64_t HeldKb(const std::string& figure) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(figure + ":", 0) == 0)
      return std::strtoull(line.c_str() + figure.size() + 1, nullptr, 10);
  }
  return 0;
}
}  // namespace

// The user's hard limits (ulimit -v, 16 GB above what a process of this build holds at
// start; ulimit -d; ulimit -t), each below the ceilings the decoder is given, are limits
// it keeps within rather than a reason to fail: a valid compressed file decodes under
// them. A decoder that cannot start or set itself up says so, and not that the file is bad.
TEST_F(FitsDecoderTest, TheDecoderKeepsWithinTheLimitsItInherits) {
  const fs::path good = home / "good.fit";
  ASSERT_EQ(WriteFits(TestImage(false), good.string(), 16, 1), nullptr);
  fpbuffer expected;
  ImageFileInfo info;
  ASSERT_EQ(ReadFits(expected, good.string(), info), nullptr) << info.message;
  const fs::path decoder = FitsDecoderPath();
  ASSERT_FALSE(decoder.empty());
  const uint64_t sixteen = uint64_t(16) << 20;  // kB
  ASSERT_GT(HeldKb("VmSize"), 0u);
  const std::string space = "ulimit -v " + std::to_string(HeldKb("VmSize") + sixteen);
  const std::string data = "ulimit -d " + std::to_string(HeldKb("VmData") + sixteen);
  const std::string time = "ulimit -t 100";
  const auto under = [&](const std::string& limits, const std::string& args) {
    FitsDecoder d;
    d.program = FakeDecoder(home / "limited",
                            limits + " || exit 99\nexec '" + decoder.string() + "' " + args);
    d.memory = uint64_t(1) << 40;
    d.seconds = 1000;
    return d;
  };
  for (const std::string& limits : {space, data, time, space + "; " + data + "; " + time}) {
    fpbuffer image = Marked();
    EXPECT_EQ(ReadFits(image, good.string(), info, under(limits, "\"$@\"")), nullptr)
        << limits << ": " << info.message;
    ExpectSame(image, expected, limits);
  }
  // A program the system cannot run, a decoder given too little memory to load, one given
  // arguments it cannot read, one that ends before a word.
  std::ofstream(home / "garbage") << "not a program\n";
  fs::permissions(home / "garbage", fs::perms::owner_all);
  const std::string notStarted = "The FITS decoder could not start: ";
  const struct {
    std::string name;
    FitsDecoder decoder;
    std::string message;  // empty: any reason
  } cases[] = {
      {"not a program", FitsDecoder{home / "garbage"}, notStarted + std::strerror(ENOEXEC)},
      {"no room to load", under("ulimit -v 1000", "\"$@\""), ""},
      {"unreadable arguments", under("true", "1 0 \"$3\""),
       notStarted + "its arguments are not MEMORY SECONDS FILE"},
      {"an early end", FitsDecoder{FakeDecoder(home / "early", "exit 3")},
       notStarted + "it ended with status 3"},
  };
  for (const auto& c : cases) {
    fpbuffer image = Marked();
    const char* text = ReadFits(image, good.string(), info, c.decoder);
    ASSERT_NE(text, nullptr) << c.name;
    if (c.message.empty()) {
      EXPECT_EQ(std::string(text).rfind(notStarted, 0), 0u) << c.name << ": " << text;
    } else {
      EXPECT_EQ(text, c.message) << c.name;
    }
    EXPECT_EQ(info.message, text) << c.name;
    ExpectMarked(image, c.name);
  }
  EXPECT_TRUE(NoChildren());
}

TEST_F(FitsDecoderTest, TheDecoderKeepsToItsMemory) {
  fpbuffer large(256, 256, 0x17);
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < large.n; ++k) large.plane[c].x[k] = float((k * 7 + c) % 256);
  }
  const fs::path path = home / "large.fit";
  ASSERT_EQ(WriteFits(large, path.string(), 16, 2), nullptr);
  FitsDecoder tight;
  tight.memory = 1;
  fpbuffer image = Marked();
  ImageFileInfo info;
  const char* text = ReadFits(image, path.string(), info, tight);
  ASSERT_NE(text, nullptr);
  // Where memory first runs out depends on the build (a sanitizer's allocator holds memory
  // it reserved at start, an optimised decoder needs its first allocation while opening):
  // the library's allocation status at whichever step, or the decoder ended by its limit.
  // Never a decoder that could not start, and never a picture.
  const std::string said = text;
  EXPECT_TRUE(said.rfind("Problem ", 0) == 0 &&
              (said.find(", status code = 113 (") != std::string::npos ||
               said == "Problem reading image, the file could not be decoded"))
      << said;
  ExpectMarked(image, "tight");
  ASSERT_EQ(ReadFits(image, path.string(), info), nullptr);
  EXPECT_EQ(image.width, 256);
}
