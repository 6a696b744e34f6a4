#pragma once
// The checks of a tile-compressed image's table before the library sets it up: the values it
// would divide by, index with, overrun a buffer on or allocate unchecked, and the places of
// the tiles in the table's heap.
#include <fitsio.h>

#include <string>

#include "fileio/fitscards.h"

// The compression an image carries, by the algorithm named in its header; "Unknown" for a
// name that is none of them.
const char* CompressionName(const std::string& zcmptype);

// The parameters of the compressed image of unit (a binary table with ZIMAGE = T) and the
// columns of its tiles. Returns 0 or the status of the problem, and names a card at fault
// whose status alone does not say what is wrong in card.
int CompressionProblem(const UnitHeader& unit, std::string& card);

// The tiles of the compressed image the library has open in file, before any is decoded:
// every descriptor of every column the library may read tiles from must point inside the
// table's heap, and no tile may start inside another. Returns 0 or the status of the
// problem, with the tiles at fault in detail.
int TilesProblem(fitsfile* file, std::string& detail);
