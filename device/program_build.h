#pragma once

// The run's OpenCL context, its kernel program built from the source text,
// and the test kernels created from it.

#include <CL/cl.h>

#include <array>
#include <vector>

#include "common/opencl_owner.h"
#include "common/test_resources.h"
#include "run/run_context.h"

namespace quillotron {

// What BuildProgram makes. Released as it ends: the kernels from the last
// created to the first, the program, and the context last.
struct BuiltProgram {
  ContextOwner context;
  ProgramOwner program;
  std::array<KernelOwner, kKernelCount> owners;
  std::array<KernelEntry, kKernelCount> kernels{};
};

// Builds the program for `device` from `source` (the kernel program file's
// body: the text and one terminating byte) into `built`, and creates the
// test kernels with their work-group sizes. Returns 0, or 2, 4, 5 or a
// kernel's code.
int BuildProgram(RunContext& run, cl_device_id device, std::vector<unsigned char> source, BuiltProgram& built);

}  // namespace quillotron
