#pragma once

// The course of a memory test that writes every chunk with one kernel and
// verifies it with another: two iterations, each filling all chunks back to
// back and then checking them one at a time, since all checks share the one
// results buffer. Used by the sequential random data, walking inversions,
// block copy and own address tests.

#include <cstdint>
#include <functional>
#include <vector>

#include "common/mismatch_record.h"
#include "common/test_resources.h"
#include "procedures/check_step.h"
#include "procedures/kernel_launch.h"
#include "procedures/launch_shape.h"
#include "run/run_context.h"

namespace quillotron {

// The error each step reports when its OpenCL call fails.
struct FillCheckErrors {
  StepError setFillArguments;
  StepError startFill;
  WaitError waitFill;
  StepError setCheckArguments;
  StepError startCheck;
  WaitError waitCheck;
  int read;
  int waitRead;
};

struct FillCheckTest {
  KernelIndex fill;
  KernelIndex check;
  // The shape of both kernels' launches over a chunk of that many words.
  std::function<LaunchShape(std::uint32_t chunkWords)> shape;
  // The fill kernel's arguments for one chunk in one iteration.
  std::function<std::vector<KernelArgument>(cl_mem chunk, std::uint32_t wordCount, std::uint32_t iteration)>
      fillArguments;
  // What the check kernel takes after the fill kernel's arguments and before
  // the results buffer.
  std::vector<KernelArgument> checkExtras;
  FillCheckErrors errors;
  // Runs after each chunk's records have been scanned; may be empty.
  std::function<void(const HostResults&)> afterScan;
  // Whether a check re-reads the lowest failing byte it found, as the test's
  // definition says.
  bool rereads;
};

// Runs both iterations over every chunk and ends with the mismatch report
// (-1) or the test time line (0); a failing call is reported and its code
// returned at once.
int RunFillCheckTest(RunContext& run, const FillCheckTest& test, const TestResources& resources,
                     HostResults& hostResults);

}  // namespace quillotron
