#pragma once

#include <array>
#include <cstdint>

#include "common/mismatch_record.h"
#include "common/test_resources.h"
#include "procedures/test_definition.h"
#include "run/run_context.h"

namespace quillotron {

// What a pass of moving inversions fills: word w of every chunk holds
// rotl(pattern, walking * w + shift).
struct InversionPattern {
  std::uint32_t pattern = 0;
  std::uint32_t walking = 0;
  std::uint32_t shift = 0;
};

// The solid patterns, one pass each; the sweeps write their complements
// (0xFFFFFFFF and 0xAAAAAAAA).
inline constexpr std::array<std::uint32_t, 2> kSolidInversionPatterns = {0x00000000u, 0x55555555u};

// The walking one's passes. Pass n gives word w the lone one at bit
// (w + n) % 32 and, in the sweeps, the lone zero there: over 32 passes every
// bit of every word is once the odd one out among its word's bits and its
// neighbour words' bits, which is what the walk is for; fewer passes would
// leave some bits of each word without it.
inline constexpr int kWalkingOnePasses = 32;

// Every word the same `pattern`.
InversionPattern SolidPattern(std::uint32_t pattern);

// Pass `pass` (0 to kWalkingOnePasses - 1) of the walking one.
InversionPattern WalkingOnePattern(std::int32_t pass);

// Fills every chunk with the pattern, sweeps every chunk upwards (each word
// checked and inverted), then downwards (checked and inverted back), then
// checks it once more. Returns 0, kMismatchFound after a reported mismatch,
// 5701 when a stop was requested, kChunkRefused, kShortLaunch, or the code
// of a failed OpenCL step.
int RunMovingInversionsTest(RunContext& run, InversionPattern pattern, TestResources resources,
                            HostResults& hostResults);

// The moving inversions tests: its kernels, traffic and checks (test_definition.h).
extern const TestDefinition kMovingInversionsTest;

}  // namespace quillotron
