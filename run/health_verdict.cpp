#include "run/health_verdict.h"

#include <algorithm>

#include "run/health_lines.h"

namespace quillotron {

namespace {

const std::string kRemapFailed = "row remapping failed: the card's memory cannot be repaired";
const std::string kRemapPending = "rows are waiting to be remapped: reset the GPU, then test again";
const std::string kPagesPending = "memory pages are waiting to be retired: reset the GPU, then test again";

std::optional<double> Highest(std::optional<double> highest, std::optional<double> reading) {
  if (!reading) return highest;
  if (!highest) return reading;
  return std::max(*highest, *reading);
}

// A counter that went down was reset (the driver reloaded, the GPU was
// reset): what it counts since then happened during the run, at least.
std::optional<std::uint64_t> Change(std::optional<std::uint64_t> first, std::optional<std::uint64_t> last) {
  if (!first || !last) return std::nullopt;
  return *last >= *first ? *last - *first : *last;
}

bool RemapFailed(const CardHealth& reading) { return reading.remappedRows && reading.remappedRows->failed == true; }
bool RemapPending(const CardHealth& reading) { return reading.remappedRows && reading.remappedRows->pending == true; }
bool PagesPending(const CardHealth& reading) { return reading.retiredPagesPending == true; }

}  // namespace

HealthOutcome FirstHealthReading(const CardHealth& first) {
  HealthOutcome outcome;
  outcome.source = first.source;
  outcome.first = first;
  outcome.last = first;
  outcome.highestTemperatureC = first.temperatureC;
  outcome.highestMemoryTemperatureC = first.memoryTemperatureC;
  return outcome;
}

void AddHealthReading(HealthOutcome& outcome, const CardHealth& reading) {
  outcome.last = reading;
  outcome.highestTemperatureC = Highest(outcome.highestTemperatureC, reading.temperatureC);
  outcome.highestMemoryTemperatureC = Highest(outcome.highestMemoryTemperatureC, reading.memoryTemperatureC);
}

void DecideHealth(HealthOutcome& outcome, std::chrono::milliseconds tested,
                  std::optional<std::uint64_t> maxCorrected) {
  const CardHealth& first = outcome.first;
  const CardHealth& last = outcome.last;
  outcome.correctedErrors = Change(first.correctedErrors, last.correctedErrors);
  outcome.uncorrectedErrors = Change(first.uncorrectedErrors, last.uncorrectedErrors);
  outcome.badPagesAdded = Change(first.badPages, last.badPages);
  outcome.correctedPerHour.reset();
  if (outcome.correctedErrors && tested.count() > 0)
    outcome.correctedPerHour = static_cast<double>(*outcome.correctedErrors) * 3600000.0 /
                               static_cast<double>(tested.count());

  // Most serious first: what cannot be repaired, then what was lost, then
  // what a reset repairs.
  std::vector<std::string> reasons;
  if (RemapFailed(first) || RemapFailed(last)) reasons.push_back(kRemapFailed);
  if (outcome.uncorrectedErrors.value_or(0) > 0)
    reasons.push_back("the card counted " +
                      Counted(*outcome.uncorrectedErrors, "uncorrectable memory error", "uncorrectable memory errors") +
                      " during the run");
  if (RemapPending(first) || RemapPending(last)) reasons.push_back(kRemapPending);
  if (PagesPending(first) || PagesPending(last)) reasons.push_back(kPagesPending);
  if (outcome.badPagesAdded.value_or(0) > 0)
    reasons.push_back("the card marked " + Counted(*outcome.badPagesAdded, "memory page", "memory pages") +
                      " bad during the run");
  if (maxCorrected && outcome.correctedErrors.value_or(0) > *maxCorrected)
    reasons.push_back("the card corrected " +
                      Counted(*outcome.correctedErrors, "memory error", "memory errors") +
                      " during the run, more than --max-corrected " + std::to_string(*maxCorrected) + " allows");
  outcome.reason = Clauses(reasons);
}

std::string StateReason(const CardHealth& reading) {
  std::vector<std::string> reasons;
  if (RemapFailed(reading)) reasons.push_back(kRemapFailed);
  if (RemapPending(reading)) reasons.push_back(kRemapPending);
  if (PagesPending(reading)) reasons.push_back(kPagesPending);
  return Clauses(reasons);
}

std::vector<std::string> StateNames(const CardHealth& reading) {
  std::vector<std::string> names;
  if (RemapFailed(reading)) names.push_back("row remapping failed");
  if (RemapPending(reading)) names.push_back("rows waiting to be remapped");
  if (PagesPending(reading)) names.push_back("pages waiting to be retired");
  return names;
}

}  // namespace quillotron
