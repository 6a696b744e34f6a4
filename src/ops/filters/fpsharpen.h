#pragma once
// The sharpeners and the periodic smoothing of the float image.
#include "image/fpbuffer.h"

// The sharpeners (fpsharpen.cpp), on the channels and pixels of OperationScope. unsharp
// runs matrix::unsharp on each processed channel with the thresholds taken as fractions
// of the channel's nominal range; xsharpen runs `iterations` passes of matrix::xsharpen.
// With nonFinite, unsharp sets *nonFinite to the NaN and infinite samples it wrote where
// every channel sharpened counted them as it wrote its rows, else -1.
fpbuffer& unsharp(fpbuffer& fb, Smoother smoother, int radius, UnsharpResponseFn response,
                  float amount, float t1, float t2, float t3, bitmask* selection, bool cond,
                  int64_t* nonFinite = nullptr);
fpbuffer& xsharpen(fpbuffer& fb, int w, float threshold, float amount, int iterations,
                   bitmask* selection, bool cond);
// Periodic smoothing: `iterations` passes of matrix::neighbourhood with the first count
// offsets on the channels Cond gives (every pixel). function: 1 WMMR, 2 WMMR-average,
// 3 mean, any other the median.
fpbuffer& periodicsmooth(fpbuffer& fb, const int32_t* dx, const int32_t* dy, int count,
                         int function, int iterations, bool cond);
// matrix::poissonsharpen on each channel Cond gives (every pixel), after starting the
// progress bar with iterations x channels ticks; nothing for no iterations.
fpbuffer& poissonsharpen(fpbuffer& fb, int iterations, float amount, float scale, bool cond);
