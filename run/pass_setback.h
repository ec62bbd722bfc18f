#pragma once

// What stopped a pass that must run again on other chunks: a launch the
// driver refused for want of memory, or launches it ended early. The step
// that met it notes it in the run and returns its code, having reported
// nothing; the test sequence decides what becomes of the chunks.

#include <CL/cl.h>

#include <cstdint>

#include "common/test_resources.h"

namespace quillotron {

// The result of a memory test whose launch the driver refused for want of
// memory; RunContext::refusedChunk tells where.
inline constexpr int kChunkRefused = -3;

// The result of a memory test that met a launch that did not finish;
// RunContext::shortLaunch says which.
inline constexpr int kShortLaunch = -2;

struct RefusedChunk {
  KernelIndex kernel = kRandomFill;
  int slot = 0;
  cl_int status = CL_MEM_OBJECT_ALLOCATION_FAILURE;
};

// The kernel whose launches fell short, and by how much.
struct ShortLaunch {
  KernelIndex kernel = kRandomFill;
  std::uint32_t finished = 0;
  std::uint32_t launched = 0;
};

}  // namespace quillotron
