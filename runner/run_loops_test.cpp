// The run's options through the whole sequence: the plan, loops, a chosen
// seed, keeping on past faults, and a time limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "procedures/iteration_pause.h"
#include "run/run_context.h"
#include "run/run_options.h"
#include "runner/test_sequence.h"
#include "testing/memory_test_fixture.h"
#include "testing/recording_run_events.h"

namespace quillotron {
namespace {

using fakecl::ArgValues;
using fakecl::Launch;
using fakecl::machine;

RunOptions Options(std::uint32_t loops, std::chrono::milliseconds duration = {},
                   std::optional<std::uint32_t> seed = std::nullopt, bool keepGoing = false) {
  RunOptions options;
  options.loops = loops;
  options.duration = duration;
  options.seed = seed;
  options.keepGoing = keepGoing;
  return options;
}

class RunLoops : public fakecl::MemoryTestFixture {
 protected:
  void TearDown() override {
    SetRunOptions({});
    MemoryTestFixture::TearDown();
  }

  std::vector<std::string> Texts() const { return run.receiver.Texts(); }

  int Count(const std::string& prefix) const {
    const std::vector<std::string> texts = Texts();
    return static_cast<int>(
        std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(prefix); }));
  }

  // Every launch's kernel and arguments, to compare two runs.
  static std::vector<std::string> LaunchTrace() {
    std::vector<std::string> trace;
    for (const Launch& launch : machine().Launches()) {
      std::string line = launch.kernel;
      for (const fakecl::ArgValue& value : ArgValues(launch)) {
        if (const cl_uint* number = std::get_if<cl_uint>(&value)) line.append(1, ' ').append(std::to_string(*number));
      }
      trace.push_back(line);
    }
    return trace;
  }

  testkit::RecordingRunEvents events{run};
};

TEST_F(RunLoops, EachLoopRunsThePlanUnderItsOwnLineAndSeed) {
  fakecl::FakeTestResources fake({4096});
  SetRunOptions(Options(2));
  EXPECT_EQ(RunTestSequence(run, fake.resources), 0);
  const std::vector<ProgressMessage> records = run.receiver.Records();
  EXPECT_EQ(records[0], (ProgressMessage{true, false, 1, OutcomeNone, "Loop 1 of 2"}));
  EXPECT_TRUE(records[1].text.starts_with("Seed: ") && records[1].level == 2) << records[1].text;
  const auto second = std::find_if(records.begin(), records.end(),
                                   [](const ProgressMessage& m) { return m.text == "Loop 2 of 2"; });
  ASSERT_NE(second, records.end());
  EXPECT_EQ(second->level, 1);
  EXPECT_EQ((second + 1)->text, "Seed: " + std::to_string(events.loopSeeds.at(1)));
  EXPECT_EQ(Count("[test "), 102);
  EXPECT_EQ(Count("Test time:  "), 102);
  EXPECT_EQ(Count("End execution"), 1);
  EXPECT_EQ(events.seeds, std::vector<std::uint32_t>{events.loopSeeds.at(0)});
  EXPECT_EQ(std::count(events.sequence.begin(), events.sequence.end(), "loop 1/2"), 1);
  EXPECT_EQ(std::count(events.sequence.begin(), events.sequence.end(), "loop 2/2"), 1);
  EXPECT_EQ(events.passEnds.size(), 102u);
}

