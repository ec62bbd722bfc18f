#pragma once

// One run from the kernel program file to the end of its plan, step by step:
// each step calls down into the device layer for what it makes (the program
// and its kernels, the claimed memory), holds it while the steps after it
// run, and releases it as it returns, in the reverse of the order made.

#include <CL/cl.h>

#include <array>
#include <vector>

#include "common/test_resources.h"
#include "run/run_context.h"

namespace quillotron {

// Reads the kernel program file (kernel_program_loader.h) and runs it on the
// run's device. Returns 85, 86 or 87, otherwise what RunFromSource returned.
int RunFromKernelProgramFile(RunContext& run);

// Builds `source` (program_build.h) for `device` and runs the tests with its
// kernels. Returns 2, 4, 5, a kernel's code, or what RunOnKernels returned.
int RunFromSource(RunContext& run, cl_device_id device, std::vector<unsigned char> source);

// Claims the memory (device_memory.h) and runs the test sequence on it.
// Returns the claim's error, or what the test sequence returned.
int RunOnKernels(RunContext& run, cl_device_id device, cl_context context,
                 const std::array<KernelEntry, kKernelCount>& kernels);

}  // namespace quillotron
