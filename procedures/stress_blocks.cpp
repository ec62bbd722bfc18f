#include "procedures/stress_blocks.h"

#include <algorithm>
#include <array>
#include <vector>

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

// The memory layer makes sure that kernels reach three loop steps per 16-byte
// element of a chunk and work-item; a round takes two per unit and, in its
// blocks, one more per 32 units. A unit is four elements in the stretches of
// a processor and one element in the interleaved layout of any other device.
constexpr std::uint32_t kStretchesRoundsPerLaunch = 4;
constexpr std::uint32_t kInterleavedRoundsPerLaunch = 1;

// The final check compares with RandomFill's data, not with what random
// accesses left.
constexpr std::uint32_t kFinalCheckPlainFill = 0;

constexpr LaunchErrors kStressFillErrors{
    .setArguments = {5910, "Error: Cannot set randomFill-SB kernel arguments!"},
    .start = {5920, "Error starting randomFill-SB kernel!"},
};
constexpr WaitError kStressFillWait{5930, "Error waiting command queue to finish randomFill-SB kernel!",
                                    "randomFill-SB kernel"};
constexpr CheckErrors kStressCheckErrors{
    .launch = {.setArguments = {5940, "Error: Cannot set stressBlocksAndCheck kernel arguments!"},
               .start = {5950, "Error starting stressBlocksAndCheck kernel!"}},
    .wait = {5960, "Error waiting command queue to finish stressBlocksAndCheck kernel!", "stressBlocksAndCheck kernel"},
    .read = 5970,
    .waitRead = 5975,
};
constexpr CheckErrors kStressFinalCheckErrors{
    .launch = {.setArguments = {5980, "Error: Cannot set randomFillCheck-SB kernel arguments!"},
               .start = {5985, "Error starting randomFillCheck-SB kernel!"}},
    .wait = {5990, "Error waiting command queue to finish randomFillCheck-SB kernel!", "randomFillCheck-SB kernel"},
    .read = 5993,
    .waitRead = 5995,
};

}  // namespace

std::uint32_t StressRoundsPerLaunch(const DeviceFacts& device) {
  return device.cpu ? kStretchesRoundsPerLaunch : kInterleavedRoundsPerLaunch;
}

int RunStressBlocksTest(RunContext& run, std::uint32_t seed, std::uint32_t rounds, TestResources resources,
                        HostResults& hostResults) {
  if (stopRequested) return ReportStopped(run, 5901);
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
  ChunkSteps steps(run, resources, hostResults, summary);

  PauseBeforeIteration(run);
  for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
    if (int code = steps.Launch(
            {kRandomFill, chunk, fillShapes[chunk], {resources.chunks[chunk], words[chunk], seed, 0u}},
            kStressFillErrors);
        code != 0)
      return code;
  }
  if (int code = steps.Finish(kStressFillWait, allBytes); code != 0) return code;

  for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
    // Each launch's records are read back before the next one overwrites them.
    for (std::uint32_t done = 0; done < rounds; done += roundsPerLaunch) {
      const std::uint32_t count = std::min(roundsPerLaunch, rounds - done);
      if (int code = steps.Check({kStressBlocksAndCheck, chunk, stressShapes[chunk],
                                  {resources.chunks[chunk], words[chunk], seed, done, count}},
                                 std::uint64_t{words[chunk]} * 4 * 2 * count, kStressCheckErrors);
          code != 0)
        return code;
    }
  }

  for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
    if (int code = steps.Check({kRandomFillCheck, chunk, fillShapes[chunk],
                                {resources.chunks[chunk], words[chunk], seed, rounds & 1u, kFinalCheckPlainFill}},
                               std::uint64_t{words[chunk]} * 4, kStressFinalCheckErrors);
        code != 0)
      return code;
  }

  if (summary.anyMismatch) return ReportMismatch(run, summary, resources);
  PostTestTime(run, start);
  return 0;
}

namespace {

// One round from seed 1, in the first launch.
constexpr std::array<TestKernel, 1> kStressBlocksKernels = {{
    {kStressBlocksAndCheck, 590, 591,
     [](cl_mem chunk, std::uint32_t words, std::uint32_t) {
       return std::vector<KernelArgument>{chunk, words, 1u, 0u, 1u};
     }},
}};

// A fill, every round a read and a write of every chunk, a check.
std::uint64_t StressPassBytes(const PassTraffic& pass) {
  return (2 * std::uint64_t{kStressRounds} + 2) * pass.totalBytes;
}

}  // namespace

constexpr TestDefinition kStressBlocksTest{kStressBlocksKernels, StressPassBytes, false};

}  // namespace quillotron
