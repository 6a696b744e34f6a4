#pragma once
// Deflate blocks that hold literals alone, for data where matches save nothing (a noisy
// photograph's filtered rows): each byte in a Huffman code made for its block, at a small
// fraction of the cost of a deflater that searches for matches. The linked libraries have
// no coder of this at its cost: libdeflate none without a search, and zlib's Huffman-only
// strategy made the same bytes of a noisy 24 MP picture's rows in five times the time
// (0.63 to 0.86 s for 72 MB, where this takes 0.13 s), a fifth of a save's CPU.
#include <cstddef>
#include <cstdint>
#include <vector>

// Appends the n bytes of data to out as raw deflate blocks of literals (a stored block where
// the code would not be shorter). When final, the last block ends the stream (then padded to
// a byte); else the blocks end with an empty stored block, on a byte boundary, so that a
// further piece of the same stream may follow as zlib's sync flush allows.
void DeflateLiterals(const uint8_t* data, size_t n, bool final, std::vector<uint8_t>& out);