// The quick plan's one pass fills every chunk with the data of one seed and
// then with its complement (iterations 0 and 1), and checks each fill.
TEST_F(RunLoops, TheQuickPlanFillsAndChecksEveryChunkWithDataAndItsComplementThenWithItsOwnAddress) {
  fakecl::FakeTestResources fake({4096, 8192});
  RunOptions options = Options(2, {}, 777);
  options.plan = PlanChoice::Quick;
  SetRunOptions(options);
  EXPECT_EQ(RunTestSequence(run, fake.resources), 0);
  EXPECT_EQ(Count("[test "), 4);
  EXPECT_EQ(Count("[test 1/2 pass 1/1] Random data, sequential"), 2);
  EXPECT_EQ(Count("[test 2/2 pass 1/1] Own address, all tested memory"), 2);
  ASSERT_EQ(events.passStarts.size(), 4u);
  EXPECT_EQ(events.passStarts[0].tests, 2);
  EXPECT_EQ(events.passStarts[0].passes, 1);
  EXPECT_EQ(events.passStarts[0].name, "Random data, sequential");
  EXPECT_EQ(events.passStarts[1].name, "Own address, all tested memory");
  // RandomFill(chunk, words, seed, iteration) and RandomFillCheck(chunk,
  // words, seed, iteration, mode), as "kernel words seed iteration".
  std::vector<std::string> firstLoop;
  for (const std::string& line : LaunchTrace()) {
    if (line.find(" 777 ") != std::string::npos) firstLoop.push_back(line.substr(0, line.rfind(" 777 ") + 6));
  }
  EXPECT_EQ(firstLoop, (std::vector<std::string>{"RandomFill 1024 777 0", "RandomFill 2048 777 0",
                                                 "RandomFillCheck 1024 777 0", "RandomFillCheck 2048 777 0",
                                                 "RandomFill 1024 777 1", "RandomFill 2048 777 1",
                                                 "RandomFillCheck 1024 777 1", "RandomFillCheck 2048 777 1"}));
  // OwnAddressFill and OwnAddressCheck(chunk, words, base low, base high,
  // iteration): the second chunk's words hold offsets past the first's 4096
  // bytes. Each loop writes and checks the same.
  std::vector<std::string> ownAddress;
  for (const std::string& line : LaunchTrace()) {
    if (line.starts_with("OwnAddress")) ownAddress.push_back(line);
  }
  const std::vector<std::string> ownAddressLoop = {
      "OwnAddressFill 1024 0 0 0",  "OwnAddressFill 2048 4096 0 0",  "OwnAddressCheck 1024 0 0 0",
      "OwnAddressCheck 2048 4096 0 0", "OwnAddressFill 1024 0 0 1",  "OwnAddressFill 2048 4096 0 1",
      "OwnAddressCheck 1024 0 0 1", "OwnAddressCheck 2048 4096 0 1"};
  std::vector<std::string> twoLoops = ownAddressLoop;
  twoLoops.insert(twoLoops.end(), ownAddressLoop.begin(), ownAddressLoop.end());
  EXPECT_EQ(ownAddress, twoLoops);
  EXPECT_EQ(run.Finish().outcome, OutcomeOk);
}

// Every plan numbers its tests within itself, and each pass's header and
// event agree with the plan's table.
TEST_F(RunLoops, EachPlanNumbersItsTestsAndPassesWithinItself) {
  fakecl::FakeTestResources fake({4096});
  RunOptions options = Options(1);
  options.plan = PlanChoice::Extended;
  SetRunOptions(options);
  ASSERT_EQ(RunTestSequence(run, fake.resources), 0);
  const TestPlan& plan = PlanOf(PlanChoice::Extended);
  const int tests = static_cast<int>(plan.tests.size());
  ASSERT_EQ(static_cast<int>(events.passStarts.size()), PlanPasses(plan));
  EXPECT_EQ(Count("[test "), PlanPasses(plan));
  size_t index = 0;
  for (int t = 1; t <= tests; ++t) {
    const PlanTest& test = plan.tests[static_cast<size_t>(t - 1)];
    for (int k = 1; k <= test.passes; ++k, ++index) {
      const PassStart& start = events.passStarts[index];
      EXPECT_EQ(std::tie(start.test, start.tests, start.pass, start.passes), std::tie(t, tests, k, test.passes));
      const std::string header = "[test " + std::to_string(t) + "/" + std::to_string(tests) + " pass " +
                                 std::to_string(k) + "/" + std::to_string(test.passes) + "]" + std::string(test.name);
      EXPECT_EQ(Count(header), 1) << header;
    }
  }
}

