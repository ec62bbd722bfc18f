#include "procedures/random_access.h"

#include <algorithm>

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

constexpr std::uint32_t kCpuAccessThreads = 64;
constexpr std::uint32_t kCpuAccessGroup = 2;
constexpr std::uint32_t kAccessGroup = 64;
// The final check expects the data the random accesses left behind.
constexpr std::uint32_t kAfterRandomAccess = 1;
// Per access the kernel loops once in each of its four phases, and once per
// batch of 32 accesses around them; one more step than that is a margin for
// how a driver counts.
constexpr std::uint64_t kAccessLoopStepsPerAccess = 5;

}  // namespace

std::uint32_t AccessCount(std::uint32_t chunkWords, std::uint64_t totalWords) {
  // Chunks without a single word get no accesses (and no division by zero).
  if (totalWords == 0) return 0;
  const double scale = kRandomAccesses / static_cast<double>(totalWords);
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(static_cast<double>(chunkWords) * scale));
}

std::vector<std::uint32_t> AccessCounts(const std::vector<std::uint32_t>& wordCounts) {
  std::uint64_t totalWords = 0;
  for (std::uint32_t words : wordCounts) totalWords += words;
  std::vector<std::uint32_t> counts(wordCounts.size(), 0);
  std::transform(wordCounts.begin(), wordCounts.end(), counts.begin(),
                 [totalWords](std::uint32_t words) { return AccessCount(words, totalWords); });
  return counts;
}

std::uint64_t AccessLoopSteps(std::uint32_t accessCount, std::uint32_t words, std::uint32_t workItems) {
  // As in the kernel, only the first min(work-items, words) take part.
  const std::uint64_t owners = std::max<std::uint32_t>(std::min(workItems, words), 1);
  return kAccessLoopStepsPerAccess * ((accessCount + owners - 1) / owners);
}

AccessShape RandomAccessShape(bool cpu, std::uint32_t computeUnits, std::uint32_t kernelGroupLimit) {
  const std::uint32_t limit = std::max<std::uint32_t>(kernelGroupLimit, 1);
  if (cpu) {
    const std::uint32_t global = std::min(limit, kCpuAccessThreads);
    const std::uint32_t local = std::min(global, kCpuAccessGroup);
    return {global / local * local, local};
  }
  const std::uint32_t local = std::min(limit, kAccessGroup);
  const auto capped =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(GpuGroupsWanted(computeUnits, local), kResultRecords));
  return {capped * local, local};
}

