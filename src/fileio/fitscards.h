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

// The text of a file that no longer holds what it held when it was opened (cut short, or
// replaced in place) while it was read.
inline constexpr const char* kFileChangedText = "The file changed while it was read.";

// A file's bytes as its readers need them, through one opening: its size taken once, when it
// is opened; the blocks of its headers read once and held until Close; other ranges held
// (Hold) or read from the open file as they are asked for, at most once each in order
// (Stream, the data of the image, which no check reads). Nothing else of the file is read:
// the data of units no one reads costs nothing.
class FitsBytes {
 public:
  FitsBytes() = default;
  FitsBytes(const FitsBytes&) = delete;
  FitsBytes& operator=(const FitsBytes&) = delete;
  ~FitsBytes() { Close(); }

  // Opens path when it names a regular file and takes its size. Returns 0, or
  // FILE_NOT_OPENED (missing, unreadable or not a regular file).
  int Open(const std::string& path);

  // Copies the block of up to 2880 bytes at offset into block, the rest of the block blank,
  // and holds it. Returns the count of the file's bytes in it: 0 at or past the end of the
  // file, and when the bytes could not be read (then Failed).
  size_t Block(uint64_t offset, char* block);

  // Reads and holds the bytes from..to (up to the end of the file). Returns 0, or
  // MEMORY_ALLOCATION, or READ_ERROR when they could not be read (then Failed).
  int Hold(uint64_t from, uint64_t to);

  // Lets the bytes from..to be read from the file when they are asked for, without holding
  // them.
  void Stream(uint64_t from, uint64_t to);

  // Copies the file's bytes at..at+count into out, from what is held or may be streamed.
  // Returns how many there were (fewer than count at the end of the file), or -1 when any is
  // neither held nor to be streamed, or could not be read (then Failed).
  int64_t Read(uint64_t at, char* out, uint64_t count);

  // The held bytes at..at+count, or null when they are not all held in one piece.
  const char* HeldAt(uint64_t at, uint64_t count) const;

  // A read came short of the bytes the file held when it was opened: it changed meanwhile.
  bool Failed() const { return failed_; }
  uint64_t Size() const { return size_; }
  // The bytes held, headers included.
  uint64_t Held() const { return heldBytes_; }

  // Closes the file and frees the bytes.
  void Close();

 private:
  // Reads count bytes at at from the file, or sets failed_.
  bool ReadFile(uint64_t at, char* out, uint64_t count);
  bool ReadStreamed(uint64_t at, char* out, uint64_t count);

  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
  bool failed_ = false;
  // Held pieces by their first byte; no two overlap.
  std::map<uint64_t, std::string> held_;
  uint64_t heldBytes_ = 0;
  uint64_t streamFrom_ = 0, streamTo_ = 0;
  // The last pieces read of the streamed range, for the small reads the library makes. A
  // tile-compressed picture's planes lie apart in the file and the library reads a row of
  // tiles of each in turn: with one piece, every tile read the piece again (7,000 reads of
  // 1 MB for a file of 43 MB).
  struct Window {
    std::vector<char> bytes;
    uint64_t at = 0, count = 0;
    uint64_t used = 0;  // when it was last read from; 0: never
  };
  static constexpr size_t kWindows = 8;
  Window windows_[kWindows];
  uint64_t windowUses_ = 0;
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
