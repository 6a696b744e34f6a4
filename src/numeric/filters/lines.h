#pragma once
// The inner loop of the filters and resamplers: weighted sums of float lines, in double,
// with AVX2 and AVX-512 paths chosen at run time.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Where the sums of WeightedLines go: a double line, or a float line set or added to. With
// rounded, the double line receives each sum rounded to float (as a float line would hold
// it), for lines that further sums read.
struct Sink {
  double* sums = nullptr;
  float* out = nullptr;
  bool add = false;
  bool rounded = false;
};

// sink[x] = the sum over k of weight[k] * line[k][x], for x in [0, n), in double, the terms
// added in the order of the list. A list whose weights read the same both ways, bit for
// bit, adds each mirrored pair of lines first (line[k][x] + line[count-1-k][x], in double)
// and multiplies the pair once, the pairs from the outside in and the centre last. Every
// form (AVX-512, AVX2 and FMA, plain) gives the same bits.
void WeightedLines(const float* const* line, const double* weight, size_t count, int n,
                   const Sink& sink);
// The same over lines already widened to double (holding float values): a line read by many
// sums is converted once.
void WeightedLines(const double* const* line, const double* weight, size_t count, int n,
                   const Sink& sink);

// out[i] = in[i] for i in [0, n): a float line widened once for the many sums that read it.
void WidenLine(const float* in, double* out, int64_t n);

// The forms of WeightedLines: Best is the fastest the processor has.
enum class LinesForm { Best, Portable, Avx2, Avx512 };
// Makes WeightedLines use `form` from now on, so that tests can compare the forms; false,
// and nothing changed, when the processor lacks it.
bool UseLinesForm(LinesForm form);

// A list of lines and their weights for WeightedLines.
struct Lines {
  std::vector<const float*> line;
  std::vector<double> weight;
  void clear() {
    line.clear();
    weight.clear();
  }
  void push(const float* l, double w) {
    line.push_back(l);
    weight.push_back(w);
  }
  void apply(int n, Sink sink) const {
    WeightedLines(line.data(), weight.data(), line.size(), n, sink);
  }
};

// For each output row, the input rows and weights that feed it, in the order they are added.
using RowSources = std::vector<std::vector<std::pair<int, float>>>;

// Output row y (width floats) = the weighted sum of the input rows listed for y, or that
// sum added to it; the rows run in parallel blocks.
void SumSourceRows(const RowSources& sources, const float* const* in, float* const* out, int width,
                   bool add);
