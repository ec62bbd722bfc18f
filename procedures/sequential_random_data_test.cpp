#include "procedures/sequential_random_data.h"

#include <gtest/gtest.h>

#include "run/progress_reporting.h"
#include "run/run_context.h"
#include "testing/memory_test_fixture.h"

namespace quillotron {
namespace {

using fakecl::Api;
using fakecl::ArgValue;
using fakecl::ArgValues;
using fakecl::FakeTestResources;
using fakecl::Launch;
using fakecl::machine;
using fakecl::ScriptedRecord;

class SequentialRandomData : public fakecl::MemoryTestFixture {};

// Fills of all chunks go out back to back before one wait; each check is
// waited for and read back, with the finish counts, before the next check
// reuses the results buffer.
TEST_F(SequentialRandomData, FillsAllChunksThenChecksThemOneByOne) {
  FakeTestResources fake({4096, 1000}, 256);
  cl_mem c0 = fake.Chunk(0);
  cl_mem c1 = fake.Chunk(1);
  cl_mem results = fake.Results();
  EXPECT_EQ(RunRandomFillTest(run, 0xDEADBEEF, fake.resources, hostResults), 0);

  struct Expected {
    const char* kernel;
    std::vector<ArgValue> args;
    int finishesBefore;
    int readsBefore;
  };
  const cl_uint seed = 0xDEADBEEF;
  const Expected expected[] = {
      {"RandomFill", {c0, 1024u, seed, 0u, results}, 0, 0},
      {"RandomFill", {c1, 250u, seed, 0u, results}, 0, 0},
      {"RandomFillCheck", {c0, 1024u, seed, 0u, 0u, results}, 1, 0},
      {"RandomFillCheck", {c1, 250u, seed, 0u, 0u, results}, 3, 2},
      {"RandomFill", {c0, 1024u, seed, 1u, results}, 5, 4},
      {"RandomFill", {c1, 250u, seed, 1u, results}, 5, 4},
      {"RandomFillCheck", {c0, 1024u, seed, 1u, 0u, results}, 6, 4},
      {"RandomFillCheck", {c1, 250u, seed, 1u, 0u, results}, 8, 6},
  };
  const std::vector<Launch>& launches = machine().Launches();
  ASSERT_EQ(launches.size(), std::size(expected));
  for (size_t i = 0; i < launches.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(launches[i].kernel, expected[i].kernel);
    EXPECT_EQ(ArgValues(launches[i]), expected[i].args);
    EXPECT_EQ(launches[i].finishesBefore, expected[i].finishesBefore);
    EXPECT_EQ(launches[i].readsBefore, expected[i].readsBefore);
  }
  ASSERT_EQ(run.receiver.Count(), 1u);
  const ProgressMessage line = run.receiver.Records()[0];
  EXPECT_EQ(line.level, 2);
  EXPECT_FALSE(line.toScreen);
  EXPECT_TRUE(line.text.starts_with("Test time:  ")) << line.text;
  EXPECT_TRUE(line.text.ends_with(" ms")) << line.text;
}

// The mismatch seen in iteration 0 waits for iteration 1 to fill and check
// every chunk again; the report names the lowest address of both.
TEST_F(SequentialRandomData, ReportsTheLowestAddressOverChunksAndIterationsAfterBoth) {
  FakeTestResources fake({4 * fakecl::kMiB, 4 * fakecl::kMiB});
  machine().ScriptRecord({"RandomFillCheck", fake.Chunk(1), 1, 17, 0x12A4C0, 0x55, 0x57, 0, 1, 0x2});
  machine().ScriptRecord({"RandomFillCheck", fake.Chunk(0), 2, 3, 0x12A4C0, 0x11, 0x10, 0, 1, 0x1});
  machine().ScriptRecord({"RandomFillCheck", fake.Chunk(0), 1, 31, 0x300000, 0x01, 0x00, 0, 2, 0x1});
  machine().ScriptRecord({"RandomFillCheck", fake.Chunk(1), 2, 0, 0x200000, 0x01, 0x00, 0, 3, 0x1});
  EXPECT_EQ(RunRandomFillTest(run, 1, fake.resources, hostResults), -1);
  EXPECT_EQ(machine().Launches().size(), 8u);
  EXPECT_EQ(run.receiver.Records(),
            (std::vector<ProgressMessage>{
                {true, true, 3, OutcomeNone, "Error at: 0012A4C0h (at 1 MiB)   expected:01010101b  found:01010111b"},
                {true, false, 3, OutcomeNone,
                 "Chunk 1 of 2: 4 addresses, 7 bad words at 0x0052A4C0 in all tested memory; word expected 0x00000055, "
                 "found 0x00000057 (XOR 0x00000002); failing bits: 0 (6), 1 (1); re-read: stored"}}));
  // Each new lowest byte is read back from its chunk (one byte) before
  // iteration 1 fills the chunks again; a tie is no new lowest byte.
  std::vector<size_t> rereads;
  size_t lastReread = 0;
  for (size_t i = 0; i < machine().Reads().size(); ++i) {
    if (machine().Reads()[i].size != 1) continue;
    rereads.push_back(machine().Reads()[i].offset);
    lastReread = i;
  }
  EXPECT_EQ(rereads, (std::vector<size_t>{0x300000, 0x12A4C0}));
  EXPECT_LT(lastReread, static_cast<size_t>(machine().Launches()[4].readsBefore));
  EXPECT_EQ(run.Finish(), (ProgressMessage{false, false, 1, OutcomeFailed, "All tests OK."}));
}

TEST_F(SequentialRandomData, WithoutChunksWaitsOncePerIterationAndPasses) {
  FakeTestResources fake({});
  EXPECT_EQ(RunRandomFillTest(run, 5, fake.resources, hostResults), 0);
  EXPECT_TRUE(machine().Launches().empty());
  EXPECT_EQ(machine().CallCount(Api::Finish), 2);
  ASSERT_EQ(run.receiver.Count(), 1u);
  EXPECT_TRUE(run.receiver.Texts()[0].starts_with("Test time:  "));
}

TEST_F(SequentialRandomData, AReadFailureEndsTheTestBeforeAnEarlierMismatchIsReported) {
  FakeTestResources fake({4096, 4096});
  machine().ScriptRecord({"RandomFillCheck", fake.Chunk(0), 1, 0, 0x40, 0x01, 0x00, 0});
  machine().AddFault({{Api::EnqueueReadBuffer, std::nullopt, std::nullopt, fakecl::Phase::Any, 2}});
  EXPECT_EQ(RunRandomFillTest(run, 5, fake.resources, hostResults), 5060);
  EXPECT_EQ(run.receiver.Texts(), std::vector<std::string>{"Error 5060: Error: Could not enque read command!"});
}

// A fault of an earlier pass, without keep-going, decided the run.
TEST_F(SequentialRandomData, AMismatchAfterTheRunFailedPostsNothingButStillFails) {
  FakeTestResources fake({4096});
  machine().ScriptRecord({"RandomFillCheck", nullptr, 0, 5, 0x80, 0x01, 0x00, 0});
  ReportFailure(run, "Error at: 00000010h (at 0 MiB)   expected:00000000b  found:00000001b", {});
  run.receiver.Clear();
  EXPECT_EQ(RunRandomFillTest(run, 5, fake.resources, hostResults), -1);
  EXPECT_EQ(run.receiver.Count(), 0u);
}

}  // namespace
}  // namespace quillotron
