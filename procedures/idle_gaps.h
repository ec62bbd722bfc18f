#pragma once

// The idle-gap test: the device lies idle for the run's idleGap, long enough
// for a card to drop its memory to the idle clock, then a burst of the
// sequential random data test fills and checks all claimed memory while the
// clock comes back. Faults that the switch of the memory clock causes, or
// that show only in the first moments after an idle spell, meet the burst's
// first fill: each chunk is checked after all are filled, so a corruption
// in the first launch after the spell is found by that chunk's check.

#include <chrono>
#include <cstdint>

#include "common/mismatch_record.h"
#include "common/test_resources.h"
#include "run/run_context.h"

namespace quillotron {

// How long the spell polls for a stop at most: a stop ends the spell within
// about this much, however long the gap.
inline constexpr std::chrono::milliseconds kIdleStopPoll{50};

// One idle spell, then one burst. The spell ends early at a stop, which then
// ends the pass, and at the run's deadline, after which the burst still
// runs, as a pass that began in time does. The spell's line in the log
// ("Idle 15.0 s: memory clock 1593 MHz before, 405 MHz after", the clock
// only where a source reads it) and the run's events (IdleSpellEnded) come
// before the burst. Returns 0, -1 after a reported mismatch, 6101 when a
// stop was requested, or the code of a failed OpenCL step.
int RunIdleGapTest(RunContext& run, std::uint32_t seed, const TestResources& resources, HostResults& hostResults);

}  // namespace quillotron
