// The idle-gap test on the scripted driver: the spell comes before any
// launch of its burst, its line and event tell the memory clock only where a
// source reads it, and a stop or the run's deadline ends the spell early.
// The machine is shared: times are checked against the gap and against
// bounds far above what the spell should take, never against a tight one.

#include "procedures/idle_gaps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run/card_health.h"
#include "run/run_context.h"
#include "testing/memory_test_fixture.h"
#include "testing/recording_run_events.h"

namespace quillotron {
namespace {

using fakecl::FakeTestResources;
using fakecl::machine;
using Clock = std::chrono::steady_clock;

// Far above a spell cut short by a stop or a deadline, far below the gap
// it cuts.
constexpr auto kLongGap = std::chrono::seconds{120};
constexpr auto kPromptly = std::chrono::seconds{30};

class IdleGaps : public fakecl::MemoryTestFixture {
 protected:
  // Reads the card as a source does, each reading the next clock of
  // `clocks` (none: a source that does not read the clock), and keeps how
  // many launches the burst had made by each reading.
  void ReadClocks(std::vector<std::optional<std::uint32_t>> clocks) {
    clocks_ = std::move(clocks);
    run.readHealth = [this](bool full) {
      fulls.push_back(full);
      launchesAtReading.push_back(machine().Launches().size());
      CardHealth reading;
      reading.memoryClockMHz = clocks_[std::min(launchesAtReading.size(), clocks_.size()) - 1];
      return reading;
    };
  }

  std::vector<bool> fulls;
  std::vector<std::size_t> launchesAtReading;
  testkit::RecordingRunEvents events{run};

 private:
  std::vector<std::optional<std::uint32_t>> clocks_;
};

struct ClockCase {
  const char* name;
  bool source;
  std::vector<std::optional<std::uint32_t>> clocks;
  // What the log's line says after "Idle N.N s".
  std::string lineEnd;
};

class IdleGapClocks : public IdleGaps, public ::testing::WithParamInterface<ClockCase> {};

// The spell lasts at least the gap and comes before the burst's first fill,
// which the clock reading after it precedes too; its event and line come
// before the burst's test time.
TEST_P(IdleGapClocks, TellTheClockBeforeAndAfterTheSpellWhereASourceReadsIt) {
  const ClockCase& c = GetParam();
  if (c.source) ReadClocks(c.clocks);
  run.options.idleGap = std::chrono::milliseconds{300};
  FakeTestResources fake({4096, 4096});
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(RunIdleGapTest(run, 5, fake.resources, hostResults), 0);
  EXPECT_GE(Clock::now() - start, run.options.idleGap);

  const std::vector<fakecl::Launch>& launches = machine().Launches();
  ASSERT_EQ(launches.size(), 8u);
  EXPECT_EQ(launches[0].kernel, "RandomFill");
  EXPECT_EQ(launches[0].args[0].Buffer(), fake.Chunk(0));
  if (c.source) {
    EXPECT_EQ(launchesAtReading, (std::vector<std::size_t>{0, 0}));
    EXPECT_EQ(fulls, (std::vector<bool>{false, false}));
  }

  ASSERT_EQ(events.idleSpells.size(), 1u);
  const IdleSpell& spell = events.idleSpells[0];
  EXPECT_GE(spell.milliseconds, 300u);
  const std::optional<std::uint32_t> none;
  EXPECT_EQ(spell.memoryClockBeforeMHz, c.source ? c.clocks[0] : none);
  EXPECT_EQ(spell.memoryClockAfterMHz, c.source ? c.clocks[1] : none);

  const std::vector<std::string> texts = run.receiver.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(texts[0].starts_with("Idle 0.")) << texts[0];
  EXPECT_TRUE(texts[0].ends_with(" s" + c.lineEnd)) << texts[0];
  EXPECT_EQ(run.receiver.Records()[0].level, 2);
  EXPECT_TRUE(texts[1].starts_with("Test time:  ")) << texts[1];
}

INSTANTIATE_TEST_SUITE_P(
    Sources, IdleGapClocks,
    ::testing::Values(ClockCase{"NoSource", false, {}, ""},
                      ClockCase{"ClockDropsAndComesBack",
                                true,
                                {1593, 405},
                                ": memory clock 1593 MHz before, 405 MHz after"},
                      ClockCase{"SourceWithoutAClock", true, {std::nullopt, std::nullopt}, ""},
                      ClockCase{"ClockKnownOnlyBefore", true, {1593, std::nullopt}, ": memory clock 1593 MHz before"}),
    [](const ::testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// A stop asked during a long spell ends it at once, before any launch, and
// stops the run.
TEST_F(IdleGaps, AStopDuringTheSpellEndsItPromptly) {
  ReadClocks({1593, 405});
  run.options.idleGap = kLongGap;
  FakeTestResources fake({4096});
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds{200});
    stopRequested = true;
  });
  const Clock::time_point start = Clock::now();
  const int result = RunIdleGapTest(run, 5, fake.resources, hostResults);
  const Clock::duration took = Clock::now() - start;
  stopper.join();
  EXPECT_EQ(result, 6101);
  EXPECT_LT(took, kPromptly);
  EXPECT_TRUE(machine().Launches().empty());
  EXPECT_TRUE(events.idleSpells.empty());
  EXPECT_EQ(run.Finish().outcome, OutcomeStopped);
}

// The run's deadline ends the spell; the burst of the pass that began in
// time still runs.
TEST_F(IdleGaps, TheRunsDeadlineEndsTheSpellAndTheBurstStillRuns) {
  run.options.idleGap = kLongGap;
  run.deadline = Clock::now() + std::chrono::milliseconds{200};
  FakeTestResources fake({4096});
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(RunIdleGapTest(run, 5, fake.resources, hostResults), 0);
  EXPECT_LT(Clock::now() - start, kPromptly);
  EXPECT_EQ(machine().Launches().size(), 4u);
  ASSERT_EQ(events.idleSpells.size(), 1u);
  EXPECT_LT(events.idleSpells[0].milliseconds, std::chrono::milliseconds{kPromptly}.count());
}

// A run whose deadline passed before the spell does not idle at all.
TEST_F(IdleGaps, ADeadlineAlreadyPastLeavesNoSpell) {
  run.options.idleGap = kLongGap;
  run.deadline = Clock::now() - std::chrono::seconds{1};
  FakeTestResources fake({4096});
  ASSERT_EQ(RunIdleGapTest(run, 5, fake.resources, hostResults), 0);
  ASSERT_EQ(events.idleSpells.size(), 1u);
  EXPECT_LT(events.idleSpells[0].milliseconds, std::chrono::milliseconds{kPromptly}.count());
  EXPECT_EQ(machine().Launches().size(), 4u);
}

// A stop asked before the pass ends it at its entry, as every test's does.
TEST_F(IdleGaps, AStopBeforeThePassEndsItWithoutASpell) {
  ReadClocks({1593});
  run.options.idleGap = kLongGap;
  stopRequested = true;
  FakeTestResources fake({4096});
  EXPECT_EQ(RunIdleGapTest(run, 5, fake.resources, hostResults), 6101);
  EXPECT_TRUE(launchesAtReading.empty());
  EXPECT_TRUE(events.idleSpells.empty());
}

}  // namespace
}  // namespace quillotron
