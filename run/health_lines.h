#pragma once

// The card's word in the execution log: one line at the start, naming the
// source and the state the card is in, and one at the end, with what changed
// during the run and the highest temperatures. What a source does not know
// is left out, never shown as zero.

#include <cstdint>
#include <string>
#include <vector>

#include "run/card_health.h"
#include "run/health_outcome.h"

namespace quillotron {

// The clauses of one sentence, as the lines and the verdict's reasons join
// them: "a; b".
std::string Clauses(const std::vector<std::string>& clauses);

// "1 bad page", "2 bad pages".
std::string Counted(std::uint64_t count, const std::string& one, const std::string& many);

// "NVML" or "amdgpu", as the log names the source.
std::string HealthSourceName(HealthSource source);

// "Card health from NVML: ECC on; 0 corrected and 0 uncorrectable errors; no
// rows waiting to be remapped."
std::string HealthStartLine(const CardHealth& first);

// "Card health at the end: 0 corrected and 0 uncorrectable errors during the
// run; highest temperature 64 C."
std::string HealthEndLine(const HealthOutcome& outcome);

// The line that fails the run on the card's word: "Card health fails the
// run: <reason>."
std::string HealthFailureLine(const std::string& reason);

// The line, just after the start's, of a state that fails the run whatever
// the tests find.
std::string HealthStateLine(const std::string& reason);

}  // namespace quillotron
