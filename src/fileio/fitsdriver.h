#pragma once
// The library's way into the bytes a walk read: a driver of its own kind of file, reading
// from memory exactly as its disk driver reads from a file, so that a file parsed from the
// walked bytes gives what the same file read from disk gives, statuses included.
#include <fitsio.h>

#include "fileio/fitscards.h"

// Has the library open bytes (those read so far), read only. bytes must stay until the file
// is closed; a range of them released meanwhile fails to be read. Returns status.
int OpenWalkedBytes(fitsfile** file, const FitsBytes& bytes, int* status);
