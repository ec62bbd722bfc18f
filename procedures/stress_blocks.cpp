#include "procedures/stress_blocks.h"

#include <algorithm>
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

// The memory layer makes sure that kernels reach three loop steps per 16-byte
// element of a chunk and work-item; a round takes two per unit and, in its
// blocks, one more per 32 units. A unit is four elements in the stretches of
// a processor and one element in the interleaved layout of any other device.
constexpr std::uint32_t kStretchesRoundsPerLaunch = 4;
constexpr std::uint32_t kInterleavedRoundsPerLaunch = 1;

// The final check compares with RandomFill's data, not with what random
// accesses left.
constexpr std::uint32_t kFinalCheckPlainFill = 0;

}  // namespace

std::uint32_t StressRoundsPerLaunch(const DeviceFacts& device) {
  return device.cpu ? kStretchesRoundsPerLaunch : kInterleavedRoundsPerLaunch;
}

int RunStressBlocksTest(std::uint32_t seed, std::uint32_t rounds, TestResources resources, HostResults& hostResults) {
  if (stopRequested) return ReportStopped(5901);
  const std::int32_t start = ProcessClockMs();
  MismatchSummary summary;
  const auto chunkCount = resources.chunks.size();
  const std::vector<std::uint32_t> words = WordCounts(resources);
  std::uint64_t allBytes = 0;
  for (std::uint32_t chunkWords : words) allBytes += std::uint64_t{chunkWords} * 4;
  const std::uint32_t fillLimit = GroupLimit(resources.kernels[kRandomFill], resources.kernels[kRandomFillCheck]);
  const KernelEntry& stressKernel = resources.kernels[kStressBlocksAndCheck];
  const std::uint32_t stressLimit = GroupLimit(stressKernel, stressKernel);
  std::vector<LaunchShape> fillShapes;
  std::vector<LaunchShape> stressShapes;
  fillShapes.reserve(chunkCount);
  stressShapes.reserve(chunkCount);
  for (std::uint32_t chunkWords : words) {
    fillShapes.push_back(FillCheckShape(resources.device, fillLimit, chunkWords));
    stressShapes.push_back(FillCheckShape(resources.device, stressLimit, chunkWords));
  }
  const std::uint32_t roundsPerLaunch = StressRoundsPerLaunch(resources.device);
  const cl_command_queue queue = resources.queue;
  const cl_kernel fill = resources.kernels[kRandomFill].kernel;
  const cl_kernel stress = resources.kernels[kStressBlocksAndCheck].kernel;
  const cl_kernel check = resources.kernels[kRandomFillCheck].kernel;
  LaunchLedger ledger;

  PauseBeforeIteration();
  for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
    cl_int status = SetKernelArguments(fill, {resources.chunks[chunk], words[chunk], seed, 0u, resources.resultsBuffer});
    if (status != CL_SUCCESS)
      return ReportError(5910, "Error: Cannot set randomFill-SB kernel arguments!", OpenClResult(status));
    status = EnqueueKernel(queue, fill, fillShapes[chunk].globalSize, fillShapes[chunk].localSize);
    if (RefusedForMemory(status, kRandomFill, chunk, chunkCount)) return kChunkRefused;
    if (status != CL_SUCCESS) return ReportError(5920, "Error starting randomFill-SB kernel!", OpenClResult(status));
    ledger.Launched(kRandomFill, fillShapes[chunk].globalSize);
  }
  if (int code = FinishWork(queue, {.what = "randomFill-SB kernel",
                                    .bytes = allBytes,
                                    .code = 5930,
                                    .message = "Error waiting command queue to finish randomFill-SB kernel!"});
      code != 0)
    return code;

  for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
    // Each launch's records are read back before the next one overwrites them.
    for (std::uint32_t done = 0; done < rounds; done += roundsPerLaunch) {
      const std::uint32_t count = std::min(roundsPerLaunch, rounds - done);
      cl_int status = SetKernelArguments(
          stress, {resources.chunks[chunk], words[chunk], seed, done, count, resources.resultsBuffer});
      if (status != CL_SUCCESS)
        return ReportError(5940, "Error: Cannot set stressBlocksAndCheck kernel arguments!", OpenClResult(status));
      status = EnqueueKernel(queue, stress, stressShapes[chunk].globalSize, stressShapes[chunk].localSize);
      if (RefusedForMemory(status, kStressBlocksAndCheck, chunk, chunkCount)) return kChunkRefused;
      if (status != CL_SUCCESS) return ReportError(5950, "Error starting stressBlocksAndCheck kernel!", OpenClResult(status));
      ledger.Launched(kStressBlocksAndCheck, stressShapes[chunk].globalSize);
      if (int code = FinishWork(queue, {.what = "stressBlocksAndCheck kernel",
                                        .bytes = std::uint64_t{words[chunk]} * 4 * 2 * count,
                                        .code = 5960,
                                        .message = "Error waiting command queue to finish stressBlocksAndCheck kernel!"});
          code != 0)
        return code;
      if (int code = TakeFindings(resources, ledger, hostResults,
                                  LaunchGroups(stressShapes[chunk].globalSize, stressShapes[chunk].localSize),
                                  static_cast<std::int32_t>(chunk), 5970, 5975, summary);
          code != 0)
        return code;
    }
  }

  for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
    cl_int status = SetKernelArguments(check, {resources.chunks[chunk], words[chunk], seed, rounds & 1u, kFinalCheckPlainFill,
                                               resources.resultsBuffer});
    if (status != CL_SUCCESS)
      return ReportError(5980, "Error: Cannot set randomFillCheck-SB kernel arguments!", OpenClResult(status));
    status = EnqueueKernel(queue, check, fillShapes[chunk].globalSize, fillShapes[chunk].localSize);
    if (RefusedForMemory(status, kRandomFillCheck, chunk, chunkCount)) return kChunkRefused;
    if (status != CL_SUCCESS)
      return ReportError(5985, "Error starting randomFillCheck-SB kernel!", OpenClResult(status));
    ledger.Launched(kRandomFillCheck, fillShapes[chunk].globalSize);
    if (int code = FinishWork(queue, {.what = "randomFillCheck-SB kernel",
                                      .bytes = std::uint64_t{words[chunk]} * 4,
                                      .code = 5990,
                                      .message = "Error waiting command queue to finish randomFillCheck-SB kernel!"});
        code != 0)
      return code;
    if (int code = TakeFindings(resources, ledger, hostResults,
                                LaunchGroups(fillShapes[chunk].globalSize, fillShapes[chunk].localSize),
                                static_cast<std::int32_t>(chunk), 5993, 5995, summary);
        code != 0)
      return code;
  }

  if (summary.anyMismatch) return ReportMismatch(summary, resources);
  PostTestTime(start);
  return 0;
}

}  // namespace quillotron
