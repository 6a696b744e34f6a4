// Every loop that runs on the parallel helper gives the same bytes, the same progress ticks
// and the same cancel behaviour with any number of threads.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "app/paint.h"
#include "fileio/fits.h"
#include "fileio/fitswrite.h"
#include "fileio/png.h"
#include "fileio/test_tiff.h"
#include "fileio/tiff.h"
#include "image/fpbuffer.h"
#include "image/rgbbuffer.h"
#include "numeric/core/listops.h"
#include "numeric/core/matrixarray.h"
#include "numeric/filters/filter.h"
#include "numeric/filters/gaussblur.h"
#include "numeric/filters/isophote.h"
#include "numeric/filters/localfilters.h"
#include "numeric/resample/downscale.h"
#include "numeric/resample/mbs.h"
#include "numeric/resample/resample.h"
#include "numeric/resample/triangulate.h"
#include "numeric/resample/warp.h"
#include "numeric/solvers/cgsolve.h"
#include "numeric/solvers/matching.h"
#include "numeric/solvers/noiseshrink.h"
#include "numeric/solvers/pyramid.h"
#include "numeric/solvers/sharpen.h"
#include "numeric/solvers/shock.h"
#include "numeric/solvers/tensor.h"
#include "numeric/stacking/align.h"
#include "numeric/stacking/bctemplate.h"
#include "numeric/stacking/tonemap.h"
#include "ops/basic/basic.h"
#include "ops/filters/fppde.h"
#include "ops/geometry/fpgeometry.h"
#include "ops/resize/enlarge.h"
#include "ops/resize/resize.h"
#include "ops/resize/seamcarve.h"
#include "ops/resize/windowless.h"
#include "ops/resize/xinli.h"
#include "ops/stacking/align.h"
#include "ops/stacking/edof.h"
#include "ops/stacking/stack.h"
#include "params/blocks/resize.h"
#include "params/blocks/stack.h"
#include "params/commandids/resize.h"
#include "params/commands.h"
#include "platform/parallel.h"
#include "platform/progress.h"
#include "support/pictures.h"
#include "support/zep_test.h"

