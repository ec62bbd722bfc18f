#pragma once

// Claims as much of the device's global memory as the driver gives, in up to
// 16 chunks, with the run's command queue and results buffer, and runs the
// memory tests on it.

#include <CL/cl.h>

#include <array>
#include <cstdint>

#include "common/opencl_owner.h"
#include "common/test_resources.h"

namespace quillotron {

// Runs the test sequence on the claimed memory. Returns 406, 407, 410, 460,
// 464 or 470 for its own failures, otherwise what the test sequence returned.
int AllocateChunksAndRun(cl_device_id device, cl_context context,
                         const std::array<KernelEntry, kKernelCount>& kernels);

// Claims as if the device had at most this much global memory (and could
// allocate no more than that at once); 0 for no limit. Set before a run starts.
void SetDeviceMemoryLimit(std::uint64_t bytes);

inline constexpr int kMaxChunks = 16;

using ChunkSlots = std::array<BufferOwner, kMaxChunks>;

// Tries to fill one slot with a buffer of `size` bytes, proven by a one-word
// write; a refused buffer or a failed write leaves the slot null.
void CreateChunk(ChunkSlots& chunks, int index, std::uint32_t size, cl_context context, cl_command_queue queue);

std::uint64_t TotalChunkSize(const ChunkSlots& chunks, int count);

// Gives back chunks from the highest slot down, but never slot 0, until the
// total no longer exceeds `limit`; logs what it does.
void TrimSpill(ChunkSlots& chunks, int& count, std::uint64_t limit);

}  // namespace quillotron
