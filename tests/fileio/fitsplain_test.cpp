#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fileio/fits.h"
#include "fileio/fits_fixtures.h"
#include "fileio/marked.h"
#include "platform/format.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;
using namespace fitstest;
using FitsPlainTest = ZepTest;

// The program's own process lets the library open a file only when the walk has proven
// every unit of it a plain image's, from cards written as the standard writes them. The
// spellings below of an extension that holds the crash payload (a Rice image whose block
// size the library divides by, 0) once reached the library here and killed the program;
// so did every other way of writing a card the walk reads. Each goes to the decoder (a
// stand-in that dies shows it went there), and with the real one each is a message that
// changes nothing; the plain file they are made from opens here.
TEST_F(FitsPlainTest, OnlyFilesProvenPlainOpenInThisProcess) {
  const fs::path regressions = fs::path(ZEP_SOURCE_DIR) / "fuzz/regressions/fits";
  const std::string payload =
      ReadBytes(regressions / "rice-block-size-renamed-zero.fits").substr(2880);
  // A primary header without data and a 4 x 2 IMAGE extension: plain, so read here.
  const std::vector<std::string> primary = {Fixed("SIMPLE", "T"), Fixed("BITPIX", "8"),
                                            Fixed("NAXIS", "0"), Fixed("EXTEND", "T")};
  const std::vector<std::string> extension = {"XTENSION= 'IMAGE   '           / with a comment",
                                              Fixed("BITPIX", "8"),
                                              Fixed("NAXIS", "2"),
                                              Fixed("NAXIS1", "4"),
                                              Fixed("NAXIS2", "2"),
                                              Fixed("PCOUNT", "0"),
                                              Fixed("GCOUNT", "1")};
  std::string data = "\x01\x02\x03\x04\x05\x06\x07\x08";
  data.resize(2880, '\0');
  const auto file = [&](const std::vector<std::string>& p, const std::vector<std::string>& e) {
    return HeaderOf(p) + HeaderOf(e) + data;
  };
  struct Variant {
    std::string name, bytes;
    bool payload;  // carries it: the real decoder runs it too
  };
  std::vector<Variant> variants;
  for (const char* name :
       {"xtension-a3dtable.fits", "xtension-3dtable.fits", "xtension-leading-blank.fits",
        "xtension-unquoted.fits", "xtension-no-blank-after-equals.fits", "zimage-hierarch.fits",
        "zimage-false-then-true.fits", "random-groups-before-extension.fits"}) {
    variants.push_back({name, ReadBytes(regressions / name), true});
  }
  variants.push_back(
      {"the plain file, then the payload", file(primary, extension) + payload, true});
  // Every card the walk reads, in either unit, written otherwise than the standard does; a
  // second copy is given a value that would size the unit past the payload.
  struct Walked {
    bool inPrimary;
    std::string key, value, misleading;
  };
  const Walked walked[] = {
      {true, "SIMPLE", "T", "F"},
      {true, "BITPIX", "8", "-64"},
      {true, "NAXIS", "0", "1"},
      {true, "NAXIS1", "", "100000000"},
      {true, "GROUPS", "", "T"},
      {true, "PCOUNT", "", "100000000"},
      {true, "GCOUNT", "", "1000"},
      {true, "ZIMAGE", "", "F"},
      {false, "XTENSION", "'IMAGE'", "'BINTABLE'"},
      {false, "BITPIX", "8", "64"},
      {false, "NAXIS", "2", "3"},
      {false, "NAXIS1", "4", "100000000"},
      {false, "NAXIS2", "2", "100000000"},
      {false, "NAXIS3", "", "100000000"},
      {false, "PCOUNT", "0", "100000000"},
      {false, "GCOUNT", "1", "1000"},
      {false, "GROUPS", "", "T"},
      {false, "ZIMAGE", "", "T"},
  };
  for (const Walked& w : walked) {
    std::vector<std::string> unit = w.inPrimary ? primary : extension;
    const std::string where = (w.inPrimary ? " in the primary header" : " in the extension");
    const auto at = std::find_if(unit.begin(), unit.end(), [&](const std::string& c) {
      return c.rfind(w.key + " ", 0) == 0 || c.rfind(w.key + "=", 0) == 0;
    });
    std::string key = w.key;
    key.resize(8, ' ');
    std::vector<std::pair<std::string, std::vector<std::string>>> forms;
    const auto replaced = [&](const std::string& card) {
      std::vector<std::string> u = unit;
      if (at == unit.end()) {
        u.push_back(card);
      } else {
        u[size_t(at - unit.begin())] = card;
      }
      return u;
    };
    const auto added = [&](const std::string& card) {
      std::vector<std::string> u = unit;
      u.push_back(card);
      return u;
    };
    // The card in its place (or added, where the unit has none) in other spellings.
    const std::string value = w.value.empty() ? w.misleading : w.value;
    const std::string card = at == unit.end() ? Fixed(w.key, value) : *at;
    forms.push_back({"lower-case", replaced(Lower(card.substr(0, 8)) + card.substr(8))});
    forms.push_back({"after a blank", replaced(std::string(" ").append(card, 0, 79))});
    forms.push_back({"left-justified", replaced(key + "= " + value)});
    forms.push_back({"HIERARCH", replaced("HIERARCH " + w.key + " = " + value)});
    forms.push_back({"without the blank after =", replaced(key + "=" + card.substr(10))});
    // And a second copy, after the unit's other cards.
    forms.push_back({"repeated", added(Fixed(w.key, w.misleading))});
    forms.push_back({"repeated in lower case", added(Lower(Fixed(w.key, w.misleading)))});
    forms.push_back({"repeated with HIERARCH", added("HIERARCH " + w.key + " = " + w.misleading)});
    for (const auto& [form, cards] : forms) {
      const std::string bytes = w.inPrimary ? file(cards, extension) : file(primary, cards);
      variants.push_back({w.key + " " + form + where, bytes + payload, true});
      variants.push_back({w.key + " " + form + where + ", without the payload", bytes, false});
    }
  }
  // The END card as the library might still find it before the standard's.
  for (const std::string end : {"end", " END", "END     / the end", "HIERARCH END"}) {
    std::vector<std::string> p = primary;
    p.insert(p.begin() + 3, end);
    variants.push_back({"END as '" + end + "'", file(p, extension) + payload, true});
    variants.push_back({"END as '" + end + "', without the payload", file(p, extension), false});
  }
  // Anything after the data is a unit to prove, not something to skip.
  variants.push_back({"bytes after the data", file(primary, extension) + "x", false});

  const fs::path marker = home / "decoded";
  FitsDecoder dying;
  dying.program =
      FakeDecoder(home / "dying", "printf ZEPFITS2\ntouch '" + marker.string() + "'\nkill -FPE $$");
  const fs::path path = home / "variant.fits";
  for (const Variant& v : variants) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << v.bytes;
    fpbuffer image = Marked();
    ImageFileInfo info;
    fs::remove(marker);
    EXPECT_STREQ(ReadFits(image, path.string(), info, dying),
                 "Problem reading image, the file could not be decoded")
        << v.name;
    EXPECT_TRUE(fs::exists(marker)) << v.name;
    ExpectMarked(image, v.name);
    if (!v.payload) continue;
    // The real decoder: this process lives, and the image is as it was.
    const char* text = ReadFits(image, path.string(), info);
    ASSERT_NE(text, nullptr) << v.name;
    EXPECT_EQ(std::string(text).rfind("Problem ", 0), 0u) << v.name << ": " << text;
    ExpectMarked(image, v.name);
  }
  // The plain file they were made from opens here: the stand-in is never run.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << file(primary, extension);
  fpbuffer image = Marked();
  ImageFileInfo info;
  fs::remove(marker);
  ASSERT_EQ(ReadFits(image, path.string(), info, dying), nullptr) << info.message;
  EXPECT_FALSE(fs::exists(marker));
  ASSERT_EQ(image.width, 4);
  ASSERT_EQ(image.height, 2);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(image.plane[0].x[k], float(k + 1)) << k;
}
