#include "support/zep_test.h"

#include "app/imageview.h"
#include "ops/operations.h"
#include "params/settings.h"

void ZepTest::SetUp() {
  PlatformTest::SetUp();
  if (HasFatalFailure()) return;
  // Every test starts from the defaults, with no key held and every command bound.
  LiveSettings().SetDefaults();
  Flags() = CommandFlags();
  RegisterOperations();
}

void ZepTest::TearDown() {
  Flags() = CommandFlags();
  PlatformTest::TearDown();
}
