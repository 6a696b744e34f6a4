#pragma once
// The colour and point operations under the CSpace, Queue and Basic menus' handlers
// (handlers.h), and the colour entry they share.
#include <array>

#include "image/fpbuffer.h"
#include "numeric/core/tonecurves.h"

class CImageView;
class dmatrix;

// A colour of up to four channels in an image's own space.
using Colour = std::array<float, 4>;

namespace ops::basic {
void Bind();
}

// Enters the colour of the scope that colourOf gives as the current colour and pushes it
// on the queue with the point of the newest entry.
using ColourOfScope = Colour (*)(fpbuffer&, bitmask*, bool);
void EnterColour(CImageView& v, int id, ColourOfScope colourOf);

// Point and colour operations on the channels and pixels of the operation scope
// (image/opscope.h) that the selection and Cond give. Built here, in the lowest operation
// library, which every family that calls them links.
// v + x*(hi - lo) of the channel's nominal range.
fpbuffer& addconstant(fpbuffer& fb, float x, bitmask* selection, bool cond);
fpbuffer& multiply(fpbuffer& fb, float m, bitmask* selection, bool cond);
// The power p anchored at the channel's range (matrix::gamma).
fpbuffer& gamma(fpbuffer& fb, double p, bitmask* selection, bool cond);
// The same, leaving the image as it was when a channel's tick cancels or anything throws:
// every processed channel but the last (no tick follows it) is copied, on all threads,
// before it changes, and the copies are put back. The caller need keep no copy.
fpbuffer& gammaguarded(fpbuffer& fb, double p, bitmask* selection, bool cond);
// A tone curve of [0, 1] (a lookup table, or f with parameter c; nothing without f) on
// every processed channel over its range; with hdr, and only without a selection, on
// the luminance of the image scaled to [0, 255] in RGB, the colour ratios raised to s.
fpbuffer& applycurve(fpbuffer& fb, const dmatrix& table, bitmask* selection, bool cond, bool hdr,
                     double s);
fpbuffer& applytonecurve(fpbuffer& fb, ToneCurveFn f, double c, bitmask* selection, bool cond,
                         bool hdr, double s);
// Moves the minimum by x of the range and keeps the maximum (in CMY and Log CMY keeps 0
// and scales). A factor that comes out infinite changes nothing.
fpbuffer& changeminimum(fpbuffer& fb, float x, bitmask* selection, bool cond);
fpbuffer& fill(fpbuffer& fb, float value, bitmask* selection, bool cond);
// hi - v of the channel's range.
fpbuffer& negative(fpbuffer& fb, bitmask* selection, bool cond);
// The ramp from colour c0 at point p0 to c1 at p1; nothing when the points coincide.
fpbuffer& gradient(fpbuffer& fb, const Colour& c0, int x0, int y0, const Colour& c1, int x1, int y1,
                   bitmask* selection, bool cond);
// Negatives become 0 in the channels Cond gives (every pixel).
fpbuffer& clipnegative(fpbuffer& fb, bool cond);
// Histogram equalisation of the channels Cond gives (every pixel), onto the channels'
// ranges; one progress tick per channel, and a cancel there throws Cancelled.
fpbuffer& equalize(fpbuffer& fb, bool cond);
// Stretches every channel (the pixels of the image's own mask when it has one) so that
// the extremes over all channels, in RGB, become 0 and 255, from a copy smoothed by a
// disc median of the radius when it is not 0. Only finite values count; without two
// different ones nothing is stretched. The colour space comes back afterwards.
fpbuffer& scaleshift(fpbuffer& fb, int radius);
// The mean, median or WMMR value of each processed channel over the scope's pixels;
// 0 for a channel not processed or when no pixel is selected.
Colour meancolor(fpbuffer& fb, bitmask* selection, bool cond);
Colour mediancolor(fpbuffer& fb, bitmask* selection, bool cond);
Colour wmmrcolor(fpbuffer& fb, bitmask* selection, bool cond);
// Per processed channel i: v = c[i], v = v + x*c[i], v = (1 - g)*v + g*c[i].
fpbuffer& fillcolor(fpbuffer& fb, const Colour& c, bitmask* selection, bool cond);
fpbuffer& addcolor(fpbuffer& fb, float x, const Colour& c, bitmask* selection, bool cond);
fpbuffer& blendcolor(fpbuffer& fb, float g, const Colour& c, bitmask* selection, bool cond);
