#pragma once

// What a card's readings over one run come to (health_outcome.h): they are
// folded one by one, as the run takes them, and decided once at its end.
// The card's word fails the run on the signals that tell of memory it cannot
// trust or repair: uncorrectable errors counted during the run, a row remap
// that failed or waits for a reset, pages waiting to be retired, bad pages
// added; corrected errors only past the operator's limit, since their rate
// does not foretell the errors that matter.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/card_health.h"
#include "run/health_outcome.h"

namespace quillotron {

// The fold of a run's readings, from its first.
HealthOutcome FirstHealthReading(const CardHealth& first);

// A later reading: it becomes the last, and may raise the highest
// temperatures.
void AddHealthReading(HealthOutcome& outcome, const CardHealth& reading);

// Counts what changed from the first reading to the last, per hour of
// `tested`, and gives the reason why the card's word fails the run, if it
// does; with `maxCorrected`, more corrected errors than that fail it too.
void DecideHealth(HealthOutcome& outcome, std::chrono::milliseconds tested,
                  std::optional<std::uint64_t> maxCorrected);

// Why a state that one reading shows fails the run whatever comes after (a
// failed or pending remap, pages waiting to be retired); empty for none.
std::string StateReason(const CardHealth& reading);

// The same states, each named in a few words for a line that has little
// room (a node's status): "row remapping failed", "rows waiting to be
// remapped", "pages waiting to be retired"; most serious first.
std::vector<std::string> StateNames(const CardHealth& reading);

}  // namespace quillotron
