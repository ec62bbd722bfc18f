#include "procedures/block_copy.h"

#include <gtest/gtest.h>

#include "run/run_context.h"
#include "testing/memory_test_fixture.h"

namespace quillotron {
namespace {

using fakecl::ArgValue;
using fakecl::ArgValues;
using fakecl::LaunchesOf;
using fakecl::machine;

struct ShapeCase {
  const char* what;
  std::uint32_t threadLimit, groupSize, groupCount, minDistance, maxDistance;
  CopyBlocksShape expected;
};

TEST(ShapeCopyBlocks, RoundsTheLaunchToWholeGroupsAndTheDistancesToItsSize) {
  const ShapeCase cases[] = {
      {"block copy pass 2", 1024, 31, 27, 15728640, 15728640, {837, 15728904, 15728904}},
      {"sparse inversions pass 3", 1024, 32, 32, 912, 14597, {1024, 1024, 14 * 1024}},
      {"overlapping random data pass 3", 1024, 30, 29, 248, 7962, {870, 870, 9 * 870}},
      {"overlapping random data, T = 256", 256, 30, 29, 32768, 1048576, {240, 32880, 1048560}},
      {"block copy pass 2, T = 256", 256, 31, 27, 15728640, 15728640, {248, 15728656, 15728656}},
      {"32 x 32 below T", 2048, 32, 32, 262144, 262144, {1024, 262144, 262144}},
      {"minimum one above a multiple", 1024, 32, 32, 2049, 4096, {1024, 3072, 4096}},
      {"maximum below the rounded minimum", 1024, 32, 32, 5000, 3000, {1024, 5120, 5120}},
      {"zero minimum distance", 1024, 32, 32, 0, 0, {1024, 0, 0}},
      {"thread limit below one group", 16, 32, 32, 262144, 262144, {0, 0, 0}},
      {"no groups", 1024, 32, 0, 262144, 262144, {0, 0, 0}},
      {"no group size", 1024, 0, 32, 262144, 262144, {0, 0, 0}},
      {"product beyond 32 bits", 1024, 65536, 65536, 100, 100, {0, 0, 0}},
  };
  for (const ShapeCase& c : cases) {
    CopyBlocksShape shape = ShapeCopyBlocks(c.threadLimit, c.groupSize, c.groupCount, c.minDistance, c.maxDistance);
    EXPECT_EQ(shape.globalSize, c.expected.globalSize) << c.what;
    EXPECT_EQ(shape.minDistance, c.expected.minDistance) << c.what;
    EXPECT_EQ(shape.maxDistance, c.expected.maxDistance) << c.what;
  }
}

class BlockCopy : public fakecl::MemoryTestFixture {};

TEST_F(BlockCopy, LaunchesWithTheRoundedDistancesAndTheCallersGroups) {
  fakecl::FakeTestResources fake({4096, 64});
  cl_mem c0 = fake.Chunk(0);
  EXPECT_EQ(RunCopyBlocksTest(run, 10485760, 31, 27, 15728640, 15728640, 0, 77, fake.resources, hostResults), 0);
  const auto fills = LaunchesOf("CopyBlocks");
  const auto checks = LaunchesOf("CopyBlocksCheck");
  ASSERT_EQ(fills.size(), 4u);
  ASSERT_EQ(checks.size(), 4u);
  EXPECT_EQ(ArgValues(fills[2]), (std::vector<ArgValue>{c0, 1024u, 10485760u, 15728904u, 15728904u, 77u, 0u, 1u,
                                                        fake.Results()}));
  EXPECT_EQ(ArgValues(checks[1]), (std::vector<ArgValue>{fake.Chunk(1), 16u, 10485760u, 15728904u, 15728904u, 77u,
                                                         0u, 0u, fake.Results()}));
  for (const auto& launch : machine().Launches()) {
    EXPECT_EQ(launch.globalSize, 837u);
    EXPECT_EQ(launch.localSize, 31u);
  }
  // One record per group of 31, and the finish counts.
  for (const auto& read : machine().Reads()) {
    EXPECT_EQ(read.size, read.offset == kFinishCountsOffset ? sizeof(FinishCounts) : 27u * sizeof(MismatchRecord));
  }
}

TEST_F(BlockCopy, KernelsThatCannotRunOneGroupAreAnErrorWithoutALaunch) {
  fakecl::FakeTestResources fake({4096}, 16);
  const size_t callsBefore = machine().Calls().size();
  EXPECT_EQ(RunCopyBlocksTest(run, 262144, 32, 32, 262144, 262144, 0, 1, fake.resources, hostResults), 5299);
  EXPECT_EQ(machine().Calls().size(), callsBefore);
  EXPECT_EQ(run.receiver.Records(),
            (std::vector<ProgressMessage>{
                {true, true, 3, OutcomeNone, "Error 5299: Error: work-group size too small for copyBlocks kernels!"}}));
}

// The flag of record 0 is read after every chunk's check, whether or not the
// record reports a mismatch; it is reported once and the test runs on.
TEST_F(BlockCopy, AParameterErrorIsReportedOnceAndTheTestGoesOn) {
  struct {
    const char* what;
    int chunk;
    int occurrence;
    int record;
    bool reported;
  } const cases[] = {
      {"first chunk, iteration 0, every launch after", 0, 0, 0, true},
      {"last chunk of iteration 1 only", 1, 2, 0, true},
      {"a record other than 0", 0, 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    machine().Reset();
    machine().platforms = {fakecl::PlatformSpec{}};
    testkit::RecordedRunContext scope(run.options);
    scope.currentLevel = 2;
    fakecl::FakeTestResources fake({4096, 4096});
    machine().ScriptRecord({"CopyBlocksCheck", fake.Chunk(c.chunk), c.occurrence, c.record, 0, 0, 0, 1});
    EXPECT_EQ(RunCopyBlocksTest(scope, 3981, 30, 29, 248, 7962, 0, 4242, fake.resources, hostResults), 0);
    EXPECT_EQ(machine().Launches().size(), 8u);
    std::vector<std::string> texts = scope.receiver.Texts();
    ASSERT_EQ(texts.size(), c.reported ? 2u : 1u);
    if (c.reported) {
      EXPECT_EQ(texts[0], "Error 5298: Error in kernel parameters, seed:4242");
    }
    EXPECT_TRUE(texts.back().starts_with("Test time:  "));
    EXPECT_EQ(scope.Finish().outcome, c.reported ? OutcomeError : OutcomeOk);
  }
}

}  // namespace
}  // namespace quillotron
