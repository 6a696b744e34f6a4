#include "fileio/fitscards.h"

#include <fitsio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/platform.h"
#include "platform/regularfile.h"

int FitsBytes::Open(const std::string& path) {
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
  return 0;
}

bool FitsBytes::ReadFile(uint64_t at, char* out, uint64_t count) {
  if (count == 0) return true;
  if (failed_ || !file_ || !ReadAt(fileno(file_), out, size_t(count), int64_t(at))) {
    failed_ = true;
    return false;
  }
  return true;
}

const char* FitsBytes::HeldAt(uint64_t at, uint64_t count) const {
  auto it = held_.upper_bound(at);
  if (it == held_.begin()) return nullptr;
  --it;
  if (at + count > it->first + it->second.size()) return nullptr;
  return it->second.data() + (at - it->first);
}

size_t FitsBytes::Block(uint64_t offset, char* block) {
  std::fill(block, block + 2880, ' ');
  if (offset >= size_) return 0;
  const uint64_t count = std::min<uint64_t>(size_ - offset, 2880);
  if (Hold(offset, offset + count) != 0) return 0;
  std::memcpy(block, HeldAt(offset, count), size_t(count));
  return size_t(count);
}

int FitsBytes::Hold(uint64_t from, uint64_t to) {
  to = std::min(to, size_);
  if (from >= to || HeldAt(from, to - from)) return 0;
  // The readers ask for ranges that start where a held one ends or lie apart from every
  // held one (the blocks of a header in order, the rows of a table after its header); a
  // range that overlaps part of one (a table whose rows the library sizes over a header the
  // walk read) is refused rather than held twice.
  auto next = held_.lower_bound(from);
  if (next != held_.end() && next->first < to) return READ_ERROR;
  if (next != held_.begin() && std::prev(next)->first + std::prev(next)->second.size() > from) {
    return READ_ERROR;
  }
  if (to - from > SIZE_MAX / 2 || !MemoryAllows(to - from)) return MEMORY_ALLOCATION;
  std::string bytes(size_t(to - from), '\0');
  if (!ReadFile(from, bytes.data(), to - from)) return READ_ERROR;
  heldBytes_ += to - from;
  auto before = held_.upper_bound(from);
  if (before != held_.begin() && (--before)->first + before->second.size() == from) {
    before->second += bytes;
  } else {
    held_.emplace(from, std::move(bytes));
  }
  return 0;
}

void FitsBytes::Stream(uint64_t from, uint64_t to) {
  streamFrom_ = from;
  streamTo_ = std::min(to, size_);
}

bool FitsBytes::ReadStreamed(uint64_t at, char* out, uint64_t count) {
  // Large reads (rows the library reads straight into the caller's memory) go straight
  // there; small ones, a block or a tile at a time, from pieces of the file read ahead,
  // one for each place the library reads along.
  constexpr uint64_t kWindow = uint64_t(1) << 19;
  if (count >= kWindow / 16) return ReadFile(at, out, count);
  // A piece that holds the read; else, to read again, the piece this read goes on from
  // (so that reading along one place holds one piece), or the one read from least lately.
  Window* from = nullptr;
  Window* goesOn = nullptr;
  Window* oldest = &windows_[0];
  for (Window& w : windows_) {
    if (at >= w.at && at + count <= w.at + w.count) {
      from = &w;
      break;
    }
    if (w.count != 0 && at >= w.at && at <= w.at + w.count) goesOn = &w;
    if (w.used < oldest->used) oldest = &w;
  }
  if (from == nullptr) {
    from = goesOn ? goesOn : oldest;
    from->bytes.resize(size_t(kWindow));
    from->at = at;
    from->count = std::min(kWindow, streamTo_ - at);
    if (!ReadFile(at, from->bytes.data(), from->count)) {
      from->count = 0;
      return false;
    }
  }
  from->used = ++windowUses_;
  std::memcpy(out, from->bytes.data() + (at - from->at), size_t(count));
  return true;
}

int64_t FitsBytes::Read(uint64_t at, char* out, uint64_t count) {
  const uint64_t end = at >= size_ ? at : std::min(size_, at + count);
  for (uint64_t done = at; done < end;) {
    auto it = held_.upper_bound(done);
    if (it != held_.begin() && done < std::prev(it)->first + std::prev(it)->second.size()) {
      --it;
      const uint64_t n = std::min(end, it->first + it->second.size()) - done;
      std::memcpy(out + (done - at), it->second.data() + (done - it->first), size_t(n));
      done += n;
      continue;
    }
    // Up to the next held piece, from the streamed range.
    const uint64_t stop = std::min(end, it == held_.end() ? end : it->first);
    if (done < streamFrom_ || stop > streamTo_ ||
        !ReadStreamed(done, out + (done - at), stop - done)) {
      return -1;
    }
    done = stop;
  }
  return int64_t(end - at);
}

void FitsBytes::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  held_.clear();
  heldBytes_ = size_ = streamFrom_ = streamTo_ = windowUses_ = 0;
  for (Window& w : windows_) w = {};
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
