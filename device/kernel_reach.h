#pragma once

// Whether the kernels reach the end of a chunk. A driver may end a kernel's
// loops early without a word: llvmpipe, under Mesa's rusticl, stops a
// work-item after 65535 loop iterations, so that a fill launched with 32
// work-items leaves everything past 32 MiB - 512 bytes of a chunk unwritten,
// while the device allocates 2 GiB at once, and a random access launch on a
// small chunk makes too many accesses per work-item to get through; the
// checks would take that for a memory fault.

#include <CL/cl.h>

#include <cstdint>

#include "common/opencl_owner.h"
#include "run/run_context.h"

namespace quillotron {

enum class Reach { Reached, NotReached, Failed };

class ReachProbe {
 public:
  // Makes the probe kernel, MarkReach, from the program that `programKernel`
  // came from, to be launched with `workItems` work-items, as many as the
  // narrowest launch of the tests; check Ready() before use.
  ReachProbe(cl_kernel programKernel, cl_command_queue queue, std::uint32_t workItems);

  bool Ready() const { return static_cast<bool>(kernel_); }
  // What the last failing OpenCL call returned; CL_SUCCESS when none failed
  // or a call's answer was only of the wrong size.
  cl_int Status() const { return status_; }

  // Whether a kernel walking the first `bytes` bytes of `chunk` as a fill
  // does, in at least `loopSteps` loop iterations per work-item, reaches
  // their last word. The host writes the word first and the kernel, at the
  // end of its walk, another value: a walk cut short leaves the host's value
  // untouched, which a faulty cell does not imitate, so only that counts as
  // not reached.
  Reach ReachesEndOf(RunContext& run, cl_mem chunk, std::uint32_t bytes, std::uint64_t loopSteps);

 private:
  cl_command_queue queue_;
  size_t workItems_;
  cl_int status_ = CL_SUCCESS;
  KernelOwner kernel_;
};

}  // namespace quillotron
