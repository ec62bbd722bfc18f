// The card's word through a run on the scripted driver: read fully at the
// start and the end, cheaply after each pass, in the log and the events, and
// in the run's outcome.

#include "runner/card_health_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/run_context.h"
#include "run/run_options.h"
#include "runner/test_sequence.h"
#include "testing/memory_test_fixture.h"
#include "testing/recording_run_events.h"
#include "testing/scripted_card_health.h"

namespace quillotron {
namespace {

using fakecl::machine;

const std::string kPendingAdvice = "rows are waiting to be remapped: reset the GPU, then test again";

CardHealth Nvml(std::uint64_t corrected, std::uint64_t uncorrected, bool pending = false, bool failed = false) {
  CardHealth health;
  health.source = HealthSource::Nvml;
  health.errorCorrection = true;
  health.correctedErrors = corrected;
  health.uncorrectedErrors = uncorrected;
  health.remappedRows = RemappedRows{0, 0, pending, failed};
  health.temperatureC = 40.0 + static_cast<double>(corrected);
  return health;
}

CardHealth Amdgpu(std::uint64_t badPages) {
  CardHealth health;
  health.source = HealthSource::Amdgpu;
  health.correctedErrors = 0;
  health.uncorrectedErrors = 0;
  health.badPages = badPages;
  health.memoryTemperatureC = 70;
  return health;
}

// The quick plan, two passes: the card is read at the start, after each pass
// and at the end, as the worker does (test_run.cpp).
class CardHealthRun : public fakecl::MemoryTestFixture {
 protected:
  void SetUp() override {
    MemoryTestFixture::SetUp();
    RunOptions options;
    options.plan = PlanChoice::Quick;
    options.seed = 7;
    SetRunOptions(options);
  }
  void TearDown() override {
    SetRunOptions({});
    MemoryTestFixture::TearDown();
  }

  ProgressMessage RunWith(testkit::ScriptedCardHealth* card, std::optional<std::uint64_t> maxCorrected = {}) {
    run.options.maxCorrected = maxCorrected;
    if (card != nullptr) run.readHealth = [card](bool full) { return card->Read(full); };
    fakecl::FakeTestResources fake({4096});
    run.currentLevel = 1;
    ReadCardHealthAtStart(run);
    result = RunTestSequence(run, fake.resources);
    ReadCardHealthAtEnd(run);
    return run.Finish();
  }

  std::vector<std::string> Texts() const { return run.receiver.Texts(); }
  std::ptrdiff_t IndexOf(const std::string& prefix) const {
    const std::vector<std::string> texts = Texts();
    const auto at =
        std::find_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(prefix); });
    return at == texts.end() ? -1 : at - texts.begin();
  }
  int Passes() const {
    const std::vector<std::string> texts = Texts();
    return static_cast<int>(std::count_if(texts.begin(), texts.end(), [](const std::string& t) {
      return t.starts_with("[test ");
    }));
  }

  testkit::RecordingRunEvents events{run};
  int result = 0;
};

// The records, but for the times in them, which vary from run to run.
std::vector<ProgressMessage> Timeless(std::vector<ProgressMessage> records) {
  for (ProgressMessage& record : records) {
    if (record.text.starts_with("Test time:") || record.text.starts_with("Total time:"))
      record.text = record.text.substr(0, record.text.find(':'));
  }
  return records;
}

TEST_F(CardHealthRun, WithoutASourceTheRunIsAsItWasWithoutHealth) {
  const ProgressMessage final = RunWith(nullptr);
  const std::vector<ProgressMessage> records = run.receiver.Records();
  const std::vector<std::string> sequence = events.sequence;

  machine().Reset();
  machine().platforms = {fakecl::PlatformSpec{}};
  testkit::RecordedRunContext plain(run.options);
  testkit::RecordingRunEvents plainEvents{plain};
  fakecl::FakeTestResources fake({4096});
  plain.currentLevel = 1;
  ASSERT_EQ(RunTestSequence(plain, fake.resources), 0);
  plain.Finish();
  EXPECT_EQ(Timeless(records), Timeless(plain.receiver.Records()));
  EXPECT_EQ(sequence, plainEvents.sequence);
  EXPECT_EQ(final.outcome, OutcomeOk);
  EXPECT_FALSE(run.health);
}

