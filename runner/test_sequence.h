#pragma once

// A run through the chosen plan, loop after loop, with the seeds each pass
// receives.

#include <cstdint>

#include "common/test_resources.h"
#include "run/chunk_resizer.h"
#include "run/run_context.h"
#include "runner/test_plans.h"

namespace quillotron {

// The 32-bit xorshift step (13, 17, 5) that gives each pass its seed.
std::uint32_t NextSeed(std::uint32_t x);

// Waits for the memory layer's writes, logs the run seed, then runs every
// pass of the plan that the run options choose under its header line until the first non-zero result, and closes
// with "End execution" and the total time. A pass in which the driver ended
// a launch early, or refused one for want of memory, runs again on what
// `resizer` leaves: smaller chunks, or the chunks below the top one (without
// one, or when it cannot, the run ends with its error). Returns 0,
// 5020 when the first wait failed, or the first non-zero result of a test.
// Tells the run's events of its start and of each pass; reads the card's
// health after each pass that ended (card_health_steps.h).
int RunTestSequence(RunContext& run, TestResources resources, ChunkResizer* resizer = nullptr);

}  // namespace quillotron
