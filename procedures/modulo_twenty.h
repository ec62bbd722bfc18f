#pragma once

#include <cstdint>

#include "common/mismatch_record.h"
#include "common/test_resources.h"
#include "procedures/test_definition.h"
#include "run/run_context.h"

namespace quillotron {

// The offsets of the Modulo-20 test, one pass each.
inline constexpr int kModuloTwentyPasses = 20;

// Gives every word w of every chunk with w % 20 == offset a pattern word
// drawn from `seed`, every other word its complement (written twice, after
// the pattern words), and verifies it; then the same with the two swapped.
// Returns 0, kMismatchFound after a reported mismatch, 5801 when a stop was
// requested, kChunkRefused, kShortLaunch, or the code of a failed OpenCL step.
int RunModuloTwentyTest(RunContext& run, std::int32_t offset, std::uint32_t seed, TestResources resources,
                        HostResults& hostResults);

// The Modulo-20 test: its kernels, traffic and checks (test_definition.h).
extern const TestDefinition kModuloTwentyTest;

}  // namespace quillotron