TEST_F(CardHealthRun, ReadsFullyAtTheStartAndTheEndAndCheaplyAfterEachPass) {
  testkit::ScriptedCardHealth card({Nvml(0, 0), Nvml(1, 0), Nvml(2, 0), Nvml(2, 0)});
  RunWith(&card);
  EXPECT_EQ(card.fulls, (std::vector<bool>{true, false, false, true}));
  std::vector<std::string> health;
  std::copy_if(events.sequence.begin(), events.sequence.end(), std::back_inserter(health),
               [](const std::string& e) { return e.starts_with("health") || e == "ended" || e == "start"; });
  EXPECT_EQ(health,
            (std::vector<std::string>{"health start", "start", "ended", "health pass", "ended", "health pass",
                                      "health end"}));
  ASSERT_EQ(events.healthReads.size(), 4u);
  EXPECT_EQ(events.healthReads[1].second.remappedRows, std::nullopt);
  EXPECT_EQ(events.healthReads[3].second, Nvml(2, 0));
}

struct HealthRunCase {
  const char* name;
  std::vector<CardHealth> script;  // start, after each of the two passes, end
  std::optional<std::uint64_t> maxCorrected;
  RunOutcome outcome;
  std::string reason;
  // The line, if any, said before the plan runs of a state that fails the run.
  std::string stateLine;
};

TEST_F(CardHealthRun, TheCardsWordDecidesTheRunAfterTheWholePlan) {
  const std::vector<HealthRunCase> cases = {
      {"corrected errors rising", {Nvml(0, 0), Nvml(3, 0), Nvml(9, 0), Nvml(12, 0)}, std::nullopt, OutcomeOk, "",
       ""},
      {"corrected errors within the limit", {Nvml(0, 0), Nvml(3, 0), Nvml(9, 0), Nvml(12, 0)}, 12, OutcomeOk, "",
       ""},
      {"corrected errors past the limit", {Nvml(0, 0), Nvml(3, 0), Nvml(9, 0), Nvml(12, 0)}, 11, OutcomeFailed,
       "the card corrected 12 memory errors during the run, more than --max-corrected 11 allows", ""},
      {"uncorrectable errors rising mid-run", {Nvml(0, 0), Nvml(0, 1), Nvml(0, 2), Nvml(0, 2)}, std::nullopt,
       OutcomeFailed, "the card counted 2 uncorrectable memory errors during the run", ""},
      {"a remap pending at the start", {Nvml(0, 0, true), Nvml(0, 0), Nvml(0, 0), Nvml(0, 0, true)}, std::nullopt,
       OutcomeFailed, kPendingAdvice,
       "The card fails this run whatever the tests find: " + kPendingAdvice + "."},
      {"a remap that failed during the run", {Nvml(0, 0), Nvml(0, 0), Nvml(0, 0), Nvml(0, 0, false, true)},
       std::nullopt, OutcomeFailed, "row remapping failed: the card's memory cannot be repaired", ""},
      {"bad pages added", {Amdgpu(2), Amdgpu(2), Amdgpu(2), Amdgpu(4)}, std::nullopt, OutcomeFailed,
       "the card marked 2 memory pages bad during the run", ""},
  };
  for (const HealthRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    machine().Reset();
    machine().platforms = {fakecl::PlatformSpec{}};
    testkit::RecordedRunContext fresh(run.options);
    testkit::RecordingRunEvents freshEvents{fresh};
    testkit::ScriptedCardHealth card(c.script);
    fresh.options.maxCorrected = c.maxCorrected;
    fresh.readHealth = [&card](bool full) { return card.Read(full); };
    fakecl::FakeTestResources fake({4096});
    ReadCardHealthAtStart(fresh);
    EXPECT_EQ(RunTestSequence(fresh, fake.resources), 0);
    ReadCardHealthAtEnd(fresh);
    const ProgressMessage final = fresh.Finish();

    const std::vector<std::string> texts = fresh.receiver.Texts();
    EXPECT_EQ(final.outcome, c.outcome);
    ASSERT_TRUE(fresh.health);
    EXPECT_EQ(fresh.health->reason, c.reason);
    // The whole plan ran, whatever the card said at the start.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("[test "); }),
              2);
    EXPECT_TRUE(texts.front().starts_with("Card health from ")) << texts.front();
    if (!c.stateLine.empty()) EXPECT_EQ(texts.at(1), c.stateLine);
    else EXPECT_TRUE(texts.at(1).starts_with("Seed: ")) << texts.at(1);
    const auto end = std::find_if(texts.begin(), texts.end(),
                                  [](const std::string& t) { return t.starts_with("Card health at the end: "); });
    ASSERT_NE(end, texts.end());
    EXPECT_EQ(*(end - 1), texts.at(texts.size() - (c.reason.empty() ? 3 : 4)));
    if (c.reason.empty()) {
      EXPECT_EQ(final.text, "All tests OK.");
    } else {
      const ProgressMessage report = fresh.receiver.Records().at(texts.size() - 2);
      EXPECT_EQ(report, (ProgressMessage{true, true, 2, OutcomeNone, "Card health fails the run: " + c.reason + "."}));
      EXPECT_FALSE(final.toLog || final.toScreen);
    }
  }
}

