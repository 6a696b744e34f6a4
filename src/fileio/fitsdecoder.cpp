#include "fileio/fitsdecoder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "fileio/fitstiles.h"
#include "fileio/fitswalk.h"
#include "platform/format.h"
#include "platform/platform.h"

namespace {
// What the decoder sends: kDecodedMagic; a DecodedOpening and the text of its card; when
// the step is 0, the ImageFacts and then, for every row, a status and (when it is 0) the
// row as ReadRows gives it. A status other than 0 ends the output. Both ends run on this
// machine: native byte order.
constexpr char kDecodedMagic[8] = {'Z', 'E', 'P', 'F', 'I', 'T', 'S', '2'};
// What a decoder that could not set itself up sends instead, and then nothing else: this
// magic, an int32_t length and the reason's text, of 1 to kMostReason printable bytes.
constexpr char kNotStartedMagic[8] = {'Z', 'E', 'P', 'F', 'I', 'T', 'S', 'X'};
constexpr int32_t kMostReason = 200;
struct DecodedOpening {
  int32_t step;        // 0, or the step of opening that failed
  int32_t status;      // its status
  int32_t cardLength;  // the card at fault, up to kMostCard bytes of text after this
};
static_assert(sizeof(DecodedOpening) == 12);
constexpr int32_t kMostCard = 80;

constexpr const char* kDecoderName = "zep-fitsdecode";
// The decoder ended as it should but sent what it never sends.
constexpr const char* kDamaged = "Problem reading image, the file is damaged";
// The decoder crashed, failed, or overran its memory or its time.
constexpr const char* kNotDecoded = "Problem reading image, the file could not be decoded";

bool Printable(const std::string& text) {
  return std::find_if(text.begin(), text.end(), [](char c) { return c < ' ' || c > '~'; }) ==
         text.end();
}

// Writes all of data to fd, however many calls it takes; false when it cannot.
bool WriteAll(int fd, const void* data, size_t size) {
  const char* from = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t done = write(fd, from, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    from += done;
    size -= size_t(done);
  }
  return true;
}

bool Executable(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

// Facts such as the library can give: anything else did not come from the decoder.
bool Plausible(const ImageFacts& f) {
  if (!BitpixAllowed(f.bitpix) || f.axisCount < 0 || f.axisCount > 999 ||
      (f.compressed != 0 && f.compressed != 1) || (f.hasSamples != 0 && f.hasSamples != 1) ||
      std::memchr(f.zcmptype, 0, sizeof f.zcmptype) == nullptr) {
    return false;
  }
  for (int n = 0; n < 4; ++n) {
    if (n >= f.axisCount ? f.axes[n] != 1 : f.axes[n] < (f.hasSamples ? 1 : 0)) return false;
  }
  return !f.hasSamples || f.axisCount >= 1;
}
}  // namespace

const char* DecoderRun::Open(const std::string& path, const FitsDecoder& decoder, ImageFacts& facts,
                             int& step, int& status, std::string& card) {
  const std::filesystem::path program =
      decoder.program.empty() ? FitsDecoderPath() : decoder.program;
  if (program.empty() || !Executable(program)) {
    return FitsText(Format("Problem reading compressed image, %s is missing", kDecoderName));
  }
  // The decoder sets its limits by the image it finds; these are their ceilings, those of
  // the largest image that fits the memory available (a picture costs 5 bytes a sample),
  // with what the decoder needs besides (see the decoder).
  const uint64_t most = GetPlatform().Memory().availPhys / 5u;
  const uint64_t memory = decoder.memory ? decoder.memory : (uint64_t(512) << 20) + most * 24u;
  const uint64_t seconds = decoder.seconds ? uint64_t(decoder.seconds)
                                           : std::min<uint64_t>(10u + most / 1000000u, 100000u);
  int error = 0;
  if (!child_.Start(program, {std::to_string(memory), std::to_string(seconds), path},
                    std::chrono::seconds(2 * seconds), &error)) {
    return NotStarted(std::strerror(error));
  }
  // The decoder sends its magic once it has set itself up, before it reads the file: a
  // decoder that ends or stalls before that never reached the file, which is not
  // damaged for it.
  char magic[sizeof kDecodedMagic];
  if (!child_.Read(magic, sizeof magic)) {
    child_.Finish();
    return NotStarted(child_.Ending());
  }
  if (std::memcmp(magic, kNotStartedMagic, sizeof magic) == 0) {
    int32_t length = 0;
    std::string reason;
    if (child_.Read(&length, sizeof length) && length >= 1 && length <= kMostReason) {
      reason.assign(size_t(length), ' ');
      if (!child_.Read(reason.data(), reason.size())) reason.clear();
    }
    if (reason.empty() || !Printable(reason) || !child_.AtEnd()) return Malformed();
    child_.Finish();
    return NotStarted(reason);
  }
  DecodedOpening opening;
  if (!child_.Read(&opening, sizeof opening)) return Broken();
  if (std::memcmp(magic, kDecodedMagic, sizeof magic) != 0 || opening.step < 0 ||
      opening.step >= kSteps || opening.cardLength < 0 || opening.cardLength > kMostCard ||
      (opening.step == 0) != (opening.status == 0) ||
      (opening.step == 0 && opening.cardLength != 0)) {
    return Malformed();
  }
  card.assign(size_t(opening.cardLength), ' ');
  if (!child_.Read(card.data(), card.size())) return Broken();
  if (!Printable(card)) return Malformed();
  if (opening.step != 0) {
    if (const char* problem = EndsAt(opening.status)) return problem;
    step = opening.step;
    status = opening.status;
    return nullptr;
  }
  if (!child_.Read(&facts, sizeof facts)) return Broken();
  return Plausible(facts) ? nullptr : Malformed();
}

const char* DecoderRun::Rows(const ImageFacts& facts, fpbuffer& loaded, float factor) {
  const int width = loaded.width, height = loaded.height, planes = facts.Planes();
  std::vector<float> row(size_t(width) * size_t(planes));
  for (int y = 0; y < height; ++y) {
    int32_t status = 0;
    if (!child_.Read(&status, sizeof status)) return Broken();
    if (status != 0) {
      if (const char* problem = EndsAt(status)) return problem;
      if (status == kFileChangedStatus) return FitsText(kFileChangedText);
      return FitsText(FitsStatusText("Problem reading image, status code = %d", status));
    }
    if (!child_.Read(row.data(), row.size() * sizeof(float))) return Broken();
    StoreRow(loaded, y, planes, row.data(), factor);
  }
  if (!child_.AtEnd()) return Malformed();
  return child_.Finish() ? nullptr : kNotDecoded;
}

const char* DecoderRun::EndsAt(int32_t status) {
  if (status < 1 || status > 999 || !child_.AtEnd()) return Malformed();
  return child_.Finish() ? nullptr : kNotDecoded;
}

const char* DecoderRun::Broken() { return child_.Finish() ? kDamaged : kNotDecoded; }

const char* DecoderRun::Malformed() {
  child_.Kill();
  return kDamaged;
}

const char* DecoderRun::NotStarted(const std::string& reason) {
  return FitsText("The FITS decoder could not start: " + reason);
}

std::filesystem::path FitsDecoderPath() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  fs::path dir = exe.parent_path();
  if (Executable(dir / kDecoderName)) return dir / kDecoderName;
  // In a build tree the programs and tests sit one or two folders below the build folder
  // (tools/, src/qt/, tests/fileio/) and the decoder in its tools/.
  for (int up = 0; up < 3; ++up, dir = dir.parent_path()) {
    if (fs::exists(dir / "CMakeCache.txt", ec) && Executable(dir / "tools" / kDecoderName)) {
      return dir / "tools" / kDecoderName;
    }
  }
  return {};
}

