#pragma once
// A zlib stream deflated on every core: the data is cut into pieces of a fixed size, each
// deflated alone (no history from the piece before it) by the coding that suits it, and
// the pieces join by concatenation into one stream. Every boundary is a fixed count of
// bytes, so the stream is the same with any number of threads.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Where the last block of a raw deflate stream starts and where the stream ends, in bits
// from its first byte.
struct DeflateEnds {
  uint64_t lastBlock = 0;
  uint64_t end = 0;
};

// Walks the blocks of the raw deflate stream at the start of data[0, n), which decodes every
// code but keeps no output. False when the bytes do not start with one whole deflate stream.
bool WalkDeflate(const uint8_t* data, size_t n, DeflateEnds& ends);

// Makes a whole raw deflate stream that ends in its last byte a piece that another may
// follow: its last block is marked not final, and an empty stored block ends it on a byte
// boundary, as zlib's sync flush ends its output. False, and the bytes unchanged, when they
// are not one such stream.
bool LeaveStreamOpen(std::vector<uint8_t>& stream);

// The rows of a stream of PNG-like rows (each `line` bytes, a filter type then the row) that
// may also be written in other forms than the one given: write(row, count, form, out) puts
// the rows [row, row + count) of the stream, counted from its start, in form 1 to `forms`
// at out.
struct RowForms {
  size_t line = 0;
  int forms = 0;
  std::function<void(uint64_t row, size_t count, int form, uint8_t* out)> write;
};

// One thread's coders for a zlib compression level (0 to 9). Making one, or coding with it,
// throws std::bad_alloc when the memory of a coder is refused.
class PieceCoder {
 public:
  // deflate's window: the most bytes before a piece that it may refer back into.
  static constexpr size_t kHistoryBytes = size_t(32) << 10;
  // How a piece is coded, as its sample decides; `form` is the form of its whole rows
  // (0: as given).
  struct Plan {
    enum Kind : uint8_t { kStored, kShort, kLiterals, kMatched, kRedundant, kBarelyAny };
    Kind kind = kStored;
    int form = 0;
    // Whether the piece's rows were planned with their other forms.
    bool rows = false;
    // A redundant piece that zlib's level 8 codes alone, without the near-optimal parse.
    bool level8 = false;
  };
  explicit PieceCoder(int level);
  ~PieceCoder();
  PieceCoder(const PieceCoder&) = delete;
  PieceCoder& operator=(const PieceCoder&) = delete;

  // The plan of the n bytes of data, which start at byte `at` of the stream. With `forms`,
  // a flat piece's whole rows may take another form, written over them in data; the
  // rows that cross the piece's ends stay as given, so that its bytes follow from its own
  // choice alone. False when a coder fails.
  bool Choose(uint8_t* data, size_t n, const RowForms* forms, uint64_t at, Plan& plan);

  // Deflates the n bytes of data (a piece as its plan has it) into out as a piece of one
  // stream: the final block of the stream when last, else ending on a byte boundary after
  // a block that is not final, so that pieces deflated apart join by concatenation. False
  // when a coder fails. `history` is the historyBytes of the stream before the piece (the
  // last kHistoryBytes count), which a piece may refer back into.
  bool Code(const uint8_t* data, size_t n, bool last, const uint8_t* history, size_t historyBytes,
            const Plan& plan, std::vector<uint8_t>& out);

 private:
  class Coders;
  std::unique_ptr<Coders> coders_;
};

// How a deflate ended: the stream whole, memory refused (on every thread that tried, the
// calling one last), or a coder that failed.
enum class Deflated { kWhole, kOutOfMemory, kFailed };

// For tests: run on the thread that is about to make a coder or code a piece; a hook that
// throws std::bad_alloc stands for memory the system refused there. Null runs none.
void SetDeflateMemoryHook(void (*hook)());

// A zlib stream of a level (0 to 9) deflated in pieces of pieceBytes (1 byte to
// kLargestPiece, a size outside taken to the nearest) on every core, passed on in order to
// `out`: the zlib header before the first piece, the check value after the last. Where
// memory is short, fewer threads code the pieces, down to the calling one alone: a thread
// whose coder or piece is refused memory gives its coder back and stops, and the pieces
// left are coded after; the stream is the same however many coded it.
class PiecewiseZlib {
 public:
  static constexpr size_t kLargestPiece = size_t(1) << 30;
  using Sink = std::function<void(const uint8_t* bytes, size_t n)>;
  PiecewiseZlib(int level, size_t pieceBytes, Sink out);
  ~PiecewiseZlib();

  // Deflates the whole pieces at the start of data[0, n), or all of it, the last piece
  // shorter, when last. `taken` is the count of bytes deflated: the rest is to come again
  // at the start of the next call's data. Anything but kWhole leaves the stream not whole.
  // With row forms set, the whole rows of the pieces deflated may be rewritten in place in
  // another form: data[0, taken) is then the stream as deflated.
  Deflated Add(uint8_t* data, size_t n, bool last, size_t& taken);
  // The other forms the stream's rows may take, from the next Add on; used at level 9 on
  // pieces long enough for a sample.
  void SetRowForms(RowForms forms) { forms_ = std::move(forms); }

 private:
  // An idle coder, or a new one unless `past` is false and a coder has been refused
  // memory since as many as there are now were made; null when memory is refused.
  std::unique_ptr<PieceCoder> TakeCoder(bool past);
  void GiveCoder(std::unique_ptr<PieceCoder> coder);
  // A coder gone with a piece it was refused memory for.
  void DropCoder();
  // Runs job(coder, i) for every piece i < count on every core, as Add codes its pieces: a
  // thread refused memory leaves its pieces to the others, and what is left runs on the
  // calling thread with one coder. job returns false when a coder fails.
  Deflated EachPiece(size_t count, const std::function<bool(PieceCoder&, size_t)>& job);

  int level_;
  size_t pieceBytes_;
  Sink out_;
  bool started_ = false;
  uint32_t adler_ = 1;
  // The coders of threads that have finished a loop, for the pieces after; how many there
  // are in all, and how many there may be once memory has been refused.
  std::mutex mutex_;
  std::vector<std::unique_ptr<PieceCoder>> idle_;
  size_t coders_ = 0, coderLimit_ = SIZE_MAX;
  std::vector<std::vector<uint8_t>> pieces_;
  RowForms forms_;
  // The bytes of the stream deflated before this call's data.
  uint64_t done_ = 0;
  // The last PieceCoder::kHistoryBytes of the stream deflated so far, or all of it.
  std::vector<uint8_t> history_;
};
