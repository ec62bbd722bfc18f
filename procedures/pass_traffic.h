#pragma once

// How many bytes the kernels of each pass of the plan read and write: a
// pass's traffic for its bandwidth, and the whole plan's for the benchmark.

#include <cstdint>
#include <vector>

#include "run/test_sequence.h"

namespace quillotron {

// The share of a chunk that one launch of the block copy kernel copies, for
// a pass with these arguments as the host shapes them: blocks over the mean
// of the rounded distances.
double CopiedShare(const CopyPassArguments& pass, std::uint32_t threadLimit);

// Bytes read plus bytes written by the kernel launches of pass `pass` of test
// `test` (both counted from 1, as the log's headers count them) on chunks of
// these sizes; the block copy kernels' thread limit shapes their passes.
// Copies count at their mean share, so a copy pass's figure is close, not
// exact, and is rounded to the byte. 0 for a test or pass the plan lacks.
std::uint64_t PassBytes(int test, int pass, const std::vector<std::uint64_t>& chunkBytes,
                        std::uint32_t copyThreadLimit);

// The sum of PassBytes over the plan's 51 passes.
std::uint64_t PlanBytes(const std::vector<std::uint64_t>& chunkBytes, std::uint32_t copyThreadLimit);

}  // namespace quillotron
