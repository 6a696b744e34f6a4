#pragma once
// The bytes of a FITS file, read once, and the cards of its headers as the walks read them.
// Whatever checks a file and whatever parses it afterwards (the library) read these same
// bytes: a file replaced or still being written meanwhile cannot be checked in one state and
// parsed in another.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A file's bytes: its size taken once, when it is opened, and its bytes read in order as
// they are first needed and kept until Close, or until the reader says it is done with a
// range of them (Release).
class FitsBytes {
 public:
  FitsBytes() = default;
  FitsBytes(const FitsBytes&) = delete;
  FitsBytes& operator=(const FitsBytes&) = delete;
  ~FitsBytes() { Close(); }

  // Opens path when it names a regular file, takes its size and makes room for that many
  // bytes when the memory available allows. sized, when given, is told the size first.
  // Returns 0, or the status: FILE_NOT_OPENED (missing, unreadable or not a regular file) or
  // MEMORY_ALLOCATION.
  int Open(const std::string& path, void (*sized)(uint64_t bytes) = nullptr);

  // Reads the file in order up to end (its size at most). Returns 0, or READ_ERROR when the
  // file no longer holds the bytes it had when it was opened.
  int LoadTo(uint64_t end);
  int LoadAll() { return LoadTo(size_); }

  // Copies the block of up to 2880 bytes at offset into block, the rest of the block blank.
  // Returns the count of the file's bytes in it: 0 at or past the end of the file, and when
  // the bytes could not be read (then Failed).
  size_t Block(uint64_t offset, char* block);

  bool Failed() const { return failed_; }
  uint64_t Size() const { return size_; }
  // The bytes read so far, from the start of the file.
  const char* Data() const { return bytes_; }
  uint64_t Loaded() const { return loaded_; }

  // Gives back the memory of the bytes from..to, which nothing will read again, and extends
  // the range that is gone (Gone) by them. from must be where the range that is gone ends, or
  // its start when none is.
  void Release(uint64_t from, uint64_t to);
  // Whether any of the bytes at..at+count are gone.
  bool Gone(uint64_t at, uint64_t count) const {
    return goneFrom_ < goneTo_ && at < goneTo_ && at + count > goneFrom_;
  }

  // Closes the file and frees the bytes.
  void Close();

 private:
  void CloseFile();

  std::FILE* file_ = nullptr;
  uint64_t size_ = 0, loaded_ = 0;
  bool failed_ = false;
  // Pages of their own, so that a range of them can be given back while the rest is read.
  char* bytes_ = nullptr;
  uint64_t mapped_ = 0;
  uint64_t goneFrom_ = 0, goneTo_ = 0, unmappedTo_ = 0;
};

// The value of a header card, parsed by the FITS rules.
struct CardValue {
  enum Kind { kNone, kText, kLogical, kInteger, kReal, kOther } kind = kNone;
  std::string text;  // a string's contents, trailing blanks removed
  int64_t integer = 0;
  double real = 0.0;  // integers too
};

// The value of the 80-byte card, after its "= " in columns 9 and 10.
CardValue ParseValue(const char* card);

// The valued cards of one header, by keyword; the first of a repeated keyword counts, as in
// the library.
using Header = std::map<std::string, CardValue>;
// Every valued card of one header in file order, repeated keywords included.
using Cards = std::vector<std::pair<std::string, CardValue>>;

// The largest size of an axis or of data that a walk takes for one.
constexpr int64_t kHugeFitsSize = int64_t(1) << 40;

std::string Key(const char* stem, int n);
// The value of key, or an absent one.
const CardValue& Get(const Header& h, const std::string& key);
// Whether key holds an integer from lo to hi.
bool IsInteger(const Header& h, const std::string& key, int64_t lo, int64_t hi);
bool BitpixAllowed(int64_t bitpix);

// One unit's header as the walks read it: its blocks from the unit's start to the one that
// holds END, or to the end of the file.
struct UnitHeader {
  Header header;
  Cards cards;
  std::string text;        // the cards up to END, as they stand
  bool ended = false;      // END was found
  bool whole = true;       // no block was short (a last, short block is not the standard's)
  bool extension = false;  // the first block begins "XTENSION="
  uint64_t dataStart = 0;  // the first byte after the header's blocks
};

// Reads the header of the unit at offset as the library reads it: a last, short block too,
// and the cards of a header without END. False when the file holds no byte at offset.
bool ReadUnitHeader(FitsBytes& bytes, uint64_t offset, UnitHeader& unit);