// The extended plan ends with its idle spells: each after the pass's start
// and before its burst's end, each after the previous burst's reading of the
// card, and each pass lasts at least its gap.
TEST_F(RunLoops, TheExtendedPlanIdlesBetweenTheBurstsOfItsLastTest) {
  fakecl::FakeTestResources fake({4096});
  RunOptions options = Options(1);
  options.plan = PlanChoice::Extended;
  SetRunOptions(options);
  run.options.idleGap = std::chrono::milliseconds{100};
  run.readHealth = [](bool) { return CardHealth{.memoryClockMHz = 1593}; };
  run.health = HealthOutcome{};
  ASSERT_EQ(RunTestSequence(run, fake.resources), 0);

  const TestPlan& plan = PlanOf(PlanChoice::Extended);
  const int last = static_cast<int>(plan.tests.size());
  ASSERT_EQ(PlanIdleSpells(plan), 4);
  ASSERT_EQ(events.idleSpells.size(), 4u);
  std::vector<std::string> expected;
  for (int k = 1; k <= 4; ++k) {
    const std::string pass = "pass " + std::to_string(last) + "." + std::to_string(k);
    expected.insert(expected.end(), {pass, "idle", "ended", "health pass"});
  }
  const std::vector<std::string> tail(events.sequence.end() - 16, events.sequence.end());
  EXPECT_EQ(tail, expected);
  EXPECT_EQ(*(events.sequence.end() - 17), "health pass");
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(events.idleSpells[k].memoryClockAfterMHz, 1593u);
    EXPECT_GE(events.passEnds[events.passEnds.size() - 4 + k].milliseconds, 100u);
  }
  EXPECT_EQ(Count("Idle "), 4);
}

// The other plans never idle.
TEST(PlanIdleSpells, OnlyTheExtendedPlanHasThem) {
  EXPECT_EQ(PlanIdleSpells(PlanOf(PlanChoice::Quick)), 0);
  EXPECT_EQ(PlanIdleSpells(PlanOf(PlanChoice::Standard)), 0);
  EXPECT_EQ(PlanIdleSpells(PlanOf(PlanChoice::Extended)), kIdleGapSpells);
}

TEST_F(RunLoops, AChosenSeedStartsTheRunAndLaterLoopsDeriveTheirsFromIt) {
  fakecl::FakeTestResources fake({4096});
  SetRunOptions(Options(2, {}, 12345));
  ASSERT_EQ(RunTestSequence(run, fake.resources), 0);
  ASSERT_EQ(events.loopSeeds.size(), 2u);
  EXPECT_EQ(events.loopSeeds[0], 12345u);
  EXPECT_NE(events.loopSeeds[1], 12345u);
  // Not the seed of a later pass of the first loop, whose data would repeat.
  EXPECT_NE(events.loopSeeds[1], NextSeed(12345u));
  EXPECT_EQ(Texts()[1], "Seed: 12345");
  const std::vector<std::string> first = LaunchTrace();

  machine().Reset();
  machine().platforms = {fakecl::PlatformSpec{}};
  testkit::RecordedRunContext again(run.options);
  testkit::RecordingRunEvents replay{again};
  fakecl::FakeTestResources same({4096});
  ASSERT_EQ(RunTestSequence(again, same.resources), 0);
  EXPECT_EQ(replay.loopSeeds, events.loopSeeds);
  EXPECT_EQ(LaunchTrace(), first);
}

