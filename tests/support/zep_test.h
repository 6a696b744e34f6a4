#pragma once
// The base fixture of tests that touch the seam: a scripted Ui, a fake platform, an empty
// program directory of the test's own, the default settings, no command flags, and every
// command built so far bound to its handler.
#include "support/platform_test.h"

class ZepTest : public PlatformTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The live record's Auto Query and Conditional flags, for the tests that otherwise use only
// their own blocks (LiveBlock) and so need not include the whole record, which a row of
// any block rebuilds.
void SetAutoQuery(bool on);
void SetConditional(bool on);
