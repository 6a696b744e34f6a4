#pragma once
// The enlargement commands of the Resize menu: one table-driven flow for every method that
// enlarges by passes of 2 or by an integer factor and reaches the target size by a final
// Lanczos-3 adjustment, on the float image or, strip by strip, on the display bitmap.
#include <span>

#include "image/fpbuffer.h"
#include "params/commandid.h"

class CImageView;
class rgbbuffer;
// The settings the flow passes by reference (params/blocks/resize.h): code that reads them
// includes that header, and the rest does not rebuild when the block gains a member.
struct ResizeParams;
struct PostProcessParams;

// How a command chooses its factor from its pass setting (0: automatic, from the target).
enum class FactorRule {
  Doubling,    // n doublings, F = 2^n; automatic: the fewest that reach the target
  OddInteger,  // F = m; automatic: 1 for a scale up to 1, else the smallest odd m >= scale
  Integer,     // F = m; automatic: 2 for a scale up to 2, else the smallest m >= scale
  Pyramid,     // no setting; F = the smallest integer >= the larger scale (at least 1)
};

// The offsets of the final adjustment.
enum class OffsetRule {
  Given,      // dx, dy
  HalfShift,  // dx - rx/2, dy - ry/2 after a doubling (the doubled grid starts at a sample)
  HalfOnly,   // -rx/2, -ry/2 after a doubling; the stored offsets are not used
};

// One run's factor and adjustment.
struct EnlargePlan {
  bool automatic = false;  // the setting was 0: the size dialog decides
  int passes = 0;          // doublings (Doubling rule)
  int factor = 1;          // F, the core's growth in both directions
  bool adjust = false;     // the Lanczos-3 adjustment follows the core
  double rx = 1, ry = 1, ox = 0, oy = 0;
};

// The plan for a source of w x h, the target tw x th with scales sx, sy and offsets dx, dy
// (only read in the automatic case) and the pass setting. The half-pixel part of the
// offsets applies only when a doubling ran.
EnlargePlan PlanEnlargement(FactorRule factor, OffsetRule offsets, int setting, int w, int h,
                            int tw, int th, double sx, double sy, double dx, double dy);

// What a core needs of one run: the plan, the parameters, the centring flag, and the
// loaded presharpening kernel table (null: the core reads it when needed).
struct EnlargeRun {
  const EnlargePlan& plan;
  const ResizeParams& p;
  bool centre;
  const matrix* kernels = nullptr;
  bool tile = false;  // a strip's tile: no scratch files, and the plan's factor
  // The bitmap path's one tile of the whole picture: scratch files as on the float path.
  bool whole = false;
  // A strip's tile: its first row in the picture, and the picture's rows.
  int tileFirst = 0, pictureRows = 0;
  // The strip's own rows of the picture (those the tile's margins surround).
  int stripFirst = 0, stripRows = 0;
  // The strips reach the exact target size themselves: each tile returns the target's rows
  // of its strip alone (ResizedLength of its first and end rows by the vertical scale),
  // and no adjustment follows.
  bool exactStrips = false;
};

// The strip form of a method: the margin in source rows and the colour space of the tiles
// (0: the layer's). A method whose result depends on the whole picture (a back-projection's
// gain and stopping rule, the windowless fit's conjugate gradients) has no margin that hides
// its seams: without one it runs as a single tile of the whole picture.
// Rows [first, first + count) of the planes of an enlargement; every row when count is 0.
struct RowWindow {
  int first = 0, count = 0;
};
// The plane cut down to the window's rows, the planes freed so far given back to the
// system; left whole when the window is of every row or does not lie inside the plane.
void KeepRows(matrix& plane, RowWindow keep);
// The rows of a strip tile's enlargement by `factor` that its strip keeps, the margins'
// dropped; every row for the float image and a tile of the whole picture.
RowWindow StripRows(const EnlargeRun& run, int factor);

struct StripRule {
  int (*margin)(const ResizeParams& p, const EnlargePlan& plan) = nullptr;
  CSpaceCode tileCode = 0;
};

// One pass of an enlargement as the strips see it: the rows it reads beyond each row it
// makes, counted on the grid it reads, which is `scale` times as fine as the source's.
struct PassReach {
  double rows;
  double scale = 1;
};
// The source rows that a chain of passes reads beyond a row of its source: each pass reads
// the results of the ones before it, so their reaches add up, each on its own grid. Every
// strip margin is the reach of its core's chain.
int ChainReach(std::span<const PassReach> chain);

