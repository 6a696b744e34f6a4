#pragma once
// The numbers a user types, and the text a stored number is shown in so that it reads
// back exactly: a single value, or a comma-separated list into a plane (see matrix::parse). Each
// term is a number, or a product or quotient of two numbers ("1.5*2", "3 / 4"). Numbers are read in
// the C locale whatever the desktop's language; a number that overflows, an infinity, a NaN and a
// division by zero are invalid entries.
#include <string>

#include "numeric/core/matrix.h"

// "Invalid entry:\n<text>\nTry again!", the text every parser throws.
std::string InvalidEntryText(const std::string& text);

// The value of the last term of the text: after each term one character is skipped as a
// separator, so "5a" is 5 and "1,2" is 2. Throws TextException(InvalidEntryText(text)).
double ParseNumber(const std::string& text);

// Number text (numbertext.h): fills this pre-dimensioned plane from a comma-separated
// list; parselist dimensions it to (terms/k) x k first. Throw the invalid-entry text.
matrix& parse(matrix& m, const std::string& text);
matrix& parselist(matrix& m, const std::string& text, int k);

// The text a box shows for a stored number: the printf form (a form ending in 'd' is given
// the value as an integer) where what it prints reads back as the value, else the shortest
// text that does (C locale), so that accepting a box as shown never changes the number.
// Read back means read as a double and, with single, rounded to float, as the readers above
// and the pages do. A form that prints fewer digits than the value needs is never kept; a
// value no text reads back as (NaN, an infinity, a double that single precision rounds)
// shows its shortest double text.
std::string ExactNumberText(double value, const char* format, bool single);
