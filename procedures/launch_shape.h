#pragma once

// How many work-items the fill and check launches use, and in which groups,
// chosen from the device so that a GPU has enough reads in flight to keep
// its memory busy.

#include <cstdint>

#include "common/test_resources.h"

namespace quillotron {

struct LaunchShape {
  std::uint32_t globalSize;
  std::uint32_t localSize;
};

// The widest launch of whole groups within `limit` work-items: a multiple of
// 32 (a warp), or below 32 the largest power of two; 0 for 0. A launch whose
// size is no multiple of its group's is refused (CL_INVALID_WORK_GROUP_SIZE),
// and a kernel's limit is not always one (127 and 255 are seen).
std::uint32_t WholeGroupWidth(std::uint32_t limit);

// How many work-groups of `group` work-items (not 0) keep a GPU's memory
// busy: 4 per compute unit, and at least 1024 work-items in all.
std::uint64_t GpuGroupsWanted(std::uint32_t computeUnits, std::uint32_t group);

// The shape of a fill or check launch over a chunk of `chunkWords` 32-bit
// words, where `kernelGroupLimit` is the smaller of the two kernels'
// work-group sizes. A CPU keeps the fixed shape its one thread per core runs
// fastest with: groups of 32, as many work-items as WholeGroupWidth gives
// within the limit and the plan's launch limit. Any other device gets groups
// of a multiple of 64 work-items (a wavefront, or two warps) where the
// kernels allow it, else of WholeGroupWidth, at least 4 groups per compute
// unit and 1024 work-items, no more groups than the results buffer has
// records, and no work-item without a whole 64-byte unit of the chunk to do
// (but always one group).
LaunchShape FillCheckShape(const DeviceFacts& device, std::uint32_t kernelGroupLimit, std::uint32_t chunkWords);

}  // namespace quillotron
