#include "run/health_verdict.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillotron {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kHalfHour{1800000};

CardHealth Nvml(std::uint64_t corrected, std::uint64_t uncorrected, bool pending = false, bool failed = false) {
  CardHealth health;
  health.source = HealthSource::Nvml;
  health.errorCorrection = true;
  health.correctedErrors = corrected;
  health.uncorrectedErrors = uncorrected;
  health.remappedRows = RemappedRows{0, 0, pending, failed};
  return health;
}

CardHealth Amdgpu(std::uint64_t corrected, std::uint64_t uncorrected, std::uint64_t badPages,
                  bool pagesPending = false) {
  CardHealth health;
  health.source = HealthSource::Amdgpu;
  health.correctedErrors = corrected;
  health.uncorrectedErrors = uncorrected;
  health.badPages = badPages;
  health.retiredPagesPending = pagesPending;
  return health;
}

CardHealth Temperatures(CardHealth health, std::optional<double> gpu, std::optional<double> memory) {
  health.temperatureC = gpu;
  health.memoryTemperatureC = memory;
  return health;
}

// A reading that is only what a pass reads: counters, no repair state.
CardHealth Cheap(CardHealth health) {
  health.remappedRows.reset();
  health.retiredPagesPending.reset();
  health.badPages.reset();
  return health;
}

struct VerdictCase {
  const char* name;
  std::vector<CardHealth> readings;
  std::optional<std::uint64_t> maxCorrected;
  std::string reason;
  std::optional<std::uint64_t> corrected;
  std::optional<std::uint64_t> uncorrected;
  std::optional<std::uint64_t> badPagesAdded;
};

const std::string kPending = "rows are waiting to be remapped: reset the GPU, then test again";
const std::string kFailed = "row remapping failed: the card's memory cannot be repaired";

TEST(HealthVerdict, FailsOnTheSignalsOfMemoryTheCardCannotTrustOrRepair) {
  const std::vector<VerdictCase> cases = {
      {"quiet card", {Nvml(0, 0), Nvml(0, 0), Nvml(0, 0)}, std::nullopt, "", 0, 0, std::nullopt},
      {"corrected errors are only counted", {Nvml(10, 2), Cheap(Nvml(400, 2)), Nvml(1010, 2)}, std::nullopt, "",
       1000, 0, std::nullopt},
      {"one uncorrectable error", {Nvml(0, 0), Nvml(0, 1)}, std::nullopt,
       "the card counted 1 uncorrectable memory error during the run", 0, 1, std::nullopt},
      {"uncorrectable errors rising mid-run", {Nvml(0, 3), Cheap(Nvml(0, 5)), Nvml(0, 7)}, std::nullopt,
       "the card counted 4 uncorrectable memory errors during the run", 0, 4, std::nullopt},
      {"uncorrectable errors counted before the run do not fail it", {Nvml(0, 9), Nvml(0, 9)}, std::nullopt, "", 0,
       0, std::nullopt},
      {"a remap pending at the start", {Nvml(0, 0, true), Nvml(0, 0, true)}, std::nullopt, kPending, 0, 0,
       std::nullopt},
      {"a remap pending at the start, the end unread", {Nvml(0, 0, true), Cheap(Nvml(0, 0))}, std::nullopt, kPending,
       0, 0, std::nullopt},
      {"a remap pending at the end after an uncorrectable error", {Nvml(0, 0), Nvml(0, 1, true)}, std::nullopt,
       "the card counted 1 uncorrectable memory error during the run; " + kPending, 0, 1, std::nullopt},
      {"a remap failed", {Nvml(0, 0), Nvml(0, 0, false, true)}, std::nullopt, kFailed, 0, 0, std::nullopt},
      {"a counter reset by the driver counts what it counts since", {Nvml(50, 4), Nvml(3, 1)}, std::nullopt,
       "the card counted 1 uncorrectable memory error during the run", 3, 1, std::nullopt},
      {"amdgpu ue rising", {Amdgpu(0, 0, 0), Amdgpu(2, 2, 0)}, std::nullopt,
       "the card counted 2 uncorrectable memory errors during the run", 2, 2, 0},
      {"amdgpu bad pages added", {Amdgpu(0, 0, 4), Amdgpu(0, 0, 5)}, std::nullopt,
       "the card marked 1 memory page bad during the run", 0, 0, 1},
      {"amdgpu pages pending", {Amdgpu(0, 0, 4, true), Amdgpu(0, 0, 4, true)}, std::nullopt,
       "memory pages are waiting to be retired: reset the GPU, then test again", 0, 0, 0},
      {"corrected errors at the limit", {Nvml(0, 0), Nvml(5, 0)}, 5, "", 5, 0, std::nullopt},
      {"corrected errors past the limit", {Nvml(0, 0), Nvml(6, 0)}, 5,
       "the card corrected 6 memory errors during the run, more than --max-corrected 5 allows", 6, 0, std::nullopt},
      {"one corrected error past a limit of none", {Nvml(0, 0), Nvml(1, 0)}, 0,
       "the card corrected 1 memory error during the run, more than --max-corrected 0 allows", 1, 0, std::nullopt},
      {"counters unknown", {CardHealth{}, CardHealth{}}, 0, "", std::nullopt, std::nullopt, std::nullopt},
      {"counters known only at the start", {Nvml(0, 0), Temperatures(CardHealth{}, 60, std::nullopt)}, 0, "",
       std::nullopt, std::nullopt, std::nullopt},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.name);
    HealthOutcome outcome = FirstHealthReading(c.readings.front());
    for (size_t i = 1; i < c.readings.size(); ++i) AddHealthReading(outcome, c.readings[i]);
    DecideHealth(outcome, kHalfHour, c.maxCorrected);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_EQ(outcome.correctedErrors, c.corrected);
    EXPECT_EQ(outcome.uncorrectedErrors, c.uncorrected);
    EXPECT_EQ(outcome.badPagesAdded, c.badPagesAdded);
    EXPECT_EQ(outcome.source, c.readings.front().source);
    EXPECT_EQ(outcome.first, c.readings.front());
    EXPECT_EQ(outcome.last, c.readings.back());
  }
}

