#pragma once

// The card's own word on the report's page: a table of what it said at its
// last reading and what changed during the run, and why it failed the run.

#include <string>

#include "events/device_summary.h"

namespace quillotron {

// The source, the card's reason when it failed the run, and a row for each
// reading the card told at all: its last value and its change or highest
// during the run, "unknown" where the card did not tell one of them.
std::string HealthTable(const HealthSummary& health);

}  // namespace quillotron
