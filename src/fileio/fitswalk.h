#pragma once
// The two walks of a FITS file's headers, card by card, before the library sees the file:
// the program's own process proves a file plain, the decoder's checks everything the library
// would set up from a file that is not. Both read the headers once (FitsBytes), and the library
// then parses those very bytes.
#include <string>

#include "fileio/fitscards.h"

// What a walk of a file's headers found.
struct Walk {
  int status = 0;         // 0 or the status of the problem
  std::string card;       // the card at fault, where the status alone does not say
  bool unproven = false;  // a unit ProvePlain could not prove a plain image's
};

// The program's own process lets the library open only a file whose every unit this walk
// proves a plain image's (PlainImageBytes), sized from the cards it read as the standard
// writes them. At the first unit it cannot prove, and at anything after the data that is
// not a unit it proves, it stops (unproven), and the whole file goes to the decoder's
// process. Only the headers are read.
Walk ProvePlain(FitsBytes& bytes);

// The decoder's walk of every unit, as the library moves through them, the set-up of
// compressed images included: CFITSIO 4.2 divides by the tile sizes and parameters of a
// compressed image and overruns a buffer on integer values it cannot read, so such a file is
// refused before the library sees it.
Walk WalkHeaders(FitsBytes& bytes);

// For tests: hook is run with the file's path once a walk has read the headers and before the
// library parses what it read (null: nothing is run).
void SetFitsWalkedHook(void (*hook)(const std::string& path));
void RunFitsWalkedHook(const std::string& path);
