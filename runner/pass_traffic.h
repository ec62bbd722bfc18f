#pragma once

// How many bytes the kernels of each pass of the plan read and write: a
// pass's traffic for its bandwidth, and the whole plan's for the benchmark.

#include <cstdint>
#include <vector>

#include "runner/test_plans.h"

namespace quillotron {

// Bytes read plus bytes written by the kernel launches of pass `pass` of
// `test` (counted from 1, as the log's headers count it) on chunks of these
// sizes; the block copy kernels' thread limit shapes their passes. Copies
// count at their mean share, so a copy pass's figure is close, not exact,
// and is rounded to the byte. 0 for a pass the test lacks.
std::uint64_t PassBytes(const PlanTest& test, int pass, const std::vector<std::uint64_t>& chunkBytes,
                        std::uint32_t copyThreadLimit);

// The sum of PassBytes over all the passes of `plan`.
std::uint64_t PlanBytes(const TestPlan& plan, const std::vector<std::uint64_t>& chunkBytes,
                        std::uint32_t copyThreadLimit);

}  // namespace quillotron