TEST_F(RunLoops, KeepingGoingReportsEveryFailingPassAndCountsThem) {
  fakecl::FakeTestResources fake({4096});
  // Test 1 pass 2 (the chunk's third check) and test 3 pass 1.
  machine().ScriptRecord({"RandomFillCheck", nullptr, 3, 0, 0x10, 0xAA, 0xAB, 0, 1, 0x1});
  machine().ScriptRecord({"StridingBitsCheck", nullptr, 1, 0, 0x20, 0x01, 0x00, 0, 1, 0x1});
  SetRunOptions(Options(1, {}, std::nullopt, true));
  EXPECT_EQ(RunTestSequence(run, fake.resources), -1);
  EXPECT_EQ(Count("[test "), 51);
  EXPECT_EQ(Count("Error at: "), 2);
  EXPECT_EQ(Count("Chunk 0 of 1: 1 address, 1 bad word at "), 2);
  EXPECT_EQ(events.faults.size(), 2u);
  EXPECT_EQ(events.passEnds.size(), 51u);
  const std::vector<ProgressMessage> records = run.receiver.Records();
  // Each report is one level below its pass header; the next header is back
  // at the pass level.
  const auto report = std::find_if(records.begin(), records.end(),
                                   [](const ProgressMessage& m) { return m.text.starts_with("Error at: "); });
  ASSERT_NE(report, records.end());
  EXPECT_EQ(report->level, 3);
  EXPECT_EQ((report + 2)->level, 2);
  EXPECT_EQ(records[records.size() - 3], (ProgressMessage{true, false, 1, OutcomeNone, "Failing passes: 2"}));
  EXPECT_EQ(records[records.size() - 2].text, "End execution");
  EXPECT_EQ(run.Finish().outcome, OutcomeFailed);
}

// The error is told even after failures, and ends the run; the card still
// failed.
TEST_F(RunLoops, KeepingGoingStillEndsAtAnErrorWhichIsToldAfterTheFailures) {
  fakecl::FakeTestResources fake({4096});
  machine().AddFault({{fakecl::Api::EnqueueNDRangeKernel, std::nullopt, std::nullopt, fakecl::Phase::Any, 1,
                       "CopyBlocks"}});
  machine().ScriptRecord({"RandomFillCheck", nullptr, 0, 0, 0x10, 0xAA, 0xAB, 0, 1, 0x1});
  SetRunOptions(Options(1, {}, std::nullopt, true));
  EXPECT_EQ(RunTestSequence(run, fake.resources), 5240);
  EXPECT_EQ(Count("Error at: "), 4);
  EXPECT_EQ(Count("Error 5240: Error starting copyBlocks kernel!"), 1);
  EXPECT_EQ(Count("Failing passes: 4"), 1);
  ASSERT_EQ(events.errors.size(), 1u);
  EXPECT_EQ(events.errors[0].first, 5240);
  EXPECT_EQ(run.Finish().outcome, OutcomeFailed);
}

TEST_F(RunLoops, WithoutKeepingGoingTheFirstFailingPassEndsEveryLoop) {
  fakecl::FakeTestResources fake({4096});
  machine().ScriptRecord({"RandomFillCheck", nullptr, 1, 0, 0x10, 0xAA, 0xAB, 0, 1, 0x1});
  SetRunOptions(Options(3));
  EXPECT_EQ(RunTestSequence(run, fake.resources), -1);
  EXPECT_EQ(Count("Loop "), 1);
  EXPECT_EQ(Count("[test "), 1);
  EXPECT_EQ(Count("Failing passes"), 0);
}

// Error 5298 lets the run go on, and a fault found after it is told as any
// fault: its lines at the level a fault's lines have, its event, and a run
// that failed. With keep-going, the log's count of failing passes is the
// count of fault events, which the JSON's failingPasses counts too; and the
// error, flagged again in every block copy pass, is told once.
struct FaultAfterParameterError {
  const char* name;
  bool keepGoing;
  int flaggedOccurrence;  // of CopyBlocksCheck; 0 for every one
  std::vector<fakecl::ScriptedRecord> mismatches;
  int headers;  // the passes that started
  size_t faults;

  friend void PrintTo(const FaultAfterParameterError& c, std::ostream* out) { *out << c.name; }
};

fakecl::ScriptedRecord Mismatch(const char* kernel, int occurrence) {
  return {.kernel = kernel, .chunk = nullptr, .occurrence = occurrence, .record = 1, .address = 0x40,
          .expected = 0x01, .found = 0x03, .parameterError = 0, .badWords = 1, .badBits = 0x2};
}

