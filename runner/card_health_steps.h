#pragma once

// The card's own word over a run, read at its three times: fully at the
// start, before the memory is claimed; only what is cheap to ask after each
// pass, so that a pass costs no more; fully at the end. Each reading is told
// to the run's events as HealthRead. A run whose card no source knows
// (RunContext::readHealth empty) reads nothing, posts nothing and tells
// nothing.

#include "run/run_context.h"

namespace quillotron {

// The first reading, and its line in the log; a state that already fails
// the run (a remap failed or pending, pages waiting to be retired) is said
// just after it, before the plan runs.
void ReadCardHealthAtStart(RunContext& run);

// The reading after a pass that ended.
void ReadCardHealthAfterPass(RunContext& run);

// The last reading (none when the device hung: its driver may not answer),
// the verdict, its line in the log and, when the card's word fails the run,
// the report that decides it failed.
void ReadCardHealthAtEnd(RunContext& run);

}  // namespace quillotron
