#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "image/finiteimage.h"
#include "image/fpbuffer.h"
#include "platform/format.h"
#include "platform/platform.h"
#include "platform/programdir.h"
#include "platform/regularfile.h"
#include "platform/systemreason.h"

static_assert(std::endian::native == std::endian::little);

namespace {
struct Closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, Closer>;

struct FdibHeader {
  int32_t width, height;
  uint32_t code;
  int32_t maskWords;
};
static_assert(sizeof(FdibHeader) == 16);

bool IsSlotName(const std::string& name) {
  if (name.size() != 9) return false;
  std::string upper;
  for (char c : name) upper += char(std::toupper(static_cast<unsigned char>(c)));
  return upper.compare(0, 3, "ZEP") == 0 && upper[3] >= '1' && upper[3] <= '9' &&
         upper.compare(4, 5, ".FDIB") == 0;
}

int32_t MaskWordsFor(int64_t pixels) { return static_cast<int32_t>((pixels + 31) / 32); }

// Opens an FDIB file and checks its header against its length: a size above zero, one
// known colour space, and a length that is the header and the planes of that space to the
// byte, or with a mask (any non-zero mask word count: the count only says one is present)
// at least that and the mask words of the image. The header is never trusted further than
// that, and the image with its mask must fit the memory available. Returns null when the
// file is missing, is no regular file or does not hold what its header promises; why then
// says which.
File OpenChecked(const std::string& path, FdibHeader& h, int& channels, std::string& why) {
  FileKind kind;
  int err = 0;
  File f(OpenRegularFile(path, &kind, &err));
  if (!f) {
    why = kind == FileKind::NotRegular ? "Not a regular file" : SystemReason(err);
    return nullptr;
  }
  why = "The file is damaged or holds no FDIB image";
  if (std::fread(&h, sizeof h, 1, f.get()) != 1) return nullptr;
  const ColourSpace* space = FindColourSpace(h.code);
  if (!space || h.width <= 0 || h.height <= 0) return nullptr;
  channels = space->channels;
  const int64_t pixels = int64_t(h.width) * h.height;
  if (pixels > INT32_MAX) return nullptr;
  const uint64_t planes = uint64_t(channels) * 4 * uint64_t(pixels);
  const uint64_t maskBytes = h.maskWords != 0 ? 4 * uint64_t(MaskWordsFor(pixels)) : 0;
  const uint64_t need = 16 + planes + maskBytes;
  std::error_code ec;
  const auto length = std::filesystem::file_size(path, ec);
  // Other writers counted the mask words their own way; the mask read is always the
  // image's, so a file that holds it is taken whatever its count says.
  if (ec || length < need || (h.maskWords == 0 && length != need)) return nullptr;
  if (!MemoryAllows(planes + maskBytes)) {
    why = kFdibMemoryReason;
    return nullptr;
  }
  why.clear();
  return f;
}

// The reason of a read that came short of a length the header promised.
std::string ShortRead(std::FILE* f) {
  return std::ferror(f) && errno != 0 ? SystemReason(errno) : "The file ended early";
}

void Tell(std::string* why, const std::string& text) {
  if (why) *why = text;
}
}  // namespace

std::string FdibPath(const std::string& name, bool inProgramDirectory) {
  if (!inProgramDirectory) return name;
  return (IsSlotName(name) ? ProgramPath(name) : ScratchPath(name)).string();
}

bool fpbuffer::write(const std::string& name, bool inProgramDirectory) const {
  // The mask words are counted from the image's size: a mask of another size would be
  // read past its end (or cut short), so nothing is written and the old file stays.
  if (!maskfits()) return true;
  const FdibHeader h{width, height, code, mask.present() ? MaskWordsFor(n) : 0};
  return !WriteFileReplacing(FdibPath(name, inProgramDirectory), [&](std::FILE* f) {
    if (std::fwrite(&h, sizeof h, 1, f) != 1) return false;
    for (int c = 0; c < channels; ++c) {
      if (n > 0 && std::fwrite(plane[c].x, sizeof(float), size_t(n), f) != size_t(n)) return false;
    }
    if (h.maskWords > 0 &&
        std::fwrite(mask.bits, sizeof(uint32_t), size_t(h.maskWords), f) != size_t(h.maskWords)) {
      return false;
    }
    return true;
  });
}

