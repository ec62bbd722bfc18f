#include "procedures/stress_blocks.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "testing/memory_test_fixture.h"

namespace quillotron {
namespace {

using fakecl::ArgValue;
using fakecl::ArgValues;
using fakecl::LaunchesOf;
using fakecl::machine;

class StressBlocks : public fakecl::MemoryTestFixture {};

struct SplitCase {
  const char* what;
  DeviceFacts device;
  cl_uint rounds;
  std::vector<std::pair<cl_uint, cl_uint>> launches;  // first round, rounds

  friend void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.what; }
};

class StressRounds : public fakecl::MemoryTestFixture, public ::testing::WithParamInterface<SplitCase> {};

// The rounds of a pass go out in launches of as many as the device's layout
// allows, each naming its first round, every chunk's in turn; the final
// check expects the data the last round left: the complement after an odd
// count of rounds.
TEST_P(StressRounds, GoOutInLaunchesAndTheCheckExpectsWhatTheLastOneLeft) {
  const SplitCase& c = GetParam();
  fakecl::FakeTestResources fake({8192, 4100}, 256, c.device);
  const cl_mem results = fake.Results();
  EXPECT_EQ(RunStressBlocksTest(run, 0xABCD, c.rounds, fake.resources, hostResults), 0);
  std::vector<std::string> order;
  for (const auto& launch : machine().Launches()) order.push_back(launch.kernel);
  std::vector<std::string> expectedOrder = {"RandomFill", "RandomFill"};
  expectedOrder.insert(expectedOrder.end(), 2 * c.launches.size(), "StressBlocksAndCheck");
  expectedOrder.insert(expectedOrder.end(), {"RandomFillCheck", "RandomFillCheck"});
  EXPECT_EQ(order, expectedOrder);

  EXPECT_EQ(ArgValues(LaunchesOf("RandomFill")[1]), (std::vector<ArgValue>{fake.Chunk(1), 1025u, 0xABCDu, 0u, results}));
  const auto stress = LaunchesOf("StressBlocksAndCheck");
  ASSERT_EQ(stress.size(), 2 * c.launches.size());
  for (size_t i = 0; i < stress.size(); ++i) {
    const cl_mem chunk = i < c.launches.size() ? fake.Chunk(0) : fake.Chunk(1);
    const cl_uint words = i < c.launches.size() ? 2048u : 1025u;
    const auto [first, rounds] = c.launches[i % c.launches.size()];
    EXPECT_EQ(ArgValues(stress[i]), (std::vector<ArgValue>{chunk, words, 0xABCDu, first, rounds, results})) << i;
  }
  EXPECT_EQ(ArgValues(LaunchesOf("RandomFillCheck")[1]),
            (std::vector<ArgValue>{fake.Chunk(1), 1025u, 0xABCDu, c.rounds & 1u, 0u, results}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StressRounds,
    ::testing::Values(SplitCase{"processor, 10 rounds", {.cpu = true, .computeUnits = 2}, 10, {{0, 4}, {4, 4}, {8, 2}}},
                      SplitCase{"processor, 3 rounds", {.cpu = true, .computeUnits = 2}, 3, {{0, 3}}},
                      SplitCase{"GPU, 3 rounds", {.cpu = false, .computeUnits = 4}, 3, {{0, 1}, {1, 1}, {2, 1}}}));

// What a stress round found and what the final check found make one report,
// at the lowest address of either, with every bad word counted.
TEST_F(StressBlocks, ReportsTheLowestOfTheRoundsAndTheFinalCheck) {
  fakecl::FakeTestResources fake({8192, 8192}, 256, {.cpu = false, .computeUnits = 4});
  machine().ScriptRecord({"StressBlocksAndCheck", fake.Chunk(1), 2, 0, 0x40, 0x0F, 0x0E, 0, 1, 0x1});
  machine().ScriptRecord({"RandomFillCheck", fake.Chunk(0), 1, 0, 0x80, 0xF0, 0x70, 0, 2, 0x80});
  EXPECT_EQ(RunStressBlocksTest(run, 1, 2, fake.resources, hostResults), -1);
  EXPECT_EQ(machine().Launches().size(), 8u);
  EXPECT_EQ(
      run.receiver.Texts(),
      (std::vector<std::string>{"Error at: 00000040h (at 0 MiB)   expected:00001111b  found:00001110b",
                                "Chunk 1 of 2: 2 addresses, 3 bad words at 0x00002040 in all tested memory; word "
                                "expected 0x0000000F, found 0x0000000E (XOR 0x00000001); failing bits: 0 (1), 7 (2)"}));
}

}  // namespace
}  // namespace quillotron
