#pragma once

#include <gtest/gtest.h>

#include "testing/fake_opencl.h"

namespace fakecl {

// Starts every test from a fresh scripted machine: one platform with one GPU
// of the default properties, no faults, no objects.
class FakeOpenClTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine().Reset();
    machine().platforms = {PlatformSpec{}};
  }

  static void ExpectNothingAlive() {
    EXPECT_EQ(machine().LiveObjects(), std::vector<std::string>{});
    EXPECT_EQ(machine().DoubleReleases(), 0);
  }
};

}  // namespace fakecl