// One enlargement command: a row of the table the flow runs from.
struct EnlargeCommand {
  CommandId id;
  FactorRule factor;
  OffsetRule offsets;
  // The pass setting; null: none (always automatic).
  int (*setting)(const ResizeParams& p) = nullptr;
  bool centres = false;        // takes the centring flag as its turn flag
  bool monitor = false;        // the process timer may sleep the monitor
  bool tileFirst = false;      // the tile page precedes the pages, else follows
  bool scratchAdjust = false;  // the float adjustment always uses the scratch disk
  // The core on a float image (whole layer or one tile); a cancel throws Cancelled.
  void (*core)(fpbuffer& image, const EnlargeRun& run);
  // The core's progress ticks on a w x h source (a tile's size on the strip path).
  double (*ticks)(int w, int h, const EnlargeRun& run);
  StripRule strips = {};  // none: the core reaches over the whole picture, no strips
  // Pyramid Simulation reaches the exact size on the float path itself, and on the strip
  // path too when it enlarges in both directions.
  bool exactOnFloat = false;
  // Presharpens with the kernel file's table: the strip path reads it once for all strips.
  bool presharpens = false;
  // An offset rule that depends on the settings (null: offsets above).
  OffsetRule (*offsetsFor)(const ResizeParams& p) = nullptr;
  // Whether the core's own working memory for a w x h source fits (null: the sizes alone
  // decide); checked before anything is released.
  bool (*fits)(int w, int h, const EnlargeRun& run) = nullptr;
};

// The rows of the commands built so far.
std::span<const EnlargeCommand> EnlargeCommands();
const EnlargeCommand* FindEnlargeCommand(int id);

// The strip loop: source enlarged by the row's core into the destination, which is already
// F times the source in both directions, strip height rows (at most the source's) at a
// time. Each tile takes the row's margin of neighbouring rows above and below, cut at the
// picture's edges, where the core meets the edge as it does on the whole image; the
// margins' enlarged rows are dropped, and nothing is written past the destination. A row
// without margin has the whole source as its one tile. The tiles are in the colour space
// code. A cancel or failure throws with the strips so far written.
void RunStrips(rgbbuffer& destination, const rgbbuffer& source, const EnlargeCommand& command,
               const EnlargeRun& run, CSpaceCode code, int stripHeight);
// The strip loop with the adjustment by the kernel matrices kx and ky (Lanczos-3) after
// it, into the target of kx's by ky's rows: each strip's enlargement is adjusted on floats,
// as the float path adjusts the whole enlargement, while the strips come, holding only
// the rows the next output rows read; the bytes are made once, at the end. Rounded to
// bytes before the adjustment, the strips' pictures differed from the float path's by 1
// level on a fifth of the samples and by up to 15 beside colours outside the gamut.
void RunStripsAdjusted(rgbbuffer& target, const rgbbuffer& source, const EnlargeCommand& command,
                       const EnlargeRun& run, CSpaceCode code, int stripHeight, const matrix& kx,
                       const matrix& ky);
// The ticks of the whole strip loop.
double StripTicks(int w, int h, const EnlargeCommand& command, const EnlargeRun& run,
                  int stripHeight);
// The rows of the tallest tile the strip loop makes of a source h rows high.
int TallestTile(int h, const EnlargeCommand& command, const EnlargeRun& run, int stripHeight);
// The strip height the strip loop uses on a source of w x h for the user's Tile Height: at
// least that, taller where the margins or the threads ask for it and the memory allows.
int StripHeight(int w, int h, const EnlargeCommand& command, const EnlargeRun& run, int tileHeight);

// The margin of a Jensen window L: 3 per 2 of window, the odd table 3, 6, 9, 12, 15 and
// 3 ceil(L/2) for even lengths.
int JensenMargin(int L);

inline constexpr const char* kOddFactorMessage = "The MBS scale factor must be odd";

// Integer-factor enlargements (ops/resize). Every channel waits in "temp10.mat",
// "temp20.mat", ... while one is worked on (none is left behind); the mask is resampled by
// the factor with shift 0. A shortcut (1 YCbCr, 2 YCbCr2) converts for the work and back,
// and only the luminance is refined. A factor, order or kernel type outside the lists, and
// a singular prefilter model ("Singular Matrix"), throw before anything changes; a later
// failure or cancel throws with the image emptied.
// pseudoinverseenlarge: each channel by a with the pseudo-inverse of the reduction, then
// "Super Rez" with the given fields.
// A window of rows other than all keeps only those rows of each enlarged channel (a strip's
// tile drops its margins' rows as soon as each channel is done); it is ignored on an image
// with a mask, which would no longer fit the planes.
fpbuffer& pseudoinverseenlarge(fpbuffer& fb, int a, int reductionType, int baseType, int shortcut,
                               float radius, float amount, const PostProcessParams& superRes,
                               RowWindow keep = {});
// Every channel reduced by a with DownscaleKernel; a size that a does not divide shows
// "The dimensions of the test image must be exactly divisible by the scale factor" and
// changes nothing.
fpbuffer& reducetest(fpbuffer& fb, int a, int reductionType, float radius, float amount);
// New DDL by 2^k: NewDdlChannel on every channel, or with neither back-projection nor
// presharpening (and for the chrominance of a shortcut) DdlEnlarge with one shared list
// of direction maps.
fpbuffer& newddl(fpbuffer& fb, int k, int reductionMethod, int baseMethod, int order, int shortcut,
                 float radius, float amount, int backProjections, const PostProcessParams& params,
                 bool presharpen, RowWindow keep = {});
