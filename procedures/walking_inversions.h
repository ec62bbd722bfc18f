#pragma once

#include <cstdint>

#include "common/mismatch_record.h"
#include "common/test_resources.h"
#include "procedures/test_definition.h"
#include "run/run_context.h"

namespace quillotron {

// Writes every chunk with the bit pattern of `stride`, `offset` and direction
// (`backwards` 0 or 1), all passed to the kernels untouched, and verifies it.
// Returns 0, -1 after a reported mismatch, 5101 when a stop was requested, or
// the code of a failed OpenCL step.
int RunStridingBitsTest(RunContext& run, std::int32_t stride, std::int32_t offset, std::int32_t backwards,
                        TestResources resources, HostResults& hostResults);

// The walking inversions test: its kernels, traffic and checks (test_definition.h).
extern const TestDefinition kWalkingInversionsTest;

}  // namespace quillotron
