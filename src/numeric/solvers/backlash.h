#pragma once
// The colour backlash of cvector::hysteresis1d with each pass's centre starting on the
// pass's first triple rather than at (-1000, -1000, -1000): a stretch that never moves
// further than the tolerance then keeps its own level instead of one offset towards the
// start. The multi-scale smoothing needs it, whose coarsest level nothing rescales.
void CentredColourHysteresis1d(float* triples, int n, float t);
