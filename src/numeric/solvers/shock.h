#pragma once
// The shock filter's steps: an erosion/dilation flow across the edges given by a direction
// field, steepening soft transitions without moving them.
#include "numeric/core/matrix.h"

// The shock filter (shock.cpp). Derivatives take neighbours reflected on the edge sample:
// g = central differences, Ivv the second derivative along the field's vector (across the
// edge), Iww along the edge. shockupdate moves this plane, whose values the copy holds,
// by one explicit step: -step x (2/pi) atan(edgeFactor x Ivv) x G, or -/+ step x G by the
// sign of Ivv when the edge factor is not above 0; G is |g.v|, or |g| with a mask, whose
// set pixels alone change. A step not above 0 changes nothing. shockstep makes this plane
// the increment of the input's size: the same shock term with G = |g| and the gain as
// step (none for a gain not above 0), plus alongWeight x Iww and acrossWeight x Ivv for
// the weights above 0. The field holds one column (vx, vy) per pixel.
matrix& shockupdate(matrix& m, const matrix& copy, const matrix& field, float edgeFactor,
                    float step, const bitmask* mask);
matrix& shockstep(matrix& m, const matrix& input, const matrix& field, float edgeFactor, float gain,
                  float alongWeight, float acrossWeight);