bool fpbuffer::read(const std::string& name, bool inProgramDirectory, int64_t* replaced,
                    std::string* why) {
  FdibHeader h;
  int stored = 0;
  std::string problem;
  File f = OpenChecked(FdibPath(name, inProgramDirectory), h, stored, problem);
  if (!f) {
    Tell(why, problem);
    return true;
  }
  // Read aside and take it over only when complete.
  fpbuffer loaded;
  loaded.dim(h.width, h.height, h.code);
  for (int c = 0; c < loaded.channels; ++c) {
    if (loaded.n > 0 && std::fread(loaded.plane[c].x, sizeof(float), size_t(loaded.n), f.get()) !=
                            size_t(loaded.n)) {
      Tell(why, ShortRead(f.get()));
      return true;
    }
  }
  if (h.maskWords != 0) {
    loaded.mask.dim(h.width, h.height);
    const size_t words = size_t(loaded.mask.words);
    if (words && std::fread(loaded.mask.bits, sizeof(uint32_t), words, f.get()) != words) {
      Tell(why, ShortRead(f.get()));
      return true;
    }
    loaded.mask.cleartail();
  }
  // The planes are stored in the image's own space: each is made finite as it stands.
  const int64_t count = MakeFinite(loaded);
  if (replaced) *replaced = count;
  swapwith(loaded);
  return false;
}

namespace {
bool Combine(fpbuffer& image, const std::string& path, float sign, int64_t* replaced,
             std::string* why) {
  FdibHeader h;
  int stored = 0;
  std::string problem;
  File f = OpenChecked(path, h, stored, problem);
  if (!f) {
    Tell(why, problem);
    return true;
  }
  if (h.width != image.width || h.height != image.height) {
    Tell(why, Format("The sizes differ: this image is %d x %d, the stored one %d x %d", image.width,
                     image.height, h.width, h.height));
    return true;
  }
  // The planes are combined as numbers, whatever space each image is in; the stored image
  // must have exactly the planes this one has.
  if (stored != image.channels) {
    Tell(why,
         Format("The planes differ: this image has %d, the stored one %d", image.channels, stored));
    return true;
  }
  // A stored plane is read whole, so that it can be made finite as read does.
  std::vector<float> values(size_t(image.n));
  int64_t count = 0;
  for (int c = 0; c < image.channels; ++c) {
    if (image.n > 0 &&
        std::fread(values.data(), sizeof(float), values.size(), f.get()) != values.size()) {
      Tell(why, ShortRead(f.get()));  // only a failing disk, after the length check
      return true;
    }
    count += MakeFinite(values.data(), image.n);
    for (int j = 0; j < image.height; ++j) {
      float* target = image.plane[c].z[j];
      const float* row = values.data() + size_t(j) * size_t(image.width);
      for (int i = 0; i < image.width; ++i) {
        target[i] = static_cast<float>(double(target[i]) + sign * double(row[i]));
      }
    }
  }
  if (replaced) *replaced = count;
  return false;
}
}  // namespace

bool fpbuffer::addstored(const std::string& name, bool inProgramDirectory, int64_t* replaced,
                         std::string* why) {
  return Combine(*this, FdibPath(name, inProgramDirectory), 1.0f, replaced, why);
}

bool fpbuffer::subtractstored(const std::string& name, bool inProgramDirectory, int64_t* replaced,
                              std::string* why) {
  return Combine(*this, FdibPath(name, inProgramDirectory), -1.0f, replaced, why);
}

void fpbuffer::removefile(const std::string& name) {
  std::error_code ec;
  std::filesystem::remove(FdibPath(name, true), ec);
}

void fpbuffer::removeseries(const std::string& stem, int last) {
  for (int i = 0; i <= last; ++i) removefile(Format("%s%d%s", stem.c_str(), i, ".fdib"));
  removefile(stem + ".fdib");
}
