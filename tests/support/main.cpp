/*
 * Applies the process policy, then initialises Google Mock and runs every registered test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/process.h"

int main(int argc, char** argv) {
  // Called before any test runs, so each one runs under the policy.
  ApplyProcessPolicy();
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