bool WriteDecoderFailure(int fd, const std::string& reason) {
  std::string text = reason.substr(0, size_t(kMostReason));
  for (char& c : text) {
    if (c < ' ' || c > '~') c = '?';
  }
  if (text.empty()) text = "?";
  const int32_t length = int32_t(text.size());
  return WriteAll(fd, kNotStartedMagic, sizeof kNotStartedMagic) &&
         WriteAll(fd, &length, sizeof length) && WriteAll(fd, text.data(), text.size());
}

bool WriteDecodedFits(const std::string& path, int fd, void (*opened)(uint64_t samples)) {
  const auto put = [fd](const void* data, size_t size) { return WriteAll(fd, data, size); };
  // Set up: from here on, what goes wrong is the file's.
  if (!put(kDecodedMagic, sizeof kDecodedMagic)) return false;
  FitsImage image;
  int status = 0, step = 0;
  // Every header walked here, the compressed image's set-up included, before the library
  // parses the same bytes; then the tiles the library will read, as it names them, are
  // proven before any is decoded.
  Walk walk;
  walk.status = image.bytes.Open(path);
  if (walk.status == 0) walk = WalkHeaders(image.bytes);
  RunFitsWalkedHook(path);
  std::string card = walk.card;
  if (walk.status != 0) {
    step = 1;
    status = walk.status;
  } else {
    step = OpenImage(image, status);
    if (step == 0 && image.facts.compressed) {
      status = TilesProblem(image.file, card);
      if (status != 0) step = 1;
    }
  }
  const auto changed = [&]() { return image.bytes.Failed() ? kFileChangedStatus : status; };
  if (step != 0) status = changed();
  card = card.substr(0, size_t(kMostCard));
  const DecodedOpening opening{step, status, step != 0 ? int32_t(card.size()) : 0};
  if (!put(&opening, sizeof opening) || !put(card.data(), size_t(opening.cardLength))) {
    return false;
  }
  if (step != 0) return true;
  const ImageFacts& f = image.facts;
  if (!put(&f, sizeof f)) return false;
  status = f.hasSamples && f.FitsInts() ? PlainDataStatus(image) : BAD_PIX_NUM;
  if (status != 0) return put(&status, sizeof status);
  const int width = int(f.axes[0]), height = int(f.axes[1]), planes = f.Planes();
  if (opened) opened(uint64_t(width) * uint64_t(height) * 3u);
  bool written = true;
  status = ReadRows(image.file, f.bitpix, width, height, planes, [&](int, const float* row) {
    const int32_t fine = 0;
    written = put(&fine, sizeof fine) && put(row, size_t(width) * size_t(planes) * sizeof(float));
    return written;
  });
  status = changed();
  return written && (status == 0 || put(&status, sizeof status));
}
