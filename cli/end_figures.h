#pragma once

// What the `end` event tells of a run besides its outcome, from the fold of
// the run's own events: the loops and passes, the distinct failing
// addresses, the diagnosis and the wall time. The run's own end and the one
// a supervisor writes for a child that wrote none tell them alike.

#include <cstdint>
#include <nlohmann/json.hpp>

#include "events/device_summary.h"

namespace quillotron {

void AddEndFigures(nlohmann::ordered_json& end, const DeviceSummary& fold, std::int64_t milliseconds);

}  // namespace quillotron