TEST(HealthVerdict, CountsCorrectedErrorsPerHourOfTesting) {
  HealthOutcome outcome = FirstHealthReading(Nvml(0, 0));
  AddHealthReading(outcome, Nvml(30, 0));
  DecideHealth(outcome, kHalfHour, std::nullopt);
  EXPECT_EQ(outcome.correctedPerHour, 60.0);
  // No time tested: no rate to give.
  DecideHealth(outcome, milliseconds{0}, std::nullopt);
  EXPECT_EQ(outcome.correctedPerHour, std::nullopt);
}

TEST(HealthVerdict, KeepsTheHighestTemperaturesOfEveryReading) {
  HealthOutcome outcome = FirstHealthReading(Temperatures(Nvml(0, 0), 40, std::nullopt));
  AddHealthReading(outcome, Temperatures(Nvml(0, 0), 71.5, 80));
  AddHealthReading(outcome, Temperatures(Nvml(0, 0), std::nullopt, 78));
  AddHealthReading(outcome, Temperatures(Nvml(0, 0), 65, std::nullopt));
  EXPECT_EQ(outcome.highestTemperatureC, 71.5);
  EXPECT_EQ(outcome.highestMemoryTemperatureC, 80.0);

  const HealthOutcome unknown = FirstHealthReading(Nvml(0, 0));
  EXPECT_EQ(unknown.highestTemperatureC, std::nullopt);
}

TEST(HealthVerdict, AStateThatFailsTheRunIsToldFromOneReading) {
  EXPECT_EQ(StateReason(Nvml(0, 0)), "");
  EXPECT_EQ(StateReason(Nvml(0, 5)), "");
  EXPECT_EQ(StateReason(Nvml(0, 0, true)), kPending);
  EXPECT_EQ(StateReason(Nvml(0, 0, true, true)), kFailed + "; " + kPending);
  EXPECT_EQ(StateReason(Amdgpu(0, 0, 3, true)),
            "memory pages are waiting to be retired: reset the GPU, then test again");
  // The short names follow the same states, in the same order.
  using Names = std::vector<std::string>;
  EXPECT_EQ(StateNames(Nvml(0, 5)), Names{});
  EXPECT_EQ(StateNames(Nvml(0, 0, true, true)), (Names{"row remapping failed", "rows waiting to be remapped"}));
  EXPECT_EQ(StateNames(Amdgpu(0, 0, 3, true)), Names{"pages waiting to be retired"});
}

}  // namespace
}  // namespace quillotron
