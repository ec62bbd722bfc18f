#include "procedures/random_access.h"

#include <algorithm>
#include <array>

#include "common/saturate.h"
#include "procedures/check_step.h"
#include "procedures/iteration_pause.h"
#include "procedures/kernel_launch.h"
#include "procedures/launch_shape.h"
#include "procedures/mismatch_frame.h"
#include "run/process_clock.h"
#include "run/progress_reporting.h"
#include "run/run_context.h"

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

constexpr LaunchErrors kAccessFillErrors{
    .setArguments = {5410, "Error: Cannot set randomFill-AC kernel arguments!"},
    .start = {5420, "Error starting randomFill-AC kernel!"},
};
constexpr WaitError kAccessFillWait{5430, "Error waiting command queue to finish randomFill-AC kernel!",
                              "randomFill-AC kernel"};
constexpr CheckErrors kAccessCheckErrors{
    .launch = {.setArguments = {5440, "Error: Cannot set randomAccessAndCheck kernel arguments!"},
               .start = {5450, "Error starting randomAccessAndCheck kernel!"}},
    .wait = {5460, "Error waiting command queue to finish randomAccessAndCheck kernel!", "randomAccessAndCheck kernel"},
    .read = 5470,
    .waitRead = 5480,
};
constexpr CheckErrors kAccessFinalCheckErrors{
    .launch = {.setArguments = {5485, "Error: Cannot set randomFillCheck kernel arguments!"},
               .start = {5487, "Error starting randomFillCheck kernel!"}},
    .wait = {5489, "Error waiting command queue to finish randomFillCheck kernel!", "randomFillCheck kernel"},
    .read = 5491,
    .waitRead = 5493,
};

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

int RunRandomAccessTest(RunContext& run, std::uint32_t seed, TestResources resources, HostResults& hostResults) {
  if (stopRequested) return ReportStopped(run, 5401);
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
  const LaunchShape accessLaunch{accessShape.globalSize, accessShape.localSize};
  ChunkSteps steps(run, resources, hostResults, summary);

  for (std::uint32_t iteration = 0; iteration < 2; ++iteration) {
    PauseBeforeIteration(run);

    for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
      if (int code = steps.Launch({kRandomFill, chunk, fillShapes[chunk],
                                   {resources.chunks[chunk], words[chunk], seed, iteration}},
                                  kAccessFillErrors);
          code != 0)
        return code;
    }
    if (int code = steps.Finish(kAccessFillWait, allBytes); code != 0) return code;

    for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
      if (int code = steps.Check({kRandomAccessAndCheck, chunk, accessLaunch,
                                  {resources.chunks[chunk], words[chunk], accesses[chunk], seed, iteration}},
                                 std::uint64_t{words[chunk]} * 4, kAccessCheckErrors);
          code != 0)
        return code;
      // Also a mismatch of iteration 0's final check ends the test here.
      if (summary.anyMismatch) return ReportMismatch(run, summary, resources);
    }

    for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
      if (int code = steps.Check({kRandomFillCheck, chunk, fillShapes[chunk],
                                  {resources.chunks[chunk], words[chunk], seed, iteration, kAfterRandomAccess}},
                                 std::uint64_t{words[chunk]} * 4, kAccessFinalCheckErrors);
          code != 0)
        return code;
    }
  }

  if (summary.anyMismatch) return ReportMismatch(run, summary, resources);
  PostTestTime(run, start);
  return 0;
}

namespace {

// 64 accesses from seed 1, in the first iteration.
constexpr std::array<TestKernel, 1> kRandomAccessKernels = {{
    {kRandomAccessAndCheck, 190, 191,
     [](cl_mem chunk, std::uint32_t words, std::uint32_t) {
       return std::vector<KernelArgument>{chunk, words, 64u, 1u, 0u};
     }},
}};

// Its fill and check, and a random access counts as one read and one write
// of its word: reading back the complement and restoring the word find it in
// the cache.
std::uint64_t AccessPassBytes(const PassTraffic& pass) {
  std::vector<std::uint32_t> words;
  for (std::uint64_t chunk : pass.chunkBytes) words.push_back(SaturateToUint32(chunk / 4));
  std::uint64_t bytes = FillAndCheckBytes(pass);
  for (std::uint32_t accesses : AccessCounts(words)) bytes += kPassIterations * accesses * 8;
  return bytes;
}

}  // namespace

constexpr TestDefinition kRandomAccessTest{kRandomAccessKernels, AccessPassBytes, false};

}  // namespace quillotron
