#pragma once

// What a card's readings over one run come to: what changed from the first
// reading to the last, the highest temperatures, and why the card's word
// fails the run, if it does.

#include <cstdint>
#include <optional>
#include <string>

#include "run/card_health.h"

namespace quillotron {

struct HealthOutcome {
  HealthSource source = HealthSource::Nvml;
  // The first reading (at the start) and the last (at the end, or after the
  // last pass of a run that ended early).
  CardHealth first;
  CardHealth last;
  // Counted during the run: the last reading's count less the first's;
  // unknown where either is.
  std::optional<std::uint64_t> correctedErrors;
  std::optional<std::uint64_t> uncorrectedErrors;
  std::optional<std::uint64_t> badPagesAdded;
  // Corrected errors per hour of testing.
  std::optional<double> correctedPerHour;
  // The highest of every reading.
  std::optional<double> highestTemperatureC;
  std::optional<double> highestMemoryTemperatureC;
  // Empty when the card's word does not fail the run; otherwise what the
  // log and the `end` event say, as "the card counted 1 uncorrectable memory
  // error during the run".
  std::string reason;
};

}  // namespace quillotron