TEST_F(CardHealthRun, CorrectedErrorsAreCountedInTheEndLine) {
  testkit::ScriptedCardHealth card({Nvml(0, 0), Nvml(3, 0), Nvml(9, 0), Nvml(12, 0)});
  EXPECT_EQ(RunWith(&card).outcome, OutcomeOk);
  ASSERT_TRUE(run.health);
  EXPECT_EQ(run.health->correctedErrors, 12u);
  EXPECT_EQ(run.health->highestTemperatureC, 52.0);
  const std::string end = Texts().at(static_cast<size_t>(IndexOf("Card health at the end: ")));
  // The rate per hour that follows depends on how long the run took.
  EXPECT_TRUE(end.starts_with("Card health at the end: 12 corrected and 0 uncorrectable errors during the run"))
      << end;
  EXPECT_TRUE(end.ends_with("; highest temperature 52 C.")) << end;
}

// A fault that ends the run keeps its report; the card's word comes after it.
TEST_F(CardHealthRun, AFaultKeepsItsReportBesideTheCardsWord) {
  machine().ScriptRecord({"RandomFillCheck", nullptr, 1, 0, 0x10, 0xAA, 0xAB, 0, 1, 0x1});
  testkit::ScriptedCardHealth card({Nvml(0, 0), Nvml(0, 1), Nvml(0, 1), Nvml(0, 1)});
  EXPECT_EQ(RunWith(&card).outcome, OutcomeFailed);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(events.faults.size(), 1u);
  const std::ptrdiff_t fault = IndexOf("Error at: ");
  const std::ptrdiff_t word = IndexOf("Card health fails the run: the card counted 1 uncorrectable memory error");
  EXPECT_GE(fault, 0);
  EXPECT_GT(word, fault);
}

// A device that hung may leave its driver unable to answer: the verdict
// comes from the readings taken before.
TEST_F(CardHealthRun, AHungDeviceIsNotReadAtTheEnd) {
  testkit::ScriptedCardHealth card({Nvml(0, 0), Nvml(0, 0), Nvml(0, 1), Nvml(0, 5)});
  run.hung = true;
  EXPECT_EQ(RunWith(&card).outcome, OutcomeFailed);
  EXPECT_EQ(card.fulls, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(run.health->uncorrectedErrors, 1u);
}

}  // namespace
}  // namespace quillotron
