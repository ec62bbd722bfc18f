#include "procedures/block_copy.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/number_format.h"
#include "procedures/fill_check_frame.h"
#include "run/progress_reporting.h"
#include "run/run_context.h"

namespace quillotron {

CopyBlocksShape ShapeCopyBlocks(std::uint32_t threadLimit, std::uint32_t groupSize, std::uint32_t groupCount,
                                std::uint32_t minDistance, std::uint32_t maxDistance) {
  if (groupSize == 0) return {0, 0, 0};
  // In 64 bits, so that a large group count cannot wrap the product.
  const std::uint64_t requested = std::uint64_t{groupSize} * groupCount;
  const auto items = static_cast<std::uint32_t>(std::min<std::uint64_t>(threadLimit, requested));
  const std::uint32_t global = items / groupSize * groupSize;
  if (global == 0) return {0, 0, 0};
  // Rounded up without forming minDistance - 1 + G, which could wrap.
  const std::uint32_t minMultiple = minDistance / global + (minDistance % global != 0 ? 1 : 0);
  const std::uint32_t maxMultiple = std::max(maxDistance / global, minMultiple);
  return {global, minMultiple * global, maxMultiple * global};
}

double CopiedShare(const CopyPassArguments& pass, std::uint32_t threadLimit) {
  const CopyBlocksShape shape =
      ShapeCopyBlocks(threadLimit, pass.groupSize, pass.groupCount, pass.minDistance, pass.maxDistance);
  const double meanDistance = (static_cast<double>(shape.minDistance) + shape.maxDistance) / 2;
  return pass.blockSize / (pass.blockSize + meanDistance);
}

int RunCopyBlocksTest(RunContext& run, std::int32_t blockSize, std::uint32_t groupSize, std::uint32_t groupCount,
                      std::uint32_t minDistance, std::uint32_t maxDistance, std::int32_t patternMode,
                      std::uint32_t seed, TestResources resources, HostResults& hostResults) {
  if (stopRequested) return ReportStopped(run, 5201);
  const CopyBlocksShape shape =
      ShapeCopyBlocks(ThreadLimit(resources.kernels[kCopyBlocks], resources.kernels[kCopyBlocksCheck]), groupSize,
                      groupCount, minDistance, maxDistance);
  if (shape.globalSize == 0) return ReportError(run, 5299, "Error: work-group size too small for copyBlocks kernels!");

  const auto block = static_cast<std::uint32_t>(blockSize);
  const auto pattern = static_cast<std::uint32_t>(patternMode);
  FillCheckTest test{
      .fill = kCopyBlocks,
      .check = kCopyBlocksCheck,
      // The plan fixes the copies' pattern, and with it their launch.
      .shape = [launch = LaunchShape{shape.globalSize, groupSize}](std::uint32_t) { return launch; },
      .fillArguments =
          [=](cl_mem chunk, std::uint32_t wordCount, std::uint32_t iteration) {
            return std::vector<KernelArgument>{chunk, wordCount, block, shape.minDistance, shape.maxDistance,
                                               seed, pattern, iteration};
          },
      .checkExtras = {},
      .errors =
          {
              .setFillArguments = {5230, "Error: Cannot set copyBlocks kernel arguments!"},
              .startFill = {5240, "Error starting copyBlocks kernel!"},
              .waitFill = {5250, "Error waiting command queue to finish copyBlocks kernel!", "copyBlocks kernel"},
              .setCheckArguments = {5260, "Error: Cannot set copyBlocksCheck kernel arguments!"},
              .startCheck = {5270, "Error starting copyBlocksCheck kernel!"},
              .waitCheck = {5280, "Error waiting command queue to finish copyBlocksCheck kernel!",
                            "copyBlocksCheck kernel"},
              .read = 5290,
              .waitRead = 5295,
          },
      // A flagged parameter set is reported once (a run tells at most one
      // error) and the test goes on, so that its mismatches are still told
      // and decide the run's result.
      .afterScan =
          [&run, seed](const HostResults& results) {
            if (results[0].parameterError != 0)
              ReportError(run, 5298, "Error in kernel parameters, seed:" + FormatUnsigned(seed));
          },
      .rereads = kBlockCopyTest.rereads,
  };
  return RunFillCheckTest(run, test, resources, hostResults);
}

namespace {

// A launch of each kernel as a pass of random data gives it, with blocks of
// 64 bytes: a block copy's distances are multiples of its work-items.
std::vector<KernelArgument> SmallBlocks(cl_mem chunk, std::uint32_t words, std::uint32_t workItems) {
  return {chunk, words, 64u, workItems, workItems, 1u, 0u, 0u};
}

constexpr std::array<TestKernel, 2> kBlockCopyKernels = {{
    {kCopyBlocks, 150, 161, SmallBlocks},
    {kCopyBlocksCheck, 170, 180, SmallBlocks},
}};

// The copy kernel also reads and writes its share of the chunk once more
// after writing it.
std::uint64_t CopyPassBytes(const PassTraffic& pass) {
  const double copied =
      static_cast<double>(kPassIterations * 2) * pass.copiedShare * static_cast<double>(pass.totalBytes);
  return FillAndCheckBytes(pass) + static_cast<std::uint64_t>(std::llround(copied));
}

}  // namespace

constexpr TestDefinition kBlockCopyTest{kBlockCopyKernels, CopyPassBytes, true};

}  // namespace quillotron
