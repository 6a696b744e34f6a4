#pragma once
// Brightness/contrast templates: the mean and spread of a plane's coarse structure and the
// contrast of each a-trous detail level, recorded from one plane and imposed on another.
// Every statistic is a per-pixel average, so a template fits planes of any size.
#include "numeric/core/matrix.h"

// Brightness/contrast templates (bctemplate.cpp). bctemplate records this plane's
// statistics without changing it: the mean and RMS of its a-trous residual and the RMS
// of each detail level (levels becomes L x 1; the requested count when 0 < requested <=
// the automatic one, else the automatic one). bcadjust imposes them in place; a flat
// residual or level stays flat.
const matrix& bctemplate(const matrix& m, matrix& levels, float& mean, float& rms, int requested);
matrix& bcadjust(matrix& m, const matrix& levels, float mean, float rms);

// The automatic level count of a brightness/contrast template of a w x h plane: one more
// than the halvings of the shorter side while it exceeds 15.
int TemplateLevelCount(int w, int h);