class ParameterErrorThenFault : public RunLoops, public ::testing::WithParamInterface<FaultAfterParameterError> {};

TEST_P(ParameterErrorThenFault, TheFaultIsToldAsAnyFault) {
  const FaultAfterParameterError& c = GetParam();
  fakecl::FakeTestResources fake({4096});
  machine().ScriptRecord({.kernel = "CopyBlocksCheck", .chunk = nullptr, .occurrence = c.flaggedOccurrence,
                          .record = 0, .address = 0, .expected = 0, .found = 0, .parameterError = 1, .badWords = 0,
                          .badBits = 0});
  for (const fakecl::ScriptedRecord& record : c.mismatches) machine().ScriptRecord(record);
  SetRunOptions(Options(1, {}, std::nullopt, c.keepGoing));

  EXPECT_EQ(RunTestSequence(run, fake.resources), -1);
  EXPECT_EQ(Count("[test "), c.headers);
  EXPECT_EQ(Count("Error 5298: Error in kernel parameters, seed:"), 1);
  ASSERT_EQ(events.errors.size(), 1u);
  EXPECT_EQ(events.errors[0].first, 5298);
  EXPECT_EQ(events.faults.size(), c.faults);
  EXPECT_EQ(Count("Error at: 00000040h (at 0 MiB)   expected:00000001b  found:00000011b"), static_cast<int>(c.faults));
  EXPECT_EQ(Count("Chunk 0 of 1: 1 address, 1 bad word at 0x00000040 in all tested memory; word expected 0x00000001, "
                  "found 0x00000003 (XOR 0x00000002); failing bits: 1 (1)"),
            static_cast<int>(c.faults));
  for (const ProgressMessage& m : run.receiver.Records()) {
    if (m.text.starts_with("Error at: ") || m.text.starts_with("Chunk ")) {
      EXPECT_EQ(m.level, 3) << m.text;
    }
  }
  EXPECT_EQ(Count("Failing passes: " + std::to_string(c.faults)), c.keepGoing ? 1 : 0);
  EXPECT_EQ(run.Finish().outcome, OutcomeFailed);
}

// One chunk: each block copy pass launches CopyBlocksCheck twice, so tests
// 2, 5 and 6 launch its occurrences 1 to 4, 5 to 12 and 13 to 20.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterErrorThenFault,
    ::testing::Values(
        FaultAfterParameterError{"InThePassTheErrorInterrupted", false, 1, {Mismatch("CopyBlocksCheck", 2)}, 5, 1},
        FaultAfterParameterError{"InALaterTest", false, 1, {Mismatch("StridingBitsCheck", 1)}, 7, 1},
        FaultAfterParameterError{"KeepingGoingWithTheErrorFlaggedInEveryBlockCopyPass",
                                 true,
                                 0,
                                 {Mismatch("CopyBlocksCheck", 3), Mismatch("StridingBitsCheck", 1),
                                  Mismatch("CopyBlocksCheck", 13)},
                                 51,
                                 3}),
    [](const ::testing::TestParamInfo<FaultAfterParameterError>& info) { return info.param.name; });

// The time limit is checked at the start of each pass: with passes longer
// than the limit, at most the first one runs, and the run ends well.
TEST_F(RunLoops, ATimeLimitEndsTheRunAtTheStartOfAPassWithTheOutcomeOfWhatRan) {
  fakecl::FakeTestResources fake({4096});
  SetRunOptions(Options(0, std::chrono::milliseconds{50}));
  run.options.iterationPause = std::chrono::milliseconds{100};
  EXPECT_EQ(RunTestSequence(run, fake.resources), 0);
  EXPECT_LE(Count("[test "), 1);
  EXPECT_EQ(Count("Loop 1"), 1);
  EXPECT_EQ(Count("Loop 2"), 0);
  const std::vector<std::string> texts = Texts();
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[texts.size() - 3], "Time limit reached.");
  EXPECT_EQ(run.Finish().outcome, OutcomeOk);
}

}  // namespace
}  // namespace quillotron
