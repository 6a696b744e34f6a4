#include "support/zep_test.h"

#include "app/imageview.h"
#include "ops/operations.h"
#include "params/recordoptions.h"

void ZepTest::SetUp() {
  PlatformTest::SetUp();
  if (HasFatalFailure()) return;
  // Every test starts from the defaults, with no key held and every command bound.
  SetLiveDefaults();
  Flags() = CommandFlags();
  RegisterOperations();
}

void ZepTest::TearDown() {
  Flags() = CommandFlags();
  PlatformTest::TearDown();
}

void SetAutoQuery(bool on) { LiveOptions().autoQuery = on ? 1 : 0; }
void SetConditional(bool on) { LiveOptions().conditional = on ? 1 : 0; }
