#include "procedures/moving_inversions.h"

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

// The sweeps in their order, as the kernel names them.
enum Sweep : std::uint32_t {
  kSweepUp = 0,
  kSweepDown = 1,
  kFinalCheck = 2,
};

constexpr LaunchErrors kInversionsFillErrors{
    .setArguments = {5710, "Error: Cannot set movingInversionsFill kernel arguments!"},
    .start = {5720, "Error starting movingInversionsFill kernel!"},
};
constexpr WaitError kInversionsFillWait{5730, "Error waiting command queue to finish movingInversionsFill kernel!",
                                        "movingInversionsFill kernel"};
constexpr CheckErrors kInversionsCheckErrors{
    .launch = {.setArguments = {5740, "Error: Cannot set movingInversionsCheck kernel arguments!"},
               .start = {5750, "Error starting movingInversionsCheck kernel!"}},
    .wait = {5760, "Error waiting command queue to finish movingInversionsCheck kernel!",
             "movingInversionsCheck kernel"},
    .read = 5770,
    .waitRead = 5780,
};

}  // namespace

InversionPattern SolidPattern(std::uint32_t pattern) { return {.pattern = pattern, .walking = 0, .shift = 0}; }

InversionPattern WalkingOnePattern(std::int32_t pass) {
  return {.pattern = 1, .walking = 1, .shift = static_cast<std::uint32_t>(pass) % 32};
}

int RunMovingInversionsTest(RunContext& run, InversionPattern pattern, TestResources resources,
                            HostResults& hostResults) {
  if (stopRequested) return ReportStopped(run, 5701);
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
  ChunkSteps steps(run, resources, hostResults, summary);

  PauseBeforeIteration(run);
  for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
    if (int code = steps.Launch({kMovingInversionsFill, chunk, shapes[chunk],
                                 {resources.chunks[chunk], words[chunk], pattern.pattern, pattern.walking,
                                  pattern.shift}},
                                kInversionsFillErrors);
        code != 0)
      return code;
  }
  if (int code = steps.Finish(kInversionsFillWait, allBytes); code != 0) return code;

  for (const Sweep kind : {kSweepUp, kSweepDown, kFinalCheck}) {
    for (size_t visit = 0; visit < chunkCount; ++visit) {
      // The downward sweep takes the chunks from the last to the first, as
      // it takes the words of each.
      const size_t chunk = kind == kSweepDown ? chunkCount - 1 - visit : visit;
      if (int code = steps.Check({kMovingInversionsCheck, chunk, shapes[chunk],
                                  {resources.chunks[chunk], words[chunk], pattern.pattern, pattern.walking,
                                   pattern.shift, std::uint32_t{kind}}},
                                 std::uint64_t{words[chunk]} * 4, kInversionsCheckErrors);
          code != 0)
        return code;
    }
  }

  if (summary.anyMismatch) return ReportMismatch(run, summary, resources);
  PostTestTime(run, start);
  return 0;
}

namespace {

// A launch of each kernel with the pattern 1, in the first sweep.
constexpr std::array<TestKernel, 2> kMovingInversionsKernels = {{
    {kMovingInversionsFill, 200, 201,
     [](cl_mem chunk, std::uint32_t words, std::uint32_t) {
       return std::vector<KernelArgument>{chunk, words, 1u, 1u, 0u};
     }},
    {kMovingInversionsCheck, 210, 211,
     [](cl_mem chunk, std::uint32_t words, std::uint32_t) {
       return std::vector<KernelArgument>{chunk, words, 1u, 1u, 0u, 0u};
     }},
}};

// A fill, two sweeps that each read and write every chunk, a check.
std::uint64_t InversionsPassBytes(const PassTraffic& pass) { return 6 * pass.totalBytes; }

}  // namespace

constexpr TestDefinition kMovingInversionsTest{kMovingInversionsKernels, InversionsPassBytes, false};

}  // namespace quillotron
