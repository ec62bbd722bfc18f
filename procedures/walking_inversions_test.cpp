#include "procedures/walking_inversions.h"

#include <gtest/gtest.h>

#include "testing/memory_test_fixture.h"

namespace quillotron {
namespace {

using fakecl::ArgValue;
using fakecl::ArgValues;
using fakecl::LaunchesOf;

class WalkingInversions : public fakecl::MemoryTestFixture {};

// The last pass of the backwards series, where a swapped or dropped argument
// would be invisible in the offsets of a forward series.
TEST_F(WalkingInversions, PassesStrideOffsetAndDirectionUntouched) {
  fakecl::FakeTestResources fake({8192});
  cl_mem chunk = fake.Chunk(0);
  EXPECT_EQ(RunStridingBitsTest(run, 11, 0, 1, fake.resources, hostResults), 0);
  const auto fills = LaunchesOf("StridingBits");
  const auto checks = LaunchesOf("StridingBitsCheck");
  ASSERT_EQ(fills.size(), 2u);
  ASSERT_EQ(checks.size(), 2u);
  for (cl_uint iteration : {0u, 1u}) {
    EXPECT_EQ(ArgValues(fills[iteration]), (std::vector<ArgValue>{chunk, 2048u, 11u, 0u, iteration, 1u, fake.Results()}));
    EXPECT_EQ(ArgValues(checks[iteration]),
              (std::vector<ArgValue>{chunk, 2048u, 11u, 0u, iteration, 1u, fake.Results()}));
  }
}

TEST_F(WalkingInversions, ReportsAMismatchOfTheCheck) {
  fakecl::FakeTestResources fake({8192});
  fakecl::machine().ScriptRecord({"StridingBitsCheck", nullptr, 2, 31, 0x1FFC, 0xFF, 0xFB, 0, 1, 0x4});
  EXPECT_EQ(RunStridingBitsTest(run, 13, 4, 0, fake.resources, hostResults), -1);
  EXPECT_EQ(run.receiver.Texts(),
            (std::vector<std::string>{
                "Error at: 00001FFCh (at 0 MiB)   expected:11111111b  found:11111011b",
                "Chunk 0 of 1: 1 address, 1 bad word at 0x00001FFC in all tested memory; word expected 0x000000FF, "
                "found 0x000000FB (XOR 0x00000004); failing bits: 2 (1); re-read: stored"}));
}

}  // namespace
}  // namespace quillotron
