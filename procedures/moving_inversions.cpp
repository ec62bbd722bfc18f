#include "procedures/moving_inversions.h"

#include <vector>

#include "run/bounded_wait.h"
#include "run/process_clock.h"
#include "run/progress_reporting.h"
#include "run/run_status.h"
#include "procedures/iteration_pause.h"
#include "procedures/kernel_launch.h"
#include "procedures/launch_shape.h"
#include "procedures/mismatch_frame.h"

namespace quillotron {

namespace {

// The sweeps in their order, as the kernel names them.
enum Sweep : std::uint32_t {
  kSweepUp = 0,
  kSweepDown = 1,
  kFinalCheck = 2,
};

}  // namespace

InversionPattern SolidPattern(std::uint32_t pattern) { return {.pattern = pattern, .walking = 0, .shift = 0}; }

InversionPattern WalkingOnePattern(std::int32_t pass) {
  return {.pattern = 1, .walking = 1, .shift = static_cast<std::uint32_t>(pass) % 32};
}

int RunMovingInversionsTest(InversionPattern pattern, TestResources resources, HostResults& hostResults) {
  if (stopRequested) return ReportStopped(5701);
  const std::int32_t start = ProcessClockMs();
  MismatchSummary summary;
  const auto chunkCount = resources.chunks.size();
  const std::vector<std::uint32_t> words = WordCounts(resources);
  std::uint64_t allBytes = 0;
  for (std::uint32_t chunkWords : words) allBytes += std::uint64_t{chunkWords} * 4;
  const std::uint32_t limit =
      GroupLimit(resources.kernels[kMovingInversionsFill], resources.kernels[kMovingInversionsCheck]);
  std::vector<LaunchShape> shapes;
  shapes.reserve(chunkCount);
  for (std::uint32_t chunkWords : words) shapes.push_back(FillCheckShape(resources.device, limit, chunkWords));
  const cl_command_queue queue = resources.queue;
  const cl_kernel fill = resources.kernels[kMovingInversionsFill].kernel;
  const cl_kernel sweep = resources.kernels[kMovingInversionsCheck].kernel;
  LaunchLedger ledger;

  PauseBeforeIteration();
  for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
    cl_int status = SetKernelArguments(fill, {resources.chunks[chunk], words[chunk], pattern.pattern, pattern.walking,
                                              pattern.shift, resources.resultsBuffer});
    if (status != CL_SUCCESS)
      return ReportError(5710, "Error: Cannot set movingInversionsFill kernel arguments!", OpenClResult(status));
    status = EnqueueKernel(queue, fill, shapes[chunk].globalSize, shapes[chunk].localSize);
    if (RefusedForMemory(status, kMovingInversionsFill, chunk, chunkCount)) return kChunkRefused;
    if (status != CL_SUCCESS)
      return ReportError(5720, "Error starting movingInversionsFill kernel!", OpenClResult(status));
    ledger.Launched(kMovingInversionsFill, shapes[chunk].globalSize);
  }
  if (int code = FinishWork(queue, {.what = "movingInversionsFill kernel",
                                    .bytes = allBytes,
                                    .code = 5730,
                                    .message = "Error waiting command queue to finish movingInversionsFill kernel!"});
      code != 0)
    return code;

  for (const Sweep kind : {kSweepUp, kSweepDown, kFinalCheck}) {
    for (size_t visit = 0; visit < chunkCount; ++visit) {
      // The downward sweep takes the chunks from the last to the first, as
      // it takes the words of each.
      const size_t chunk = kind == kSweepDown ? chunkCount - 1 - visit : visit;
      cl_int status = SetKernelArguments(sweep, {resources.chunks[chunk], words[chunk], pattern.pattern,
                                                 pattern.walking, pattern.shift, std::uint32_t{kind},
                                                 resources.resultsBuffer});
      if (status != CL_SUCCESS)
        return ReportError(5740, "Error: Cannot set movingInversionsCheck kernel arguments!", OpenClResult(status));
      status = EnqueueKernel(queue, sweep, shapes[chunk].globalSize, shapes[chunk].localSize);
      if (RefusedForMemory(status, kMovingInversionsCheck, chunk, chunkCount)) return kChunkRefused;
      if (status != CL_SUCCESS)
        return ReportError(5750, "Error starting movingInversionsCheck kernel!", OpenClResult(status));
      ledger.Launched(kMovingInversionsCheck, shapes[chunk].globalSize);
      if (int code =
              FinishWork(queue, {.what = "movingInversionsCheck kernel",
                                 .bytes = std::uint64_t{words[chunk]} * 4,
                                 .code = 5760,
                                 .message = "Error waiting command queue to finish movingInversionsCheck kernel!"});
          code != 0)
        return code;
      if (int code = TakeFindings(resources, ledger, hostResults,
                                  LaunchGroups(shapes[chunk].globalSize, shapes[chunk].localSize),
                                  static_cast<std::int32_t>(chunk), 5770, 5780, summary);
          code != 0)
        return code;
    }
  }

  if (summary.anyMismatch) return ReportMismatch(summary, resources);
  PostTestTime(start);
  return 0;
}

}  // namespace quillotron
