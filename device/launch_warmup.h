#pragma once

// Launches every kernel of the plan once, before the memory is claimed. GPU
// drivers give a kernel's launches the memory they need beyond its buffers
// at its first launch (NVIDIA grows the per-thread local memory, ROCm
// allocates scratch) and keep it; after a claim up to the last byte, the
// random access kernel's first launch, in test 4, would find none left.
// Launched while the memory is still free, the driver takes it now, and the
// claim gets what is left.

#include <CL/cl.h>

#include <array>

#include "common/test_resources.h"
#include "run/run_context.h"

namespace quillotron {

// Launches each kernel once, one group of at most 64 work-items, on a chunk
// of 16 KiB and a results buffer of its own that it releases before it
// returns, then waits for them. Returns 0, or error 478 (naming the first
// kernel that could not be launched, or telling that the wait failed); a
// device that does not finish in time ends the run with error 474.
int WarmUpKernels(RunContext& run, cl_context context, cl_command_queue queue,
                  const std::array<KernelEntry, kKernelCount>& kernels);

}  // namespace quillotron