namespace {

// The folder of the running test, for the file rows.
std::filesystem::path work;

// A busy picture: every block sees other values, and no two rows are alike.
float Busy(int c, int x, int y) {
  // Values stay between 10 and about 230: the hashed part adds 0 to 199.8 (a hash remainder of 500
  // adds 100), and the sine ripple adds at most 10 either way. Neighbouring pixels therefore
  // differ in both the noisy and the smooth part.
  return 20.0f + 200.0f * float(PixelHash(c, x, y) % 1000u) / 1000.0f +
         10.0f * std::sin(0.11f * float(x) + 0.07f * float(y));
}

// Sizes whose heights (and widths) are multiples of no block size, from 1x1 up to one that
// spreads every loop over many blocks.
struct Size {
  // Width and height in pixels; the byte strings below start with them, so two results of other
  // sizes never compare equal.
  int w, h;
};
// 131, 263 and 311 are primes, so they divide by no block size above 1. The single column and the
// single row leave one axis one pixel long. The first entry is also the only size run for
// operations marked ownPicture.
constexpr Size kSizes[] = {{1, 1}, {1, 263}, {263, 1}, {311, 131}};

fpbuffer MakeImage(Size s, CSpaceCode code = cspace::kDefault) {
  fpbuffer f = FilledImage(s.w, s.h, Busy);
  // Convert only for a code other than the default, so the default image stays exactly as
  // FilledImage drew it.
  if (code != cspace::kDefault) f.convert(code);
  return f;
}

std::string Bytes(const fpbuffer& f) {
  // The size goes in front so that equal float bytes in another shape still differ. The channel
  // count is not written, only each plane's bytes.
  std::string b = std::to_string(f.width) + "x" + std::to_string(f.height) + ":";
  for (int c = 0; c < f.channels; ++c) {
    // Raw float bytes are compared rather than values, so a result differs even where the floats
    // would compare equal, such as 0 against -0.
    b.append(reinterpret_cast<const char*>(f.plane[c].x), size_t(f.plane[c].n) * sizeof(float));
  }
  return b;
}
std::string Bytes(const matrix& m) {
  // Same layout as the image version: "nx x ny:" followed by the n floats of the matrix as raw
  // bytes.
  return std::to_string(m.nx) + "x" + std::to_string(m.ny) + ":" +
         std::string(reinterpret_cast<const char*>(m.x), size_t(m.n) * sizeof(float));
}
std::string Bytes(const DisplayBitmap& b) {
  // Takes b.bytes() bytes from data(), so whatever row layout the bitmap keeps is part of the
  // comparison as stored.
  return std::to_string(b.width()) + "x" + std::to_string(b.height()) + ":" +
         std::string(reinterpret_cast<const char*>(b.data()), size_t(b.bytes()));
}

DisplayBitmap Rendered(const fpbuffer& f) {
  DisplayBitmap b(f.width, f.height);
  // An image with no pixels leaves the freshly sized bitmap untouched rather than drawing into it.
  if (f.n) f.todib(b.toprow());
  return b;
}

matrix Kernel1(std::initializer_list<float> v) {
  // One row of v.size() taps in the order given; for example {-1, 2, -1} gives x[0] = -1, x[1] =
  // 2, x[2] = -1.
  matrix k(int(v.size()), 1);
  int i = 0;
  for (float x : v) k.x[i++] = x;
  return k;
}

// An operation on an image of a size, giving its result as bytes.
struct Operation {
  // Used in failure messages and, cleaned up, in the generated test names.
  const char* name;
  // Runs the operation on an image of the given size and returns its result as a byte string,
  // which is compared across thread counts.
  std::function<std::string(Size)> run;
  // Makes a picture of its own, the size only nudging its height: one size is enough.
  bool ownPicture = false;
};

// Hands channel 1 of a fresh image to f, together with an empty output matrix that f must size
// itself.
std::string OnPlane(Size s, const std::function<void(matrix& out, const matrix& in)>& f) {
  const fpbuffer image = MakeImage(s);
  matrix out;
  // Plane 1 is the second channel, so these operations see the same busy picture as the
  // multi-channel ones but not plane 0.
  f(out, image.plane[1]);
  return Bytes(out);
}

std::string ScaledForDisplay(Size s, int code, int outW, int outH) {
  const DisplayBitmap source = Rendered(MakeImage(s));
  DisplayBitmap out(outW, outH);
  // The const_cast only gives rgbbuffer's constructor the non-const pointer its signature takes.
  rgbbuffer from(const_cast<uint8_t*>(source.toprow()), source.width(), source.height());
  rgbbuffer to(out.toprow(), outW, outH);
  // The fit code comes from the caller; the rest of the arguments stay fixed, so the scaling
  // method is the only thing that varies between entries.
  ScaleForDisplay(from, to, code, 3, -0.5f);
  return Bytes(out);
}

std::string FileBytes(const std::filesystem::path& path) {
  // Reads the whole file as binary. A file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file written from the image and read back into an image of the same space: the
// file's bytes and the image read.
std::string ThroughFile(Size s, CSpaceCode code, const char* name,
                        const std::function<bool(const fpbuffer&, const std::string&)>& write,
                        const std::function<bool(fpbuffer&, const std::string&)>& read) {
  // Every run reuses the same file name under the test's folder, so each run overwrites the file
  // the previous thread count left.
  const std::string path = (work / name).string();
  const fpbuffer image = MakeImage(s, code);
  // A failure returns a fixed string in place of bytes, so the comparison treats it like any other
  // result.
  if (!write(image, path)) return "not written";
  // Starts at 1x1 in the written image's colour space code; what read leaves in it, of whatever
  // size, is compared.
  fpbuffer back(1, 1, code);
  if (!read(back, path)) return "not read";
  // Both the file written and the image read back must match, so a difference in the writer or in
  // the reader shows up.
  return FileBytes(path) + Bytes(back);
}

// A plane of many sum blocks and a few elements more.
matrix LongPlane(Size s) {
  // The length is three times the pixel count plus 16387. For 311x131 that is 3 × 40741 + 16387 =
  // 138610 elements; for 1x1 it is 16390.
  matrix m(s.w * s.h * 3 + 16387, 1);
  // Busy runs from about 10 to 230, so subtracting 100 gives both signs. Using k / 7 as the row
  // makes runs of seven elements share a ripple row.
  for (int k = 0; k < m.n; ++k) m.x[k] = Busy(k % 3, k, k / 7) - 100.0f;
  return m;
}

std::string Doubles(std::initializer_list<double> v) {
  std::string b;
  // Appends the raw bytes of each double, so sums that differ only in rounding still differ as
  // strings.
  for (double d : v) b.append(reinterpret_cast<const char*>(&d), sizeof d);
  return b;
}

// The list is rebuilt on each call, and the test parameter is an index into it, so every call must
// give the same order. The instantiation, the test names and each test all call it.
std::vector<Operation> Operations() {
  std::vector<Operation> ops;
  ops.push_back({"block sums", [](Size s) {
                   // b has the transposed size with one column more, so it is 3 × s.h elements
                   // longer than a.
                   const matrix a = LongPlane(s), b = LongPlane({s.h, s.w + 1});
                   matrix c(b.n, 1);
                   // c is b reversed: c.x[0] = b.x[b.n - 1], and so on down to c.x[c.n - 1] =
                   // b.x[0].
                   for (int k = 0; k < c.n; ++k) c.x[k] = b.x[b.n - 1 - k];
                   return Doubles({a.sum(), a.sumsq(), matrix::dot(a, c)});
                 }});
  ops.push_back({"whole-pixel geometry with the mask", [](Size s) {
                   fpbuffer f = MakeImage(s);
                   f.clearmask();
                   // Sets every third element's bit (k = 0, 3, 6, …), so the mask has a pattern
                   // the geometry must carry along with the pixels.
                   for (int k = 0; k < f.n; k += 3) f.mask.setbit(k, true);
                   // Each call returns the buffer, so the steps run in this order on the same
                   // image and its mask.
                   f.rotate90().vflip().hflip().roll(3, -2).rotate90();
                   // The mask's words are taken as 4 bytes each, words × 4 bytes in all, and
                   // appended after the pixels.
                   return Bytes(f) + std::string(reinterpret_cast<const char*>(f.mask.bits),
                                                 size_t(f.mask.words) * 4);
                 }});
  ops.push_back(
      {"warps with their marks", [](Size s) {
         fpbuffer f = MakeImage(s);
         f.clearmask();
         // The image is rotated first, so the later warps read the rotated size and planes.
         rotate(f, 23, 0.5f, -1.25f, false, 2);
         weighttable6 table;
         // The six-tap warp below samples through this table.
         table.lanczos3(1000);
         HomographyParams h(8, 1);
         const float values[8] = {1.01f, 0.04f, -2, -0.02f, 0.98f, 1, 1e-3f, -2e-3f};
         std::copy(values, values + 8, h.x);
         // p is sized to the image after the rotation. b is left empty for the bicubic warp to
         // fill.
         matrix p(f.width, f.height), b;
         // The two warps write marks into the same mask, after the marks left by the rotation.
         WarpPerspective6Tap(p, f.plane[0], h, table, &f.mask);
         WarpSimilarityBicubic(b, f.plane[1], RotateShiftTransform(1, 2, 0.3f, 0, 0), &f.mask);
         return Bytes(f) + Bytes(p) + Bytes(b) +
                std::string(reinterpret_cast<const char*>(f.mask.bits), size_t(f.mask.words) * 4);
       }});
  ops.push_back({"conjugate gradients", [](Size s) {
                   const fpbuffer f = MakeImage(s);
                   matrix d1, d2;
                   // Differences come from plane 0, and the solve starts from a copy of plane 1,
                   // so the guide and the start differ.
                   diagdiff(f.plane[0], d1, d2, false);
                   matrix x(f.plane[1]);
                   poissoncg(x, 6, d1, d2);
                   return Bytes(x);
                 }});
  // A file of many deflate pieces and more than one band of rows.
  ops.push_back({"PNG of many pieces", [](Size s) {
                   const std::filesystem::path path = work / "tall.png";
                   // 64 times the test height: 1x1 becomes 1x64 and 311x131 becomes 311x8384. The
                   // header comment gives the reason.
                   const fpbuffer f = MakeImage({s.w, s.h * 64});
                   // WritePng signals success with a null return. Any other return becomes the
                   // failure string.
                   return WritePng(f, path.string(), 8, 6) == nullptr ? FileBytes(path)
                                                                      : "not written";
                 }});
  for (bool diagonal : {false, true}) {
    // Both flags get an entry with the same name; the index in the test name tells them apart.
    ops.push_back({"pyramid conjugate gradients", [diagonal](Size s) {
                     const fpbuffer f = MakeImage(s);
                     matrixarray gauss, g1, g2;
                     gradpyramid(f.plane[0], gauss, g1, g2, 4, diagonal);
                     matrix x(f.plane[1]);
                     pyramidcg(x, 6, g1, g2, 4, diagonal);
                     return Bytes(x);
                   }});
    ops.push_back({"multiresolution conjugate gradients", [diagonal](Size s) {
                     const fpbuffer f = MakeImage(s);
                     matrixarray levels, g1, g2;
                     MultiresolutionGradients(f.plane[0], 3, levels, g1, g2, diagonal);
                     matrix x(f.plane[1]);
                     multiresolutioncg(x, 6, g1, g2, diagonal);
                     return Bytes(x);
                   }});
  }
  // Planes tall enough for several row bands in the fused solvers' passes.
  for (bool diagonal : {false, true}) {
    ops.push_back({"pyramid solvers over several row bands", [diagonal](Size s) {
                     // 16 columns and 16600 + w + h rows; at the first size (1x1) that is 16602
                     // rows. Only that size runs, because ownPicture is set below.
                     matrix a(16, 16600 + s.w + s.h), start(a.nx, a.ny);
                     for (int y = 0; y < a.ny; ++y) {
                       for (int x = 0; x < a.nx; ++x) {
                         a.z[y][x] = Busy(0, x, y);
                         start.z[y][x] = Busy(1, x, y);
                       }
                     }
                     matrixarray levels, g1, g2;
                     // levels, g1 and g2 are filled here and then filled again by
                     // MultiresolutionGradients, so each solver reads the gradients built just
                     // before it.
                     gradpyramid(a, levels, g1, g2, 4, diagonal);
                     // x and y start from the same plane, so the two solvers begin alike.
                     matrix x(start), y(start);
                     pyramidcg(x, 4, g1, g2, 4, diagonal);
                     MultiresolutionGradients(a, 3, levels, g1, g2, diagonal);
                     multiresolutioncg(y, 4, g1, g2, diagonal);
                     return Bytes(x) + Bytes(y);
                   }});
    // back() is the entry just pushed in this pass of the loop, so each flag's entry gets the
    // mark.
    ops.back().ownPicture = true;
  }
  // A ragged region over several row bands of the cloning solve's passes.
  ops.push_back({"seamless-cloning solve", [](Size s) {
                   const fpbuffer f = MakeImage(s);
                   bitmask region(s.w, s.h);
                   for (int y = 0; y < s.h; ++y)
                     for (int x = 0; x < s.w; ++x)
                       region.set(x, y, x > 0 && (x + 2 * y) % 9 != 0 && 3 * y < 2 * s.h + 2);
                   cvector<int> outer, ih, iv, bh, bv;
                   // ringlist returns the mask, so pairlists runs on the same region after the
                   // outer ring list is built.
                   region.ringlist(outer, false).pairlists(ih, iv, bh, bv);
                   matrix e, gih, giv, gbh, gbv, x(f.plane[0]);
                   // e holds x's values on the outer ring, gathered with factor 1.
                   listgather(x, 1.0f, outer, e);
                   // Interior gradients of plane 1 along the pair lists; the next line takes the
                   // boundary pairs.
                   listdiffy(listdiffx(f.plane[1], ih, gih, 1.0f), iv, giv, 1.0f);
                   listdiffy(listdiffx(f.plane[1], bh, gbh, 1.0f), bv, gbv, 1.0f);
                   poissoncg(x, 8, 2.0f, outer, e, ih, gih, iv, giv, 3.0f, bh, gbh, bv, gbv);
                   return Bytes(x);
                 }});
  ops.push_back({"levels match", [](Size s) {
                   fpbuffer f = MakeImage(s);
                   ::matchlevels(f.plane[0], f.plane[2], 5.0f, 2.5f);
                   return Bytes(f);
                 }});
  // Planes of several radix-sort blocks with ties and signs: the rank transforms and the
  // disc median of the tone maps' outlier removal.
  ops.push_back({"rank transforms and small disc medians over several blocks", [](Size s) {
                   // 40 columns and 5000 + w + h rows; ownPicture keeps this to the first size.
                   matrix a(40, 5000 + s.w + s.h), b(a.nx, a.ny);
                   for (int y = 0; y < a.ny; ++y) {
                     for (int x = 0; x < a.nx; ++x) {
                       // Busy × 0.1 runs from about 1 to 23. Rounding and subtracting 8 gives
                       // integers from about -7 to 15, which gives the ties and signs the header
                       // comment asks for.
                       a.z[y][x] = std::round(Busy(0, x, y) * 0.1f) - 8.0f;
                       b.z[y][x] = Busy(1, x, y);
                     }
                   }
                   // Each transform works on its own copy: levels and ranks copy a, and scaled and
                   // median copy b.
                   matrix levels(a), ranks(a), scaled(b), median(b);
                   ::matchlevels(levels, b, 5.0f, 2.5f);
                   rankequalize(ranks, 0);
                   rankequalize(scaled, 3);
                   discmedian(median, 3, nullptr, false);
                   return Bytes(levels) + Bytes(ranks) + Bytes(scaled) + Bytes(median);
                 }});
  ops.back().ownPicture = true;
  ops.push_back({"brightness/contrast template", [](Size s) {
                   fpbuffer f = MakeImage(s);
                   matrix levels;
                   float mean = 0, rms = 0;
                   // The template comes from plane 2 and is applied to plane 0, so the output
                   // mixes two planes.
                   bctemplate(f.plane[2], levels, mean, rms, 0);
                   bcadjust(f.plane[0], levels, mean, rms);
                   return Bytes(f) + Bytes(levels);
                 }});
  ops.push_back({"gamma keeping copies of the channels", [](Size s) {
                   fpbuffer f = MakeImage(s);
                   // Runs with a gamma of 2.2; only the buffer's bytes are compared.
                   gammaguarded(f, 2.2, nullptr, false);
                   return Bytes(f);
                 }});
  for (int mode : {1, 2, 3}) {
    ops.push_back({"stack combination", [mode](Size s) {
                     // Two images held in memory, three in files.
                     ops::stacking::StackScratch scratch(24 * uint64_t(s.w) * uint64_t(s.h));
                     int failed;
                     for (int k = 0; k < 5; ++k) {
                       fpbuffer f = MakeImage(s);
                       for (int c = 0; c < 3; ++c) {
                         // Frame k adds 7·k·(i % 3) to each channel; for example, k = 2 and i = 5
                         // add 28. Five distinct frames result.
                         for (int i = 0; i < f.n; ++i) f.plane[c].x[i] += float(7 * k * (i % 3));
                       }
                       // A non-zero return from Keep or Settle ends the run with the failure
                       // string.
                       if (scratch.Keep(f, k, &failed)) return std::string("not written");
                     }
                     if (scratch.Settle(&failed)) return std::string("not written");
                     fpbuffer out = MakeImage(s);
                     // Three rows a block, so tall images take many blocks.
                     ops::stacking::CombineFrames(out, scratch.frames(), mode, 200,
                                                  12 * uint64_t(s.w) * 5 * 3);
                     return Bytes(out);
                   }});
  }
  for (int mode : {4, 7, 8}) {
    ops.push_back({"focus stacking", [mode](Size s) {
                     // The parameter block is shared live state, so it is reset to defaults before
                     // the three changes so that every run starts alike.
                     StackParams& p = LiveBlock<StackParams>();
                     p.SetDefaults();
                     p.stackLevelParams[0] = 3;
                     p.edof2Tolerance2 = 4;
                     p.edof3PoissonIterations = 4;
                     // A view without a host, used only to build the steps.
                     CImageView v;
                     const ops::stacking::StackSteps steps =
                         ops::stacking::ExtendedDofSteps(v, mode);
                     fpbuffer out = MakeImage(s), other = MakeImage(s);
                     for (int c = 0; c < 3; ++c) {
                       for (int i = 0; i < out.n; ++i)
                         other.plane[c].x[i] = out.plane[c].x[out.n - 1 - i];
                     }
                     // The steps run in order: the first frame, a further frame with index 1, and
                     // the final step with 2.
                     steps.first(out);
                     steps.further(other, 1);
                     steps.final(out, 2);
                     return Bytes(out);
                   }});
  }
  // The default space plus three others; each gets PNG at two depths, FITS, and a TIFF read.
  for (CSpaceCode code : {cspace::kDefault, cspace::kLAB | 7u, cspace::kCMYK | 15u}) {
    for (int bits : {8, 16}) {
      ops.push_back({"PNG written and read", [code, bits](Size s) {
                       return ThroughFile(
                           s, code, "t.png",
                           [&](const fpbuffer& f, const std::string& p) {
                             return WritePng(f, p, bits, 6) == nullptr;
                           },
                           [](fpbuffer& f, const std::string& p) {
                             ImageFileInfo info;
                             LoadPng(f, p, info);
                             // A read counts as failed when LoadPng leaves a message in info.
                             return info.message == nullptr;
                           });
                     }});
    }
    ops.push_back({"FITS written and read", [code](Size s) {
                     return ThroughFile(
                         s, code, "t.fits",
                         [](const fpbuffer& f, const std::string& p) {
                           return WriteFits(f, p, -32, 0) == nullptr;
                         },
                         [](fpbuffer& f, const std::string& p) {
                           ImageFileInfo info;
                           return ReadFits(f, p, info) == nullptr;
                         });
                   }});
    ops.push_back({"TIFF of separate planes read", [code](Size s) {
                     const std::filesystem::path path = work / "planes.tif";
                     // The test file is written fresh for each run, and its failure gives its own
                     // string.
                     if (!WriteTestTiff(path, s.w, s.h, 16, 3, true)) return std::string("no file");
                     fpbuffer f(1, 1, code);
                     // Reads into a 1x1 buffer in the loop's colour space; any result other than
                     // kTiffRead gives "not read".
                     return ReadTiffFloat(f, OpenedFile(path.string())) == kTiffRead ? Bytes(f)
                                                                                     : "not read";
                   }});
  }
  ops.push_back({"alignment reduction, six-tap shifts and field warp", [](Size s) {
                   const fpbuffer f = MakeImage(s);
                   matrix k, half, across, both, dx(s.w, s.h), dy(s.w, s.h), warped;
                   downsample(half, f.plane[1], DownscaleKernel(k, 2, 3, 0.0f, 0.0f), 2);
                   bitmask marks;
                   // Both shifts record into the same marks, and the vertical shift works on the
                   // horizontally shifted plane.
                   shiftx(across, f.plane[1], 1.3f, &marks);
                   shifty(both, across, -0.7f, &marks);
                   for (int q = 0; q < dx.n; ++q) {
                     // Smooth displacement fields from the flat index q, so x and y offsets vary
                     // along each row and across rows.
                     dx.x[q] = 2.5f * std::sin(0.05f * float(q));
                     dy.x[q] = -1.5f * std::cos(0.03f * float(q));
                   }
                   weighttable6 table;
                   table.lanczos3(1000);
                   bitmask fieldMarks;
                   warpfield(warped, f.plane[0], dx, dy, table, &fieldMarks);
                   std::string bits;
                   for (int q = 0; q < marks.n; ++q)
                     bits += char('0' + marks.getbit(q) + 2 * fieldMarks.getbit(q));
                   return Bytes(half) + Bytes(both) + Bytes(warped) + bits;
                 }});
  ops.push_back({"block alignment fields", [](Size s) {
                   const fpbuffer f = MakeImage(s), g = MakeImage({s.h, s.w});
                   matrix other(f.plane[2]);
                   // g has the transposed size but the same pixel count, so its plane 0 fills
                   // other element by element.
                   for (int q = 0; q < other.n; ++q) other.x[q] = g.plane[0].x[q];
                   const matrix* planes[1] = {&f.plane[0]};
                   const matrix* refs[1] = {&other};
                   // A grid of 16-pixel blocks; the prime test sizes leave partial blocks at the
                   // edges.
                   const BlockGrid grid(s.w, s.h, 16);
                   BlockFields b;
                   BlockIntegerSearch(planes, refs, 1, 2, grid, b);
                   // The activity is measured on the reference plane, smoothed into dx, and then
                   // refined by the next call.
                   BlockActivity(refs, 1, grid, b.activity);
                   smoothfield(b.dx, b.activity, 1.0f);
                   BlockRefine(planes, refs, 1, 2, grid, b);
                   return Bytes(b.dx) + Bytes(b.dy) + Bytes(b.cost) + Bytes(b.activity);
                 }});
  ops.push_back({"fast translational estimate", [](Size s) {
                   const fpbuffer f = MakeImage(s), g = MakeImage({s.h, s.w});
                   fpbuffer moved(f);
                   for (int q = 0; q < moved.plane[0].n; ++q)
                     moved.plane[0].x[q] = g.plane[0].x[q % g.plane[0].n];
                   matrixarray t;
                   alignpyramid(t, f, 0);
                   const ops::stacking::ShiftEstimate e =
                       ops::stacking::estimatefast(moved, t, 0.1f);
                   // The estimate struct is compared as raw bytes.
                   return std::string(reinterpret_cast<const char*>(&e), sizeof e);
                 }});
  ops.push_back({"half- and quarter-pixel shifts", [](Size s) {
                   fpbuffer f = MakeImage(s);
                   // The half-pixel shift runs first, then the quarter-pixel shift on its result.
                   shifthalf(f, false);
                   shiftquarter(f);
                   return Bytes(f);
                 }});
  // Three order values, one entry each, under one name.
  for (int order : {1, -3, 5}) {
    ops.push_back({"data-dependent Lanczos doubling", [order](Size s) {
                     fpbuffer f = MakeImage(s);
                     bytemaps maps;
                     ddl(f, 0, order, 2, true, true, false, false, maps, true);
                     return Bytes(f);
                   }});
  }
  ops.push_back({"Jensen edge model and Jensen-DDL", [](Size s) {
                   fpbuffer f = MakeImage(s), J;
                   bytemaps counts;
                   jensen2x(J, counts, f, 0.45f, 0.04f, 10, 5, 1, true);
                   // The Jensen model is built on its own buffer J; jddl then works on f in place.
                   jddl(f, 1, 0, 3, true, JensenModel{}, false, false);
                   return Bytes(J) + Bytes(f);
                 }});
  ops.push_back({"back-projection", [](Size s) {
                   fpbuffer f = MakeImage(s);
                   BackProjection bp;
                   bp.mode1 = 4;
                   bp.iterations1 = 2;
                   bpddl(f, 0, bp, false, 0, 3, 1, false, nullptr);
                   return Bytes(f);
                 }});
  ops.push_back({"reductions along polyphase lines", [](Size s) {
                   const fpbuffer f = MakeImage(s);
                   std::string bytes;
                   for (int ratio : {2, 4}) {
                     matrix kx, ky, out;
                     // Ratio 2 passes 4 as the first argument and ratio 4 passes 0; each axis gets
                     // a kernel for its own length.
                     BuildReductionKernel(kx, ratio == 2 ? 4 : 0, false, s.w, ratio);
                     BuildReductionKernel(ky, ratio == 2 ? 4 : 0, false, s.h, ratio);
                     bytes += Bytes(ReduceByKernels(out, f.plane[0], kx, ky));
                   }
                   return bytes;
                 }});
  for (bool twelve : {false, true}) {
    ops.push_back({"Jensen-Xin Li and the back-projected Xin Li cores", [twelve](Size s) {
                     XinLiModel xl;
                     xl.twelve = twelve;
                     BackProjection bp;
                     bp.mode1 = 4;
                     bp.iterations1 = 2;
                     // f, g and h start as the same image, so each of the three cores starts from
                     // identical input.
                     fpbuffer f = MakeImage(s), g = f, h = f;
                     jensenxinli(f, 1, 0, xl, true, JensenModel{}, false);
                     bpxl(g, 0, bp, false, 1, xl, 1, nullptr);
                     bpjxl(h, 0, JensenModel{}, bp, false, 0, xl, 1, nullptr);
                     return Bytes(f) + Bytes(g) + Bytes(h);
                   }});
  }
  ops.push_back({"modified B-spline", [](Size s) {
                   fpbuffer f = MakeImage(s);
                   mbs(f, 0, 3, false);
                   return Bytes(f);
                 }});
  ops.push_back({"repeated moving averages", [](Size s) {
                   fpbuffer f = MakeImage(s);
                   boxblur(f.plane[1], 5, 3);
                   return Bytes(f.plane[1]);
                 }});
  ops.push_back({"pseudo-inverse with Super Rez", [](Size s) {
                   fpbuffer f = MakeImage(s);
                   pseudoinverseenlarge(f, 2, 3, 5, 0, 0, 0, {6, 2, 0.2f, 20, 0.1f, 2});
                   return Bytes(f);
                 }});
  ops.push_back({"New DDL with back-projection", [](Size s) {
                   fpbuffer f = MakeImage(s);
                   newddl(f, 1, 3, 5, 3, 1, 0, 0, 1, {6, 2, 0.2f, 20, 0.1f, 2}, true);
                   return Bytes(f);
                 }});
  ops.push_back({"Windowless Xin Li with back-projection", [](Size s) {
                   fpbuffer f = MakeImage(s);
                   windowless(f, 0.2f, 1, 0.1f, 20, 6, true, 1, 1, true, true, 1, 3, 7, 0, 0,
                              {6, 2, 0.1f, 20, 0, 2});
                   return Bytes(f);
                 }});
  // One scale below 1 and one above, so each resampler is tested both shrinking and enlarging.
  for (double scale : {0.43, 2.3}) {
    ops.push_back({"lanczos3", [scale](Size s) {
                     fpbuffer f = MakeImage(s);
                     // Passes scale and its reciprocal (0.43 and about 2.33), where bicubic below
                     // passes scale twice.
                     resizelanczos(f, 3, scale, 1 / scale, 0.25, 0, false, true, true);
                     return Bytes(f);
                   }});
    ops.push_back({"bicubic", [scale](Size s) {
                     fpbuffer f = MakeImage(s);
                     resizebicubic(f, -0.5f, scale, scale, 0, 0, false, true);
                     return Bytes(f);
                   }});
    ops.push_back({"bilinear", [scale](Size s) {
                     fpbuffer f = MakeImage(s);
                     resizebilinear(f, scale, 1 / scale, 0, 0, false, true);
                     return Bytes(f);
                   }});
    ops.push_back({"separable subtracting", [scale](Size s) {
                     const fpbuffer f = MakeImage(s);
                     matrix kx, ky, out;
                     BuildLanczosKernelForScale(kx, 3, s.w, scale, 0, true);
                     BuildBicubicKernelForScale(ky, -0.5, s.h, scale, 0, true);
                     // The output is sized from the kernels' rows and prefilled with 7, so the
                     // result also depends on what the resample leaves of existing contents.
                     out.dim(kx.ny, ky.ny).fill(7.0f);
                     ResampleSeparable(out, f.plane[0], kx, ky, true);
                     return Bytes(out);
                   }});
    ops.push_back({"stair", [scale](Size s) {
                     fpbuffer f = MakeImage(s);
                     stair(f, 3, scale, scale, 0, 0, false, 1.2, -0.5f, true, true);
                     return Bytes(f);
                   }});
    ops.push_back({"triangulation", [scale](Size s) {
                     fpbuffer f = MakeImage(s);
                     triangulate(f, 0.5f, 2, scale, 1 / scale, 0.1, 0, false);
                     return Bytes(f);
                   }});
    ops.push_back({"bitmap resample", [scale](Size s) {
                     const DisplayBitmap source = Rendered(MakeImage(s));
                     matrix kx, ky;
                     BuildLanczosKernelForScale(kx, 3, s.w, scale, 0, true);
                     BuildLanczosKernelForScale(ky, 3, s.h, 1 / scale, 0, true);
                     // The output bitmap takes its size from the kernels' row counts.
                     DisplayBitmap out(kx.ny, ky.ny);
                     rgbbuffer from(const_cast<uint8_t*>(source.toprow()), s.w, s.h);
                     rgbbuffer to(out.toprow(), kx.ny, ky.ny);
                     to.resample(from, kx, ky, true, true);
                     return Bytes(out);
                   }});
    ops.push_back({"bitmap triangulation", [scale](Size s) {
                     const DisplayBitmap source = Rendered(MakeImage(s));
                     // The target size comes from ResizedLength, as for the fitted display below.
                     const int w = ResizedLength(s.w, scale), h = ResizedLength(s.h, scale);
                     DisplayBitmap out(w, h);
                     rgbbuffer from(const_cast<uint8_t*>(source.toprow()), s.w, s.h);
                     rgbbuffer to(out.toprow(), w, h);
                     to.triangulate(from, 0.0, 0.0, true);
                     return Bytes(out);
                   }});
    // Every code from kFitAreaAverage to kFitNearest inclusive, counting up by one.
    for (int code = kFitAreaAverage; code <= kFitNearest; ++code) {
      ops.push_back({"fitted display", [scale, code](Size s) {
                       return ScaledForDisplay(s, code, ResizedLength(s.w, scale),
                                               ResizedLength(s.h, scale));
                     }});
    }
  }
  ops.push_back({"bitmap tiles taken and put", [](Size s) {
                   const DisplayBitmap source = Rendered(MakeImage(s));
                   rgbbuffer from(const_cast<uint8_t*>(source.toprow()), s.w, s.h);
                   // Six pixels wider and taller than the source and taken at (-3, -3), so a
                   // 3-pixel border lies outside the bitmap on each side.
                   fpbuffer tile(s.w + 6, s.h + 6, cspace::kHSV | 7);
                   tile.gettilergb(from, -3, -3);
                   DisplayBitmap out(s.w, s.h);
                   rgbbuffer to(out.toprow(), s.w, s.h);
                   // Put back with 3-pixel margins on all four sides, covering the source's own
                   // area.
                   to.puttile(0, 0, tile, nullptr, 3, 3, 3, 3);
                   return Bytes(tile) + Bytes(out);
                 }});
  // k5 is a symmetric 5-tap kernel summing to 1. k3 is a second difference summing to 0.
  const matrix k5 = Kernel1({0.1f, 0.2f, 0.4f, 0.2f, 0.1f}), k3 = Kernel1({-1, 2, -1});
  // [=] copies the kernels into the stored lambda; they are locals of Operations, and the lambdas
  // run after it returns.
  ops.push_back({"correlatex", [=](Size s) {
                   return OnPlane(s, [&](matrix& o, const matrix& i) { correlatex(o, k5, i); });
                 }});
  ops.push_back({"correlatey", [=](Size s) {
                   return OnPlane(s, [&](matrix& o, const matrix& i) { correlatey(o, k5, i); });
                 }});
  ops.push_back({"correlatexy", [=](Size s) {
                   return OnPlane(s,
                                  [&](matrix& o, const matrix& i) { correlatexy(o, k5, k3, i); });
                 }});
  ops.push_back({"setscatterxy", [=](Size s) {
                   return OnPlane(s,
                                  [&](matrix& o, const matrix& i) { setscatterxy(o, k5, k3, i); });
                 }});
  ops.push_back({"correlate 2-D", [](Size s) {
                   matrix k(3, 3);
                   // Nine taps from 0.05 to 0.45, none symmetric to another, so a transposed or
                   // flipped kernel would give other bytes.
                   for (int j = 0; j < 9; ++j) k.x[j] = 0.05f * float(j + 1);
                   return OnPlane(s, [&](matrix& o, const matrix& i) { correlate(o, k, i); });
                 }});
  ops.push_back({"atrous", [](Size s) {
                   return OnPlane(s, [](matrix& o, const matrix& i) { atrous(o, i, 2); });
                 }});
  ops.push_back({"atrous shrinkage", [](Size s) {
                   std::string bytes;
                   for (int mode : {0, 1}) {
                     bytes += OnPlane(s, [mode](matrix& o, const matrix& i) {
                       matrix factors(3, 1);
                       // One factor per level: 6, 2 and 0.5, applied under both modes in turn.
                       factors.x[0] = 6.0f, factors.x[1] = 2.0f, factors.x[2] = 0.5f;
                       o = i;
                       matrixarray work;
                       AtrousShrink(o, factors, mode, work);
                     });
                   }
                   return bytes;
                 }});
  ops.push_back({"gaussian blur", [](Size s) {
                   return OnPlane(s, [](matrix& o, const matrix& i) {
                     o = i;
                     // gaussblurx returns the plane, so the vertical blur runs on the horizontally
                     // blurred result.
                     gaussblury(gaussblurx(o, 2.5f, 0), 1.5f, 0);
                   });
                 }});
  ops.push_back({"unsharp gaussian", [](Size s) {
                   return OnPlane(s, [](matrix& o, const matrix& i) {
                     o = i;
                     unsharp(o, UnsharpSmoother(0), 2, UnsharpResponse, 1, 0, 0, 255, nullptr);
                   });
                 }});
  ops.push_back({"correlatexadj", [=](Size s) {
                   return OnPlane(s, [&](matrix& o, const matrix& i) { correlatexadj(o, k5, i); });
                 }});
  ops.push_back({"isophote smoothing", [](Size s) {
                   return OnPlane(s, [](matrix& o, const matrix& i) {
                     o = i;
                     isophotesmooth(o, 3, 0.2f, 0, 0, 0, nullptr);
                   });
                 }});
  ops.push_back({"shock step", [](Size s) {
                   return OnPlane(s, [](matrix& o, const matrix& i) {
                     matrix field;
                     tensordirections(field, i, 1, 1.5f);
                     shockstep(o, i, field, 0.2f, 0.3f, 0.1f, 0.1f);
                   });
                 }});
  for (bool selected : {false, true}) {
    ops.push_back({"shock filter", [selected](Size s) {
                     fpbuffer f = MakeImage(s);
                     bitmask selection;
                     selection.dim(s.w, s.h);
                     // Selects every third pixel by flat index; the other entry of the loop passes
                     // no selection.
                     for (int k = 0; k < f.n; k += 3) selection.setbit(k, true);
                     shockfilter(f, 2, 1.5f, 0.1f, 0.2f, selected ? &selection : nullptr, false);
                     return Bytes(f);
                   }});
  }
  for (int mode : {1, 2}) {
    ops.push_back({"tschumperle regularization", [mode](Size s) {
                     // Mode 2 on every third pixel.
                     fpbuffer f = MakeImage(s);
                     bitmask selection;
                     selection.dim(s.w, s.h);
                     for (int k = 0; k < f.n; k += 3) selection.setbit(k, true);
                     tschumperle(f, 3, 2, 0.5f, 0.5f, 1, 1, mode, 2,
                                 mode == 2 ? &selection : nullptr);
                     return Bytes(f);
                   }});
  }
  ops.push_back({"plane triangulation", [](Size s) {
                   return OnPlane(s, [](matrix& o, const matrix& i) {
                     bitmask d;
                     ChooseTriangleDiagonals(d, i);
                     ResampleTriangulation(o, i, d, 1.7, 0.6, 0, 0.2);
                   });
                 }});
  for (CSpaceCode code :
       {cspace::kHSV | 7u, cspace::kLAB | 7u, cspace::kCMYK | 15u, cspace::kYCbCrX | 7u}) {
    ops.push_back({"colour conversion", [code](Size s) {
                     fpbuffer f = MakeImage(s, code);
                     std::string b = Bytes(f);
                     // Each start space is converted to HSL; both the starting bytes and the
                     // converted bytes are compared.
                     f.convert(cspace::kHSL | 7u);
                     return b + Bytes(f);
                   }});
    ops.push_back({"render to bitmap", [code](Size s) {
                     const fpbuffer f = MakeImage(s, code);
                     DisplayBitmap b = Rendered(f);
                     fpbuffer back(s.w, s.h, code);
                     // fromdib only runs when the bitmap has a width.
                     if (b.width()) back.fromdib(b.toprow());
                     return Bytes(b) + Bytes(back);
                   }});
  }
  for (int type : {0, 3, 10}) {
    ops.push_back({"seam energy and carving", [type](Size s) {
                     fpbuffer f = MakeImage(s);
                     matrix e;
                     // type % 6 gives 0, 3 and 4 for the three types.
                     seamenergy(f, e, type % 6);
                     // Width goes to three quarters, but never below 1: 311 becomes 233 and 1
                     // stays 1. Height goes one row taller.
                     seamcarve(f, nullptr, std::max(1, s.w * 3 / 4), s.h + 1, 1e16f, -1000.0f, type,
                               true, 0, false, 0.0f);
                     return Bytes(e) + Bytes(f);
                   }});
  }
  ops.push_back({"Xin Li classic", [](Size s) {
                   fpbuffer f = MakeImage(s);
                   xinlipasses(f, 1, 8, 0.5f, 3, 0, 1, false);
                   return Bytes(f);
                 }});
  for (bool incremental : {true, false}) {
    ops.push_back({"Xin Li twelve-coefficient", [incremental](Size s) {
                     fpbuffer f = MakeImage(s);
                     // The incremental flag is the only argument that differs between the two
                     // entries.
                     XinLiEnlarge(f, 1, 4, 0, 0, 0, 1, false, 1.5f, incremental);
                     return Bytes(f);
                   }});
  }
  return ops;
}

class ThreadCountTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    // Automatic queries are turned off for the whole suite.
    SetAutoQuery(false);
    // File rows write under the test's home folder through the namespace-level path.
    work = home;
  }
  void TearDown() override {
    // Sets the thread count back to 0 so that later tests do not inherit the last count set here.
    SetParallelThreads(0);
    ZepTest::TearDown();
  }
};

