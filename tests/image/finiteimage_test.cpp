// The counts of non-finite samples that a command hands to the command road.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "image/colorspace.h"
#include "image/finiteimage.h"
#include "image/fpbuffer.h"

namespace {
fpbuffer WithOneNaN() {
  fpbuffer f(4, 3, cspace::kDefault);
  f.plane[2].x[5] = std::numeric_limits<float>::quiet_NaN();
  return f;
}
}  // namespace

TEST(NonFiniteReport, AReportForTheImageStandsInForTheCountElseTheImageIsCounted) {
  fpbuffer f = WithOneNaN(), other = WithOneNaN();
  {
    const NonFiniteReport report;
    EXPECT_EQ(report.written(f), 1);  // nothing reported: counted
    ReportNonFinite(f, -1);           // not counted by the command: nothing reported
    EXPECT_EQ(report.written(f), 1);
    // The NaN was there before: the command reports what it wrote.
    ReportNonFinite(f, 0);
    EXPECT_EQ(report.written(f), 0);
    EXPECT_EQ(report.written(other), 1);  // another image is counted
    {
      // A nested command's report is its own; the outer one keeps its report.
      const NonFiniteReport inner;
      EXPECT_EQ(inner.written(f), 1);
      ReportNonFinite(f, 7);
      EXPECT_EQ(inner.written(f), 7);
    }
    EXPECT_EQ(report.written(f), 0);
    // Planes swapped in after the report: the report no longer describes them.
    fpbuffer replacement = WithOneNaN();
    f.swapwith(replacement);
    EXPECT_EQ(report.written(f), 1);
  }
  // No road open: a report goes nowhere and nothing fails.
  ReportNonFinite(f, 0);
  const NonFiniteReport later;
  EXPECT_EQ(later.written(f), 1);
}
