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
// plain, and then the library parses the very bytes the walk read: a file replaced, grown or
// rewritten after the walk (here by a hook that runs between the walk and the parse, where a
// race would) never reaches it. The crash payload (a Rice image whose block size the library
// divides by) once killed the program this way. The user gets the picture that was proven.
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
  const struct {
    const char* name;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"replaced by another picture", replaceWith(otherBytes)},
      {"replaced by the crash payload", replaceWith(payload)},
      // Still being written: the payload's extension appended to the proven primary.
      {"grown by the payload's extension",
       [&](const std::string& p) {
         std::ofstream(p, std::ios::binary | std::ios::app) << payload.substr(2880);
       }},
      {"rewritten in place", [&](const std::string& p) { Write(p, otherBytes); }},
      {"emptied", [&](const std::string& p) { fs::resize_file(p, 0); }},
  };
  for (const auto& c : cases) {
    Write(path, proven);
    WalkedHook hook(c.change);
    fpbuffer image = Marked();
    EXPECT_EQ(ReadFits(image, path.string(), info, dying), nullptr) << c.name << info.message;
    EXPECT_EQ(walks, 1) << c.name;
    ExpectSame(image, expected, c.name);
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
}
