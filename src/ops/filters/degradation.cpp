/*
 * Keeps the degradation operators' parameters in one file-scope record that the Set functions fill
 * and every operator reads at call time, so the slots must be set before a solver first calls an
 * operator. Each type pairs a forward operator with its transpose. The blurs correlate with
 * one-direction kernels and transpose that correlation. The decimating pairs derive their factor
 * from the widths of input and output. PsfOperators hands out a pair by type index.
 */
#include "ops/filters/degradation.h"
#include "numeric/filters/filter.h"
#include "numeric/filters/psf.h"
#include "numeric/resample/decimate.h"

#include <algorithm>

namespace {
// The custom kernel pointers here are borrowed; the caller must keep the kernels alive while any
// operator may run.
PsfParameters slots;

// A null or empty kernel becomes a single tap of 1, so PsfCustom with no kernels set just copies
// the plane.
const matrix& KernelOrIdentity(const matrix* k) {
  static const matrix identity = [] {
    matrix m(1, 1);
    m.x[0] = 1.0f;
    return m;
  }();
  return k && k->n > 0 ? *k : identity;
}

// The operators run inside the deconvolution and its Convolve method, which keep the
// picture: a wide kernel's passes are heard.

// The separable blurs: columns first, then rows; the transpose the other way round.
matrix& Separable(matrix& out, const matrix& in, const matrix& kx, const matrix& ky) {
  matrix columns;
  correlatey(columns, ky, in);
  return correlatex(out, kx, columns);
}

// The transpose of a column pass followed by a row pass is the row transpose followed by the
// column transpose, hence the reversed order.
matrix& SeparableAdj(matrix& out, const matrix& in, const matrix& kx, const matrix& ky) {
  matrix rows;
  correlatexadj(rows, kx, in);
  return correlateyadj(out, ky, rows);
}

// Decimating pairs: out is w x h for the forward, W x H for the adjoint.
matrix& Decimate(int type, matrix& out, const matrix& in) {
  // In the forward direction the input is the large plane; for example an input 600 wide and an
  // output 200 wide give f = 3.
  const int f = DecimationFactor(in.nx, out.nx);
  return decimate(out, in, DecimationKernel(type, f), f);
}

matrix& DecimateAdj(int type, matrix& out, const matrix& in) {
  // The adjoint swaps the roles: its output is the large plane, so the widths are passed the other
  // way round.
  const int f = DecimationFactor(out.nx, in.nx);
  return decimateadj(out, in, DecimationKernel(type, f), f);
}
}  // namespace

PsfParameters& CurrentPsfParameters() { return slots; }
void SetDiscRadius(int r) { slots.discRadius = r; }
void SetGaussianSigmas(float horizontal, float vertical) {
  slots.sigmaH = horizontal;
  slots.sigmaV = vertical;
}
void SetUniformSize(int width, int height) {
  slots.uniformWidth = width;
  slots.uniformHeight = height;
}
void SetBicubicParameter(float a) { slots.bicubicA = a; }
void SetCustomKernels(const matrix* row, const matrix* column) {
  slots.customRow = row;
  slots.customColumn = column;
}
void SetDecimationFactor(int f) { slots.decimationFactor = f; }

int DecimationFactor(int large, int small) {
  // An exact quotient is used whenever the widths divide. For example, 601 over 200 leaves a
  // remainder, so the stored factor (at least 1) is used instead.
  if (small > 0 && large >= small && large % small == 0) return large / small;
  return std::max(slots.decimationFactor, 1);
}

matrix GaussianPsfKernel(float sigma) {
  matrix k;
  return gaussian(k, sigma, 2.0f);
}

matrix UniformPsfKernel(int length) {
  if (length <= 1) return matrix(1, 1).fill(1.0f);
  // An even length gets half taps at both ends, so that the window stays centred.
  const int taps = length % 2 ? length : length + 1;
  matrix k(taps, 1);
  k.fill(static_cast<float>(1.0 / length));
  if (length % 2 == 0) k.x[0] = k.x[taps - 1] = static_cast<float>(0.5 / length);
  return k;
}