// One test per operation of the list, so that the runner spreads them over its jobs.
class ThreadCountOperationTest : public ThreadCountTest,
                                 public testing::WithParamInterface<size_t> {};

// The test's name: the operation's, in the characters a test name may hold, and its place.
std::string OperationTestName(const testing::TestParamInfo<size_t>& info) {
  // Non-alphanumeric characters become '_', and the index is appended so that repeated names stay
  // distinct; "bicubic" at index 7 becomes "bicubic_7".
  std::string name = Operations()[info.param].name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name + "_" + std::to_string(info.param);
}
}  // namespace

TEST_P(ThreadCountOperationTest, GivesTheSameBytesWithAnyThreadCount) {
  const Operation op = Operations()[GetParam()];
  for (const Size s : kSizes) {
    // Operations with their own picture run only at the first size, 1x1.
    if (op.ownPicture && (s.w != kSizes[0].w || s.h != kSizes[0].h)) continue;
    SetParallelThreads(1);
    // Progress is restarted before each run, so every thread count starts from the same progress
    // state.
    StartProgress(100);
    // The single-thread result is the reference for the other counts.
    const std::string one = op.run(s);
    // 2, 3 and 8 threads; 3 divides none of the prime sizes, and 8 exceeds the single row's
    // height.
    for (int threads : {2, 3, 8}) {
      SetParallelThreads(threads);
      StartProgress(100);
      EXPECT_TRUE(op.run(s) == one)
          << op.name << " on " << s.w << "x" << s.h << " with " << threads << " threads";
    }
  }
}