int RunRandomAccessTest(std::uint32_t seed, TestResources resources, HostResults& hostResults) {
  if (stopRequested) return ReportStopped(5401);
  const std::int32_t start = ProcessClockMs();
  MismatchSummary summary;
  const AccessShape accessShape = RandomAccessShape(resources.device.cpu, resources.device.computeUnits,
                                                    resources.kernels[kRandomAccessAndCheck].workGroupSize);
  const auto chunkCount = resources.chunks.size();
  const std::vector<std::uint32_t> words = WordCounts(resources);
  std::uint64_t allBytes = 0;
  for (std::uint32_t chunkWords : words) allBytes += std::uint64_t{chunkWords} * 4;
  const std::uint32_t fillLimit = GroupLimit(resources.kernels[kRandomFill], resources.kernels[kRandomFillCheck]);
  std::vector<LaunchShape> fillShapes;
  fillShapes.reserve(chunkCount);
  for (std::uint32_t chunkWords : words) fillShapes.push_back(FillCheckShape(resources.device, fillLimit, chunkWords));
  const std::vector<std::uint32_t> accesses = AccessCounts(words);
  const cl_command_queue queue = resources.queue;
  const cl_kernel fill = resources.kernels[kRandomFill].kernel;
  const cl_kernel access = resources.kernels[kRandomAccessAndCheck].kernel;
  const cl_kernel check = resources.kernels[kRandomFillCheck].kernel;
  LaunchLedger ledger;

  for (std::uint32_t iteration = 0; iteration < 2; ++iteration) {
    PauseBeforeIteration();

    for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
      cl_int status =
          SetKernelArguments(fill, {resources.chunks[chunk], words[chunk], seed, iteration, resources.resultsBuffer});
      if (status != CL_SUCCESS)
        return ReportError(5410, "Error: Cannot set randomFill-AC kernel arguments!", OpenClResult(status));
      status = EnqueueKernel(queue, fill, fillShapes[chunk].globalSize, fillShapes[chunk].localSize);
      if (RefusedForMemory(status, kRandomFill, chunk, chunkCount)) return kChunkRefused;
      if (status != CL_SUCCESS) return ReportError(5420, "Error starting randomFill-AC kernel!", OpenClResult(status));
      ledger.Launched(kRandomFill, fillShapes[chunk].globalSize);
    }
    if (int code = FinishWork(queue, {.what = "randomFill-AC kernel",
                                      .bytes = allBytes,
                                      .code = 5430,
                                      .message = "Error waiting command queue to finish randomFill-AC kernel!"});
        code != 0)
      return code;

    for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
      cl_int status = SetKernelArguments(access, {resources.chunks[chunk], words[chunk], accesses[chunk], seed,
                                                  iteration, resources.resultsBuffer});
      if (status != CL_SUCCESS)
        return ReportError(5440, "Error: Cannot set randomAccessAndCheck kernel arguments!", OpenClResult(status));
      status = EnqueueKernel(queue, access, accessShape.globalSize, accessShape.localSize);
      if (RefusedForMemory(status, kRandomAccessAndCheck, chunk, chunkCount)) return kChunkRefused;
      if (status != CL_SUCCESS)
        return ReportError(5450, "Error starting randomAccessAndCheck kernel!", OpenClResult(status));
      ledger.Launched(kRandomAccessAndCheck, accessShape.globalSize);
      if (int code = FinishWork(queue, {.what = "randomAccessAndCheck kernel",
                                        .bytes = std::uint64_t{words[chunk]} * 4,
                                        .code = 5460,
                                        .message = "Error waiting command queue to finish randomAccessAndCheck kernel!"});
          code != 0)
        return code;
      if (int code = TakeFindings(resources, ledger, hostResults,
                                  LaunchGroups(accessShape.globalSize, accessShape.localSize),
                                  static_cast<std::int32_t>(chunk), 5470, 5480, summary);
          code != 0)
        return code;
      // Also a mismatch of iteration 0's final check ends the test here.
      if (summary.anyMismatch) return ReportMismatch(summary, resources);
    }

    for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
      cl_int status = SetKernelArguments(check, {resources.chunks[chunk], words[chunk], seed, iteration,
                                                 kAfterRandomAccess, resources.resultsBuffer});
      if (status != CL_SUCCESS)
        return ReportError(5485, "Error: Cannot set randomFillCheck kernel arguments!", OpenClResult(status));
      status = EnqueueKernel(queue, check, fillShapes[chunk].globalSize, fillShapes[chunk].localSize);
      if (RefusedForMemory(status, kRandomFillCheck, chunk, chunkCount)) return kChunkRefused;
      if (status != CL_SUCCESS)
        return ReportError(5487, "Error starting randomFillCheck kernel!", OpenClResult(status));
      ledger.Launched(kRandomFillCheck, fillShapes[chunk].globalSize);
      if (int code = FinishWork(queue, {.what = "randomFillCheck kernel",
                                        .bytes = std::uint64_t{words[chunk]} * 4,
                                        .code = 5489,
                                        .message = "Error waiting command queue to finish randomFillCheck kernel!"});
          code != 0)
        return code;
      if (int code = TakeFindings(resources, ledger, hostResults,
                                  LaunchGroups(fillShapes[chunk].globalSize, fillShapes[chunk].localSize),
                                  static_cast<std::int32_t>(chunk), 5491, 5493, summary);
          code != 0)
        return code;
    }
  }

  if (summary.anyMismatch) return ReportMismatch(summary, resources);
  PostTestTime(start);
  return 0;
}

}  // namespace quillotron
