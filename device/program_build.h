#pragma once

// The run's OpenCL context, its kernel program built from the source text,
// and the test kernels created from it.

#include <CL/cl.h>

#include <vector>

namespace quillotron {

// Builds the program for `device` from `source` (the kernel program file's
// body: the text and one terminating byte), creates the kernels and runs the
// memory tests. Returns 2, 4, 5, a kernel's code, or what the tests returned.
int BuildProgramAndRun(cl_device_id device, std::vector<unsigned char> source);

// Creates the test kernels with their work-group sizes and runs the memory
// layer. Returns one of the kernels' codes or what the memory layer returned.
int CreateKernelsAndRun(cl_device_id device, cl_context context, cl_program program);

}  // namespace quillotron