// Range excludes its end, so the indices run from 0 to the list's size minus 1; Operations is
// called here when the tests are registered.
INSTANTIATE_TEST_SUITE_P(EveryParallelOperation, ThreadCountOperationTest,
                         testing::Range<size_t>(0, Operations().size()), OperationTestName);

// The resize commands through the dispatcher: the float image and the bitmap, the ticks
// counted by the scripted Ui, and a cancel at the first tick that keeps the image.
TEST_F(ThreadCountTest, ResizeCommandsTickAlikeAndKeepTheImageOnCancel) {
  for (bool hasFloat : {true, false}) {
    for (CommandId id : {cmd::BoxNearestNeighbor, cmd::Bilinear, cmd::Bicubic, cmd::Lanczos,
                         cmd::StairInterpolation, cmd::Triangulation}) {
      // Stair interpolation is left out without a float image.
      if (id == cmd::StairInterpolation && !hasFloat) continue;
      SCOPED_TRACE(testing::Message()
                   << "command " << CommandIdName(int(id)) << " float " << hasFloat);
      // The live block is set before each command, so the defaults reset by the fixture do not
      // carry over; 1.9 widens and 0.55 shortens.
      LiveBlock<ResizeParams>().precedence = 6;
      LiveBlock<ResizeParams>().horizontalScaleFactor = 1.9;
      LiveBlock<ResizeParams>().verticalScaleFactor = 0.55;
      FakeHost host;
      auto make = [&](CImageView& v) {
        v.currentLayer() = MakeImage({211, 131});
        v.currentBitmap() = Rendered(v.currentLayer());
        // clear(true) drops the float layer and leaves the rendered bitmap alone.
        if (!hasFloat) v.currentLayer().clear(true);
      };
      std::string result[2];
      size_t drawn[2] = {};
      int ticks[2] = {};
      for (int k = 0; k < 2; ++k) {
        // The first pass uses 1 thread and the second 8, each on a fresh view built the same way.
        SetParallelThreads(k == 0 ? 1 : 8);
        CImageView v(&host);
        make(v);
        // Cleared before each dispatch, so the count read afterwards is this run's alone.
        ui.progressDrawn.clear();
        v.Dispatch(id);
        // The layer's bytes count only when the image has a float layer.
        result[k] = Bytes(v.currentBitmap()) + (hasFloat ? Bytes(v.currentLayer()) : "");
        drawn[k] = ui.progressDrawn.size();
        ticks[k] = Progress().count;
      }
      // At least one tick must occur, otherwise the equality checks would prove nothing about
      // ticking.
      EXPECT_NE(ticks[0], 0);
      EXPECT_EQ(ticks[1], ticks[0]);
      EXPECT_EQ(drawn[1], drawn[0]);
      EXPECT_TRUE(result[1] == result[0]);

      SetParallelThreads(8);
      CImageView v(&host);
      make(v);
      // Before includes the layer's bytes even without a float, so a layer created by the
      // cancelled command also shows.
      const std::string before = Bytes(v.currentBitmap()) + Bytes(v.currentLayer());
      // Cancels at the first poll, then switches the cancel back off so that later commands run.
      platform.CancelAtPoll(1);
      v.Dispatch(id);
      platform.CancelAtPoll(0);
      EXPECT_TRUE(Bytes(v.currentBitmap()) + Bytes(v.currentLayer()) == before);
      // The cancel must neither add nor drop the float layer.
      EXPECT_EQ(v.HasFloat(), hasFloat);
    }
  }
}
