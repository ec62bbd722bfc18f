#pragma once

// The OpenCL calls every memory test makes per chunk: setting a kernel's
// arguments, launching it in one dimension, and the chunk bookkeeping.

#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "common/test_resources.h"
#include "run/run_context.h"

namespace quillotron {

// A kernel argument: a buffer (set with the size of its handle) or a 32-bit
// value (set as 4 bytes).
using KernelArgument = std::variant<cl_mem, std::uint32_t>;

// Sets every argument in index order, also after one has failed, and returns
// the first failing result, or CL_SUCCESS when all succeeded.
cl_int SetKernelArguments(cl_kernel kernel, const std::vector<KernelArgument>& arguments);

// One-dimensional launch of `globalSize` work-items in groups of `localSize`.
cl_int EnqueueKernel(cl_command_queue queue, cl_kernel kernel, std::uint32_t globalSize, std::uint32_t localSize);

// Whether `status` refused the launch of `kernel` on the chunk in `slot` of
// `chunkCount` for want of memory; if so, notes it in the run's
// refusedChunk, and the test returns kChunkRefused. Drivers say so with
// CL_MEM_OBJECT_ALLOCATION_FAILURE (one that gives a chunk its memory only at
// the first kernel on it) or CL_OUT_OF_RESOURCES (one that takes a launch's
// scratch anew at every launch), at any launch of a pass. With one chunk,
// nothing can go back, and CL_OUT_OF_RESOURCES is not one: the launch's own
// error tells it, as it tells every other failed launch.
bool RefusedForMemory(RunContext& run, cl_int status, KernelIndex kernel, std::size_t slot, std::size_t chunkCount);

// The most work-items of the launches whose size the plan fixes everywhere
// (the block copies, whose distances are multiples of it, and the fill and
// check launches on a CPU).
inline constexpr std::uint32_t kPlanLaunchLimit = 1024;

// The smaller of the two kernels' work-group sizes.
std::uint32_t GroupLimit(const KernelEntry& first, const KernelEntry& second);

// The smallest of the two kernels' work-group sizes and kPlanLaunchLimit.
std::uint32_t ThreadLimit(const KernelEntry& first, const KernelEntry& second);

// Each chunk's length in 32-bit words (its size / 4; 0 when the size cannot
// be read).
std::vector<std::uint32_t> WordCounts(const TestResources& resources);

}  // namespace quillotron
