#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fileio/fits.h"
#include "fileio/fits_fixtures.h"
#include "fileio/fitsdecoder.h"
#include "fileio/fitswalk.h"
#include "fileio/fitswrite.h"
#include "fileio/marked.h"
#include "platform/format.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;
using namespace fitstest;
using FitsWalkTest = ZepTest;

namespace {
// What the walked hook does in a test, and the count of its runs; the hook is taken away
// again when the guard goes.
std::function<void(const std::string&)> afterWalk;
int walks = 0;
struct WalkedHook {
  explicit WalkedHook(std::function<void(const std::string&)> action) {
    afterWalk = std::move(action);
    walks = 0;
    SetFitsWalkedHook([](const std::string& path) {
      ++walks;
      afterWalk(path);
    });
  }
  ~WalkedHook() {
    SetFitsWalkedHook(nullptr);
    afterWalk = nullptr;
  }
};
}  // namespace

// The program's own process lets the library parse a file only once its walk has proven it
// plain, and then the library parses the very headers the walk read, through the opening the
// walk read them from: a file replaced or grown after the walk (here by a hook that runs
// between the walk and the parse, where a race would) never reaches it. The crash payload (a
// Rice image whose block size the library divides by) once killed the program this way. The
// image's data, which no check reads, is read from that opening as the picture fills: a file
// rewritten in place gives the samples it then holds, and one that shrank is refused, naming
// the change.
TEST_F(FitsWalkTest, TheLibraryParsesTheBytesTheWalkProved) {
  const fs::path path = home / "picture.fit", other = home / "other.fit";
  ASSERT_EQ(WriteFits(Picture(5, 3, 0), path.string(), 8, 0), nullptr);
  ASSERT_EQ(WriteFits(Picture(5, 3, 100), other.string(), 8, 0), nullptr);
  const std::string proven = ReadBytes(path), otherBytes = ReadBytes(other);
  const std::string payload = ReadBytes(kRegressions / "rice-block-size-renamed-zero.fits");
  const FitsDecoder dying = DyingDecoder(home);
  fpbuffer expected = Marked();
  ImageFileInfo info;
  // Read here: the dying decoder is never run.
  ASSERT_EQ(ReadFits(expected, path.string(), info, dying), nullptr) << info.message;
  const fpbuffer otherPicture = Picture(5, 3, 100);
  ASSERT_NE(expected.plane[0].x[1], otherPicture.plane[0].x[1]);

  const auto replaceWith = [&](const std::string& bytes) {
    return [&, bytes](const std::string& p) {
      Write(home / "new.fit", bytes);
      fs::rename(home / "new.fit", p);
    };
  };
  enum Outcome { kProven, kOther, kChanged };
  const struct {
    const char* name;
    std::function<void(const std::string&)> change;
    Outcome outcome;
  } cases[] = {
      {"replaced by another picture", replaceWith(otherBytes), kProven},
      {"replaced by the crash payload", replaceWith(payload), kProven},
      // Still being written: the payload's extension appended to the proven primary.
      {"grown by the payload's extension",
       [&](const std::string& p) {
         std::ofstream(p, std::ios::binary | std::ios::app) << payload.substr(2880);
       },
       kProven},
      {"rewritten in place", [&](const std::string& p) { Write(p, otherBytes); }, kOther},
      {"emptied", [&](const std::string& p) { fs::resize_file(p, 0); }, kChanged},
      {"cut inside the data", [&](const std::string& p) { fs::resize_file(p, 2880 + 20); },
       kChanged},
  };
  for (const auto& c : cases) {
    Write(path, proven);
    WalkedHook hook(c.change);
    fpbuffer image = Marked();
    const char* text = ReadFits(image, path.string(), info, dying);
    EXPECT_EQ(walks, 1) << c.name;
    if (c.outcome == kChanged) {
      EXPECT_STREQ(text, "The file changed while it was read.") << c.name;
      ExpectMarked(image, c.name);
      continue;
    }
    EXPECT_EQ(text, nullptr) << c.name << info.message;
    ExpectSame(image, c.outcome == kProven ? expected : otherPicture, c.name);
  }
}

// The decoder too decodes the very bytes its walk checked: a good compressed file replaced
// after the walk by one whose tiles overlap (which the walk refuses) or by the crash
// payload (which would end this process) sends the good file's picture.
TEST_F(FitsWalkTest, TheDecoderDecodesTheBytesItsWalkChecked) {
  const fs::path path = home / "rice.fit";
  ASSERT_EQ(WriteFits(Picture(8, 2, 0), path.string(), 16, 1), nullptr);
  const std::string good = ReadBytes(path);
  const auto decoded = [&]() {
    const fs::path sent = home / "sent";
    const int fd = open(sent.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(WriteDecodedFits(path.string(), fd));
    close(fd);
    return ReadBytes(sent);
  };
  const std::string expected = decoded();
  const std::string payload = ReadBytes(kRegressions / "rice-block-size-renamed-zero.fits");
  const std::string overlapping = ReadBytes(kRegressions / "plio-tile-inside-another.fits");
  for (const std::string* bytes : {&overlapping, &payload}) {
    Write(path, good);
    WalkedHook hook([&](const std::string& p) {
      Write(home / "new.fit", *bytes);
      fs::rename(home / "new.fit", p);
    });
    EXPECT_EQ(decoded(), expected);
    EXPECT_EQ(walks, 1);
  }
  // Cut short after the walk, in its table's rows or in its tiles: the decoder says the file
  // changed, and the program says so in words.
  const size_t table = good.find("END     ", 2880) / 2880 * 2880 + 2880;
  const auto integer = [&](const char* key) {
    return std::stoul(good.substr(good.find(key, 2880) + 10, 20));
  };
  const size_t heap = table + integer("NAXIS1  =") * integer("NAXIS2  =");
  for (const size_t cut : {table + 4, heap + 2}) {
    Write(path, good);
    {
      WalkedHook hook([&](const std::string& p) { fs::resize_file(p, cut); });
      Write(home / "output", decoded());
    }
    Write(path, good);
    fpbuffer image = Marked();
    ImageFileInfo info;
    const FitsDecoder replay{
        FakeDecoder(home / "replay", "cat '" + (home / "output").string() + "'")};
    EXPECT_STREQ(ReadFits(image, path.string(), info, replay),
                 "The file changed while it was read.")
        << cut;
    ExpectMarked(image, "cut");
  }
}