matrix DecimationKernel(int type, int f) {
  matrix k;
  switch (type) {
    case 4:  // the sample at f/2 of each block
      // With f = 3 only tap 1 is 1, so each block of three keeps its middle sample.
      k.dim(f, 1).zero();
      k.x[f / 2] = 1.0f;
      return k;
    case 5:  // the block's mean
      // With f = 4 each tap is 0.25, which averages the block.
      return k.dim(f, 1).fill(static_cast<float>(1.0 / f));
    case 6:
      return lanczosdecimationkernel(k, 3, f);
    case 7:
      return lanczosdecimationkernel(k, 2, f);
    case 8:
      return triangledecimationkernel(k, f);
    case 9:
      return lanczosdecimationkernel(k, 15, f);
    case 11:
      return cubicdecimationkernel(k, slots.bicubicA, f);
    // Any other type gets a single tap of 1, so decimation then keeps every f-th sample
    // unweighted.
    default:
      return k.dim(1, 1).fill(1.0f);
  }
}

// The identity is its own transpose, so its pair lists this function for both directions.
matrix& PsfIdentity(matrix& out, const matrix& in) { return out.assign(in); }

matrix& PsfLensBlur(matrix& out, const matrix& in) { return discpsf(out, slots.discRadius, in); }
matrix& PsfLensBlurAdj(matrix& out, const matrix& in) {
  return setdiscpsfadj(out, slots.discRadius, in);
}

matrix& PsfGaussian(matrix& out, const matrix& in) {
  return Separable(out, in, GaussianPsfKernel(slots.sigmaH), GaussianPsfKernel(slots.sigmaV));
}

matrix& PsfGaussianAdj(matrix& out, const matrix& in) {
  return SeparableAdj(out, in, GaussianPsfKernel(slots.sigmaH), GaussianPsfKernel(slots.sigmaV));
}

matrix& PsfUniform(matrix& out, const matrix& in) {
  return Separable(out, in, UniformPsfKernel(slots.uniformWidth),
                   UniformPsfKernel(slots.uniformHeight));
}

matrix& PsfUniformAdj(matrix& out, const matrix& in) {
  return SeparableAdj(out, in, UniformPsfKernel(slots.uniformWidth),
                      UniformPsfKernel(slots.uniformHeight));
}

matrix& PsfCustom(matrix& out, const matrix& in) {
  return correlatexy(out, KernelOrIdentity(slots.customRow), KernelOrIdentity(slots.customColumn),
                     in);
}

matrix& PsfCustomAdj(matrix& out, const matrix& in) {
  return setscatterxy(out, KernelOrIdentity(slots.customRow), KernelOrIdentity(slots.customColumn),
                      in);
}

// The type number passed here must match both the case in DecimationKernel and the pair's position
// in PsfOperators.
#define ZEP_DECIMATING_PSF(name, type)                                            \
  matrix& name(matrix& out, const matrix& in) { return Decimate(type, out, in); } \
  matrix& name##Adj(matrix& out, const matrix& in) { return DecimateAdj(type, out, in); }

ZEP_DECIMATING_PSF(PsfDecimate, 4)
ZEP_DECIMATING_PSF(PsfBoxDecimate, 5)
ZEP_DECIMATING_PSF(PsfLanczos3Decimate, 6)
ZEP_DECIMATING_PSF(PsfLanczos2Decimate, 7)
ZEP_DECIMATING_PSF(PsfBilinearDecimate, 8)
ZEP_DECIMATING_PSF(PsfLanczos15Decimate, 9)
ZEP_DECIMATING_PSF(PsfBicubicDecimate, 11)

PsfPair PsfOperators(int type) {
  static const PsfPair kPairs[] = {
      {PsfIdentity, PsfIdentity, false},
      {PsfLensBlur, PsfLensBlurAdj, false},
      {PsfGaussian, PsfGaussianAdj, false},
      {PsfUniform, PsfUniformAdj, false},
      {PsfDecimate, PsfDecimateAdj, true},
      {PsfBoxDecimate, PsfBoxDecimateAdj, true},
      {PsfLanczos3Decimate, PsfLanczos3DecimateAdj, true},
      {PsfLanczos2Decimate, PsfLanczos2DecimateAdj, true},
      {PsfBilinearDecimate, PsfBilinearDecimateAdj, true},
      {PsfLanczos15Decimate, PsfLanczos15DecimateAdj, true},
      {PsfCustom, PsfCustomAdj, false},
      {PsfBicubicDecimate, PsfBicubicDecimateAdj, true},
  };
  // Index 10 is the custom pair and 11 the bicubic decimation; any type outside 0 to 11 gets the
  // identity pair, which does not decimate.
  return type >= 0 && type < 12 ? kPairs[type] : kPairs[0];
}
