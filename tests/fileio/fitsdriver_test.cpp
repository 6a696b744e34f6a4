#include <filesystem>
#include <string>
#include <vector>

#include "fileio/fits.h"
#include "fileio/fits_fixtures.h"
#include "fileio/fitswrite.h"
#include "fileio/marked.h"
#include "platform/format.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;
using namespace fitstest;
using FitsDriverTest = ZepTest;

// The library reads the walked bytes as its disk driver reads a file: a read that comes
// short fails. A file cut short anywhere, in its header, its data, its tiles or the last
// block's padding, is refused with the library's words and changes nothing, whether it is
// read here (plain, in colour or grey) or in the decoder (Rice, GZIP); the whole file reads.
TEST_F(FitsDriverTest, EveryFileCutShortIsRefused) {
  fpbuffer picture = Picture(61, 47, 0);
  const struct {
    const char* name;
    int type, compression;
    bool grey;
  } kinds[] = {{"plain", -32, 0, false},
               {"grey", 16, 0, true},
               {"Rice", 16, 1, false},
               {"GZIP", -32, 2, false}};
  const fs::path whole = home / "whole.fit", cut = home / "cut.fit";
  for (const auto& k : kinds) {
    ASSERT_EQ(WriteFits(picture, whole.string(), k.type, k.compression), nullptr) << k.name;
    std::string bytes = ReadBytes(whole);
    if (k.grey) {
      // A cube of depth 1: a grey picture of the first plane.
      bytes.replace(bytes.find("NAXIS3  ="), 30, "NAXIS3  =                    1");
      bytes.resize((bytes.find("END     ") / 2880 + 1) * 2880 + size_t(picture.n) * 2);
      bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
    }
    Write(whole, bytes);
    fpbuffer image = Marked();
    ImageFileInfo info;
    ASSERT_EQ(ReadFits(image, whole.string(), info), nullptr) << k.name << info.message;
    const size_t data = bytes.find("END     ", k.compression ? 2880 : 0) / 2880 * 2880 + 2880;
    ASSERT_LT(data, bytes.size()) << k.name;
    for (const size_t at : {data - 1000, data + 1, (data + bytes.size()) / 2, bytes.size() - 1000,
                            bytes.size() - 2}) {
      const std::string what = Format("%s cut at %zu of %zu", k.name, at, bytes.size());
      Write(cut, bytes.substr(0, at));
      fpbuffer kept = Marked();
      const char* text = ReadFits(kept, cut.string(), info);
      EXPECT_NE(text, nullptr) << what;
      if (!text) continue;
      EXPECT_EQ(std::string(text).rfind("Problem ", 0), 0u) << what << ": " << text;
      ExpectMarked(kept, what);
    }
  }
}
