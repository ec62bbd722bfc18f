#pragma once

// How many bytes the kernels of one whole run read and write, for the
// benchmark's effective bandwidth of a run.

#include <cstdint>
#include <vector>

namespace quillotron::bench {

// The share of a chunk that one launch of the block copy kernel copies, for
// a pass with these arguments as the host shapes them: blocks over the mean
// of the rounded distances.
double CopiedShare(std::uint32_t blockSize, std::uint32_t groupSize, std::uint32_t groupCount,
                   std::uint32_t minDistance, std::uint32_t maxDistance, std::uint32_t threadLimit);

// Bytes read plus bytes written by every kernel launch of the 51 passes on
// chunks of these sizes; the block copy kernels' group limit shapes their
// passes. Copies count at their mean share, so the figure is close, not exact.
double PlanBytes(const std::vector<std::uint64_t>& chunkBytes, std::uint32_t copyThreadLimit);

}  // namespace quillotron::bench
