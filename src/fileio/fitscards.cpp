#include "fileio/fitscards.h"

#include <fitsio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/regularfile.h"

int FitsBytes::Open(const std::string& path, void (*sized)(uint64_t bytes)) {
  Close();
  // A missing file, one that cannot be read and a name that is not a regular file (a pipe
  // would block) are alike to the library: a file it could not open.
  file_ = OpenRegularFile(path);
  struct stat st;
  if (!file_ || fstat(fileno(file_), &st) != 0) {
    Close();
    return FILE_NOT_OPENED;
  }
  size_ = uint64_t(st.st_size);
  if (sized) sized(size_);
  if (size_ > 0) {
    if (size_ > SIZE_MAX / 2 || !MemoryAllows(size_)) {
      Close();
      return MEMORY_ALLOCATION;
    }
    // Only the pages read in are ever touched, so a file that is walked no further than its
    // first headers costs no more than those.
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    mapped_ = (size_ + page - 1) / page * page;
    void* room =
        mmap(nullptr, size_t(mapped_), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED) {
      mapped_ = 0;
      Close();
      return MEMORY_ALLOCATION;
    }
    bytes_ = static_cast<char*>(room);
  }
  return 0;
}

int FitsBytes::LoadTo(uint64_t end) {
  end = std::min(end, size_);
  if (end <= loaded_) return 0;
  if (failed_ || !file_ ||
      !ReadAt(fileno(file_), bytes_ + loaded_, size_t(end - loaded_), int64_t(loaded_))) {
    failed_ = true;
    return READ_ERROR;
  }
  loaded_ = end;
  if (loaded_ == size_) CloseFile();
  return 0;
}

size_t FitsBytes::Block(uint64_t offset, char* block) {
  std::fill(block, block + 2880, ' ');
  if (offset >= size_) return 0;
  const uint64_t end = std::min(size_, offset + 2880);
  if (LoadTo(end) != 0) return 0;
  std::memcpy(block, bytes_ + offset, size_t(end - offset));
  return size_t(end - offset);
}

void FitsBytes::CloseFile() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void FitsBytes::Release(uint64_t from, uint64_t to) {
  to = std::min(to, loaded_);
  if (to <= from) return;
  if (goneFrom_ == goneTo_) goneFrom_ = from;
  goneTo_ = std::max(goneTo_, to);
  // Whole pages only: the ends of the range may share theirs with bytes still to be read.
  const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  const uint64_t first = std::max((goneFrom_ + page - 1) / page * page, unmappedTo_);
  const uint64_t last = goneTo_ / page * page;
  if (first < last && munmap(bytes_ + first, size_t(last - first)) == 0) unmappedTo_ = last;
}

void FitsBytes::Close() {
  CloseFile();
  // The pages given back already are simply no longer there to unmap.
  if (bytes_) munmap(bytes_, size_t(mapped_));
  bytes_ = nullptr;
  size_ = loaded_ = mapped_ = goneFrom_ = goneTo_ = unmappedTo_ = 0;
  failed_ = false;
}

CardValue ParseValue(const char* card) {
  CardValue v;
  const char* p = card + 10;
  const char* const end = card + 80;
  while (p < end && *p == ' ') ++p;
  if (p == end || *p == '/') return v;
  if (*p == '\'') {
    for (++p; p < end; ++p) {
      if (*p != '\'') {
        v.text += *p;
      } else if (p + 1 < end && p[1] == '\'') {
        v.text += *p++;
      } else {
        while (!v.text.empty() && v.text.back() == ' ') v.text.pop_back();
        v.kind = CardValue::kText;
        return v;
      }
    }
    v.kind = CardValue::kOther;  // no closing quote
    return v;
  }
  const char* stop = p;
  while (stop < end && *stop != '/' && *stop != ' ') ++stop;
  std::string token(p, stop);
  for (; stop < end && *stop != '/'; ++stop) {
    if (*stop != ' ') token += '?';  // a second word: no FITS value has one
  }
  v.kind = CardValue::kOther;
  if (token == "T" || token == "F") {
    v.kind = CardValue::kLogical;
    v.integer = token == "T";
    return v;
  }
  size_t digits = token[0] == '+' || token[0] == '-' ? 1 : 0;
  const bool integer =
      token.size() > digits && token.find_first_not_of("0123456789", digits) == std::string::npos;
  if (integer) {
    // Any integer of 64 bits, -2^63 included (the usual BLANK of 64-bit images), but no
    // more digits than such a number has: the library cannot read longer ones either.
    if (token.size() - digits > 19) return v;
    const char* first = token.data() + (token[0] == '+' ? 1 : 0);
    const auto [rest, error] = std::from_chars(first, token.data() + token.size(), v.integer);
    if (error != std::errc() || rest != token.data() + token.size()) return v;
    v.kind = CardValue::kInteger;
    v.real = double(v.integer);
    return v;
  }
  for (char& c : token) {
    if (c == 'D' || c == 'd') c = 'E';
  }
  if (token.find_first_not_of("0123456789+-.Ee") != std::string::npos) return v;
  char* rest = nullptr;
  v.real = std::strtod(token.c_str(), &rest);
  if (*rest == '\0' && std::isfinite(v.real)) v.kind = CardValue::kReal;
  return v;
}

std::string Key(const char* stem, int n) { return stem + std::to_string(n); }

const CardValue& Get(const Header& h, const std::string& key) {
  static const CardValue kAbsent;
  const auto it = h.find(key);
  return it == h.end() ? kAbsent : it->second;
}

bool IsInteger(const Header& h, const std::string& key, int64_t lo, int64_t hi) {
  const auto it = h.find(key);
  return it != h.end() && it->second.kind == CardValue::kInteger && it->second.integer >= lo &&
         it->second.integer <= hi;
}

bool BitpixAllowed(int64_t bitpix) {
  return bitpix == 8 || bitpix == 16 || bitpix == 32 || bitpix == 64 || bitpix == -32 ||
         bitpix == -64;
}

bool ReadUnitHeader(FitsBytes& bytes, uint64_t offset, UnitHeader& unit) {
  unit = UnitHeader();
  char block[2880];
  uint64_t at = offset;
  for (;;) {
    const size_t got = bytes.Block(at, block);
    if (got == 0) {
      if (at == offset) return false;
      break;  // the file ends inside the header
    }
    if (at == offset) unit.extension = std::memcmp(block, "XTENSION=", 9) == 0;
    at += 2880;
    unit.whole = unit.whole && got == sizeof block;
    for (int card = 0; card < 36 && !unit.ended; ++card) {
      const char* c = block + 80 * card;
      const std::string key = std::string(c, 8).substr(0, std::string(c, 8).find(' '));
      if (key == "END") unit.ended = true;
      unit.text.append(c, 80);
      // The library reads a value after "=" even without the blank that should follow it.
      if (c[8] == '=') {
        CardValue v;
        if (c[9] == ' ') {
          v = ParseValue(c);
        } else {
          v.kind = CardValue::kOther;
        }
        unit.header.emplace(key, v);
        unit.cards.emplace_back(key, std::move(v));
      }
    }
    if (unit.ended || got < sizeof block) break;
  }
  unit.dataStart = at;
  return true;
}
