#pragma once
// The library's way into the bytes a walk read: a driver of its own kind of file, reading
// from memory exactly as its disk driver reads from a file, so that a file parsed from the
// walked bytes gives what the same file read from disk gives, statuses included.
#include <fitsio.h>

#include "fileio/fitscards.h"

// Has the library open bytes, read only, reading what they hold or stream and nothing else.
// bytes must stay until the file is closed. Returns status.
int OpenWalkedBytes(fitsfile** file, FitsBytes& bytes, int* status);
