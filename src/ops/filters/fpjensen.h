#pragma once
// Jensen edge enhancement of the float image.
#include <utility>
#include <vector>

#include "image/fpbuffer.h"

// Jensen edge enhancement (fpjensen.cpp) with the fit window 2w - 1, the acceptance a,
// the edge threshold b, the blur k, the dominant channel (1-3, 0 the colour space's),
// robust (shortest-half) or mean side values. jensenedgescore: the edge candidates of
// the dominant channel replace the mask (the selection, or under Cond the image mask),
// and every candidate's accepted model is blended into the w x w block around it; with
// defringing (YCbCr, YCbCr2 or YUV only, else a message) only channels 2 and 3 change.
// jensenedges: the core once, or once per strip of JensenStrips with a mask of the
// strip's rows in place of the selection.
fpbuffer& jensenedges(fpbuffer& fb, float a, float b, float k, int w, int dominant, bool robust,
                      bitmask* selection, bool cond, int segments, bool defringing);
fpbuffer& jensenedgescore(fpbuffer& fb, float a, float b, float k, int w, int dominant, bool robust,
                          bitmask* selection, bool cond, bool defringing);
// The strips [first, end) of rows that Jensen edge enhancement runs its core on: the
// whole height for segments up to 1, else strips of max(1, height/segments) rows from the
// bottom, the last one shorter when they do not divide the height.
std::vector<std::pair<int, int>> JensenStrips(int height, int segments);
