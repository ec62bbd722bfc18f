#include "procedures/walking_inversions.h"

#include <array>
#include "procedures/fill_check_frame.h"
#include "run/progress_reporting.h"
#include "run/run_context.h"

namespace quillotron {

int RunStridingBitsTest(RunContext& run, std::int32_t stride, std::int32_t offset, std::int32_t backwards,
                        TestResources resources, HostResults& hostResults) {
  if (stopRequested) return ReportStopped(run, 5101);
  const auto strideBits = static_cast<std::uint32_t>(stride);
  const auto offsetBits = static_cast<std::uint32_t>(offset);
  const auto direction = static_cast<std::uint32_t>(backwards);
  const std::uint32_t limit = GroupLimit(resources.kernels[kStridingBits], resources.kernels[kStridingBitsCheck]);
  FillCheckTest test{
      .fill = kStridingBits,
      .check = kStridingBitsCheck,
      .shape = [device = resources.device,
                limit](std::uint32_t chunkWords) { return FillCheckShape(device, limit, chunkWords); },
      .fillArguments =
          [=](cl_mem chunk, std::uint32_t wordCount, std::uint32_t iteration) {
            return std::vector<KernelArgument>{chunk, wordCount, strideBits, offsetBits, iteration, direction};
          },
      .checkExtras = {},
      .errors =
          {
              .setFillArguments = {5130, "Error: Cannot set stridingBits kernel arguments!"},
              .startFill = {5140, "Error starting stridingBits kernel!"},
              .waitFill = {5150, "Error waiting command queue to finish stridingBits kernel!", "stridingBits kernel"},
              .setCheckArguments = {5140, "Error: Cannot set stridingBitsCheck kernel arguments!"},
              .startCheck = {5140, "Error starting stridingBitsCheck kernel!"},
              .waitCheck = {5150, "Error waiting command queue to finish stridingBitsCheck kernel!",
                            "stridingBitsCheck kernel"},
              .read = 5160,
              .waitRead = 5170,
          },
      .afterScan = {},
      .rereads = kWalkingInversionsTest.rereads,
  };
  return RunFillCheckTest(run, test, resources, hostResults);
}

namespace {

// A launch of each kernel as a pass of stride 5 at offset 0 gives it.
std::vector<KernelArgument> StrideFive(cl_mem chunk, std::uint32_t words, std::uint32_t) {
  return {chunk, words, 5u, 0u, 0u, 0u};
}

constexpr std::array<TestKernel, 2> kWalkingInversionsKernels = {{
    {kStridingBits, 120, 125, StrideFive},
    {kStridingBitsCheck, 130, 140, StrideFive},
}};

}  // namespace

constexpr TestDefinition kWalkingInversionsTest{kWalkingInversionsKernels, FillAndCheckBytes, true};

}  // namespace quillotron
