#pragma once
// Content-aware resizing: the two Resize menu commands and the colour space of each
// energy type.
#include "image/colorspace.h"
#include "image/fpbuffer.h"

class CImageView;
class bitmask;
class matrix;

// The image as it was before seam-carving marks were painted into its pixel values; the
// carving uses it while it has the layer's size. Each window keeps its own
// (CImageView::FamilyState).
struct SeamUnmarkedImage {
  fpbuffer image;
};

// The colour space the energy of a type (0-11) is measured in: YCbCr for the even types
// up to 5 and RGB for the odd ones; YCbCr2 and Log RGB for 6 to 11. Visible bits clear.
CSpaceCode SeamEnergySpace(int type);

// Whether any pixel holds an avoidance or a removal mark.
bool HasSeamMarks(const fpbuffer& image);

// Seam carving (ops/resize/seamcarve.cpp). The marks of the regions seams avoid or
// pass through live in the pixel values until the carving: markavoidance sets channels
// 2 and 3 of the operation scope's pixels (Cond, image mask, selection) to -1e16,
// markremoval channels 1 and 3. With no selection at all they fill channel 2 (1) with
// -1e-16 and channel 3 with -1e16 instead, which clears those marks.
fpbuffer& markavoidance(fpbuffer& fb, bitmask* selection, bool cond);
fpbuffer& markremoval(fpbuffer& fb, bitmask* selection, bool cond);
// Content-aware resizing to w x h (each between half the size less 1 and twice it, and
// at least 1, else the bounds message is thrown as a TextException): seams of least
// energy removed, or the first ones found repeated, marked pixels given the avoidance or
// removal energy. The image carved is the unmarked copy when one of this size is given
// (the copy is then emptied); marks without it throw the missing-image message. Energy
// types 0-11 (6-11: the energies of 0-5 in YCbCr2 or Log RGB); with update the energy
// around each seam is computed again; iterations above 0 rebuild each channel from its
// carried neighbour differences, diagonal ones with diagonal, the marked pixels held
// with weight. The image is left as it was when this throws.
fpbuffer& seamcarve(fpbuffer& fb, fpbuffer* unmarked, int w, int h, float avoidance, float removal,
                    int type, bool update, int iterations, bool diagonal, float weight);
// The energy of types 0-5 of the image as it stands, into a plane of its size.
const fpbuffer& seamenergy(const fpbuffer& fb, matrix& energy, int type);
