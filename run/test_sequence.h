#pragma once

// The fixed plan of a run: eight memory tests, 51 passes, once through, with
// the seeds each pass receives.

#include <cstdint>

#include "common/test_resources.h"

namespace quillotron {

// The 32-bit xorshift step (13, 17, 5) that gives each pass its seed.
std::uint32_t NextSeed(std::uint32_t x);

// Waits for the memory layer's writes, logs the run seed, then runs every
// pass under its header line until the first non-zero result, and closes
// with "End execution" and the total time. Returns 0, 5020 when the first
// wait failed, or the first non-zero result of a test.
int RunTestSequence(TestResources resources);

}  // namespace quillotron
