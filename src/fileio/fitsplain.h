#pragma once
// The proof that a unit of a FITS file holds a plain image: what the program's own process
// lets the library parse.
#include <cstdint>
#include <string>

// The bytes of data of one header unit (cards: its header, 80 bytes a card, END included)
// when it is proven a plain image's: a primary array (SIMPLE = T) or an IMAGE extension
// with no parameters and one group, its mandatory cards in their places and in fixed
// format, no other card naming a keyword the walk reads, text only, and an END card as
// the standard writes it. -1 for any other unit, which the library may size or set up
// otherwise; random groups (a primary whose first axis is 0) are not images.
int64_t PlainImageBytes(const std::string& cards, bool primary);
