#pragma once

// Each iteration of a memory test begins with a short pause (the run's
// iterationPause), which leaves the device and the user interface a moment
// between the heavy launches.

#include "run/run_context.h"

namespace quillotron {

void PauseBeforeIteration(const RunContext& run);

}  // namespace quillotron
