#pragma once

#include <cstdint>

#include "common/mismatch_record.h"
#include "common/test_resources.h"
#include "procedures/test_definition.h"
#include "run/run_context.h"

namespace quillotron {

// The rounds of each pass of the block stress test: each reads, compares and
// writes every claimed byte once.
inline constexpr std::uint32_t kStressRounds = 8;

// How many of a pass's rounds one stress launch takes on a device of this
// type: as many as keep its loops within the reach the memory layer made sure
// of before the tests.
std::uint32_t StressRoundsPerLaunch(const DeviceFacts& device);

// Fills every chunk with random data from `seed`, then lets the stress kernel
// read, compare and overwrite with its complement every chunk whole,
// `rounds` times, at full bandwidth, and verifies every chunk at the end.
// Returns 0, -1 after a reported mismatch, 5901 when a stop was requested, or
// the code of a failed OpenCL step.
int RunStressBlocksTest(RunContext& run, std::uint32_t seed, std::uint32_t rounds, TestResources resources,
                        HostResults& hostResults);

// The block stress test: its kernels, traffic and checks (test_definition.h).
extern const TestDefinition kStressBlocksTest;

}  // namespace quillotron
