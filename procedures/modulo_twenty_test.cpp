#include "procedures/modulo_twenty.h"

#include <gtest/gtest.h>

#include "procedures/mismatch_frame.h"
#include "testing/memory_test_fixture.h"

namespace quillotron {
namespace {

using fakecl::ArgValue;
using fakecl::ArgValues;
using fakecl::LaunchesOf;

class ModuloTwenty : public fakecl::MemoryTestFixture {};

// The last offset, where a dropped or swapped argument would not hide
// behind a zero.
TEST_F(ModuloTwenty, PassesSeedOffsetAndTheSwapToBothKernels) {
  fakecl::FakeTestResources fake({8192});
  cl_mem chunk = fake.Chunk(0);
  EXPECT_EQ(RunModuloTwentyTest(run, kModuloTwentyPasses - 1, 0xC0FFEEu, fake.resources, hostResults), 0);
  const auto fills = LaunchesOf("ModuloTwentyFill");
  const auto checks = LaunchesOf("ModuloTwentyCheck");
  ASSERT_EQ(fills.size(), 2u);
  ASSERT_EQ(checks.size(), 2u);
  for (cl_uint iteration : {0u, 1u}) {
    const std::vector<ArgValue> expected{chunk, 2048u, 0xC0FFEEu, 19u, iteration, fake.Results()};
    EXPECT_EQ(ArgValues(fills[iteration]), expected);
    EXPECT_EQ(ArgValues(checks[iteration]), expected);
  }
}

TEST_F(ModuloTwenty, ReportsAMismatchOfTheSwappedCheck) {
  fakecl::FakeTestResources fake({8192});
  fakecl::machine().ScriptRecord({"ModuloTwentyCheck", nullptr, 2, 5, 0x0050, 0xA5, 0xA4, 0, 1, 0x1});
  EXPECT_EQ(RunModuloTwentyTest(run, 0, 1, fake.resources, hostResults), kMismatchFound);
  EXPECT_EQ(run.receiver.Texts(),
            (std::vector<std::string>{
                "Error at: 00000050h (at 0 MiB)   expected:10100101b  found:10100100b",
                "Chunk 0 of 1: 1 address, 1 bad word at 0x00000050 in all tested memory; word expected 0x000000A5, "
                "found 0x000000A4 (XOR 0x00000001); failing bits: 0 (1); re-read: stored"}));
}

}  // namespace
}  // namespace quillotron
