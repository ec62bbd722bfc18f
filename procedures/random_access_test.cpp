#include "procedures/random_access.h"

#include <gtest/gtest.h>

#include "testing/memory_test_fixture.h"

namespace quillotron {
namespace {

using fakecl::ArgValue;
using fakecl::ArgValues;
using fakecl::kGiB;
using fakecl::LaunchesOf;
using fakecl::machine;

constexpr std::uint32_t kWordsPerGiB = 1u << 28;

TEST(AccessCounts, ShareTheAccessesInProportionToTheChunkLengths) {
  struct {
    const char* what;
    std::vector<std::uint32_t> words;
    std::vector<std::uint32_t> counts;
  } const cases[] = {
      {"one chunk", {1000}, {2100152}},
      {"two equal chunks", {4096, 4096}, {1050076, 1050076}},
      {"1 GiB, 1 GiB, 512 MiB", {kWordsPerGiB, kWordsPerGiB, kWordsPerGiB / 2}, {840060, 840060, 420030}},
      {"sixteen chunks of 1 GiB", std::vector<std::uint32_t>(16, kWordsPerGiB), std::vector<std::uint32_t>(16, 131259)},
      {"chunks without words", {0, 0}, {0, 0}},
      {"no chunks", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(AccessCounts(c.words), c.counts) << c.what;
}

// The busiest work-item's loop steps, five per access, bound what the reach
// check asks a driver to get through.
TEST(AccessLoopSteps, BoundTheBusiestWorkItemsLoops) {
  struct {
    const char* what;
    std::uint32_t accesses;
    std::uint32_t words;
    std::uint32_t workItems;
    std::uint64_t steps;
  } const cases[] = {
      {"a quarter of the accesses, 32 work-items", 525038, 1u << 21, 32, 5 * 16408},
      {"evenly shared", 6400, 1u << 20, 64, 5 * 100},
      {"more work-items than words: only the word owners access", 100, 10, 64, 5 * 10},
      {"no accesses", 0, 1u << 20, 64, 0},
      {"no work-items reported", 7, 100, 0, 5 * 7},
  };
  for (const auto& c : cases) EXPECT_EQ(AccessLoopSteps(c.accesses, c.words, c.workItems), c.steps) << c.what;
}

// A processor keeps its short launch; any other device gets four groups of
// 64 per compute unit, at least 1024 work-items, never more groups than
// result records, and smaller groups where the kernel allows only those.
TEST(RandomAccessShape, FillsAGpuAndKeepsTheProcessorsLaunch) {
  struct {
    const char* what;
    bool cpu;
    std::uint32_t computeUnits;
    std::uint32_t kernelLimit;
    std::uint32_t global;
    std::uint32_t local;
  } const cases[] = {
      {"PoCL", true, 2, 4096, 64, 2},
      {"processor with a small kernel limit", true, 8, 48, 48, 2},
      {"processor allowing one work-item", true, 8, 1, 1, 1},
      {"A100", false, 108, 1024, 108 * 4 * 64, 64},
      {"MI300X", false, 304, 256, 304 * 4 * 64, 64},
      {"small GPU: at least 1024 work-items", false, 2, 256, 1024, 64},
      {"GPU whose kernel allows 48", false, 108, 48, 108 * 4 * 48, 48},
      {"no compute units reported", false, 0, 1024, 1024, 64},
      {"more compute units than result records", false, 2000, 1024, 4096 * 64, 64},
      {"kernel limit not reported", false, 4, 0, 1024, 1},
  };
  for (const auto& c : cases) {
    const AccessShape shape = RandomAccessShape(c.cpu, c.computeUnits, c.kernelLimit);
    EXPECT_EQ(shape.globalSize, c.global) << c.what;
    EXPECT_EQ(shape.localSize, c.local) << c.what;
  }
}

class RandomAccess : public fakecl::MemoryTestFixture {};

TEST_F(RandomAccess, RunsWriteThenRandomAccessThenCheckPerIteration) {
  fakecl::FakeTestResources fake({kGiB, kGiB, kGiB / 2}, 256);
  cl_mem c0 = fake.Chunk(0);
  cl_mem c2 = fake.Chunk(2);
  cl_mem results = fake.Results();
  EXPECT_EQ(RunRandomAccessTest(run, 99, fake.resources, hostResults), 0);
  std::vector<std::string> order;
  for (const auto& launch : machine().Launches()) order.push_back(launch.kernel);
  std::vector<std::string> iteration = {"RandomFill",           "RandomFill",           "RandomFill",
                                        "RandomAccessAndCheck", "RandomAccessAndCheck", "RandomAccessAndCheck",
                                        "RandomFillCheck",      "RandomFillCheck",      "RandomFillCheck"};
  std::vector<std::string> both = iteration;
  both.insert(both.end(), iteration.begin(), iteration.end());
  EXPECT_EQ(order, both);

  const auto accesses = LaunchesOf("RandomAccessAndCheck");
  EXPECT_EQ(ArgValues(accesses[0]), (std::vector<ArgValue>{c0, kWordsPerGiB, 840060u, 99u, 0u, results}));
  EXPECT_EQ(ArgValues(accesses[5]), (std::vector<ArgValue>{c2, kWordsPerGiB / 2, 420030u, 99u, 1u, results}));
  EXPECT_EQ(ArgValues(LaunchesOf("RandomFill")[4]), (std::vector<ArgValue>{fake.Chunk(1), kWordsPerGiB, 99u, 1u, results}));
  EXPECT_EQ(ArgValues(LaunchesOf("RandomFillCheck")[2]),
            (std::vector<ArgValue>{c2, kWordsPerGiB / 2, 99u, 0u, 1u, results}));
}

TEST_F(RandomAccess, AMismatchOfTheRandomAccessesEndsTheTestAtOnce) {
  fakecl::FakeTestResources fake({4096, 4096});
  machine().ScriptRecord({"RandomAccessAndCheck", fake.Chunk(0), 1, 31, 0x700, 0x0F, 0x0E, 0, 1, 0x1});
  EXPECT_EQ(RunRandomAccessTest(run, 1, fake.resources, hostResults), -1);
  EXPECT_EQ(LaunchesOf("RandomAccessAndCheck").size(), 1u);
  EXPECT_EQ(machine().Launches().size(), 3u);
  EXPECT_EQ(run.receiver.Texts(),
            (std::vector<std::string>{"Error at: 00000700h (at 0 MiB)   expected:00001111b  found:00001110b",
                                      "Chunk 0 of 2: 1 address, 1 bad word at 0x00000700 in all tested memory; word "
                                      "expected 0x0000000F, found 0x0000000E (XOR 0x00000001); failing bits: 0 (1)"}));
}

// Iteration 0's final check has no report of its own; the first random
// access chunk of iteration 1 ends the test with it.
TEST_F(RandomAccess, AMismatchOfIterationZerosCheckEndsTheTestAfterTheNextRandomAccessChunk) {
  fakecl::FakeTestResources fake({4096, 4096});
  machine().ScriptRecord({"RandomFillCheck", fake.Chunk(1), 1, 2, 0x900, 0x01, 0x03, 0, 1, 0x2});
  EXPECT_EQ(RunRandomAccessTest(run, 1, fake.resources, hostResults), -1);
  std::vector<std::string> order;
  for (const auto& launch : machine().Launches()) order.push_back(launch.kernel);
  EXPECT_EQ(order, (std::vector<std::string>{"RandomFill", "RandomFill", "RandomAccessAndCheck",
                                             "RandomAccessAndCheck", "RandomFillCheck", "RandomFillCheck",
                                             "RandomFill", "RandomFill", "RandomAccessAndCheck"}));
  EXPECT_EQ(run.receiver.Texts(),
            (std::vector<std::string>{"Error at: 00000900h (at 0 MiB)   expected:00000001b  found:00000011b",
                                      "Chunk 1 of 2: 1 address, 1 bad word at 0x00001900 in all tested memory; word "
                                      "expected 0x00000001, found 0x00000003 (XOR 0x00000002); failing bits: 1 (1)"}));
}

}  // namespace
}  // namespace quillotron
