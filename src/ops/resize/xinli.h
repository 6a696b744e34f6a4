#pragma once
// The pass structure the two Xin Li models share.
#include <functional>

#include "image/fpbuffer.h"

// Runs `passes` doublings of the image, pass(image, copy, turn) making the image the 2x
// enlargement of a copy of it (the copy carries no mask), turn set for the second pass when
// rotate is. With rotate and at least two passes the result is turned back by 180 degrees.
// The mask is set aside meanwhile and comes back resampled by the growth of the image.
// Nothing changes for an empty image, no passes, or a dominant channel the image lacks.
fpbuffer& XinLiPasses(fpbuffer& image, int dominant, int passes, bool rotate,
                      const std::function<void(fpbuffer& image, fpbuffer& copy, bool turn)>& pass);

// Xin Li enlargement by 2^passes (xinli*.cpp): each 2x pass fits, on the
// dominant channel (the setting, 0 the colour space's), the weights of the neighbours of
// every new sample to a training window around it and applies them to every channel.
// The window is taken by xinli::EvenWindow; lambda = (bias window / 4)^2 pulls the fits
// towards their prior. With rotate the second pass works on the image turned by 180
// degrees, which is turned back after the last pass when there are at least two. The
// mask is kept and resampled by 2^passes at the end. A dominant channel the image lacks
// changes nothing. Progress ticks once per row of every phase; a cancel throws Cancelled
// and leaves the image part-way, at the size of its pass, without its mask.
// xinlidoublings runs XinLiEnlarge with variant set, else xinlipasses. (It is not named
// xinli: that is the namespace of the fitting helpers.)
fpbuffer& xinlidoublings(fpbuffer& fb, float bias, int window, float taper, float normalization,
                         int dominant, int passes, bool rotate, float antialias, bool variant);
// The classic model of four neighbours, triangulation as its prior.
fpbuffer& xinlipasses(fpbuffer& fb, float bias, int window, float taper, float normalization,
                      int dominant, int passes, bool rotate);
// One classic pass: the image becomes the 2x enlargement of the input, which is left
// empty (turned by 180 degrees first with rotateInput).
fpbuffer& xinlipass(fpbuffer& fb, fpbuffer& input, float bias, int window, float taper,
                    float normalization, int dominant, bool rotateInput);
// The twelve-coefficient model on a Lanczos-15 doubling, its statistics read from the
// dominant channel blurred by sigma. With taper 0 the training sums are built
// incrementally along each row unless incremental is false (the direct form).
fpbuffer& XinLiEnlarge(fpbuffer& fb, float bias, int window, float taper, float normWeight,
                       int dominantChannel, int passes, bool alternate, float sigma,
                       bool incremental = true);
fpbuffer& XinLiStep12(fpbuffer& fb, fpbuffer& input, float bias, int window, float taper,
                      float normWeight, int dominantChannel, float sigma, bool turnInput,
                      bool incremental = true);
