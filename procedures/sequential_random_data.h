#pragma once

#include <cstdint>

#include "common/mismatch_record.h"
#include "common/test_resources.h"
#include "procedures/test_definition.h"
#include "run/run_context.h"

namespace quillotron {

// Fills every chunk with pseudo-random data from `seed` and the iteration,
// then regenerates and compares it. Returns 0, -1 after a reported mismatch,
// 5001 when a stop was requested, or the code of a failed OpenCL step.
int RunRandomFillTest(RunContext& run, std::uint32_t seed, TestResources resources, HostResults& hostResults);

// The sequential random data test: its kernels, traffic and checks (test_definition.h).
extern const TestDefinition kRandomDataTest;

}  // namespace quillotron
