#include "procedures/modulo_twenty.h"

#include <array>
#include "procedures/fill_check_frame.h"
#include "run/progress_reporting.h"
#include "run/run_context.h"

namespace quillotron {

int RunModuloTwentyTest(RunContext& run, std::int32_t offset, std::uint32_t seed, TestResources resources,
                        HostResults& hostResults) {
  if (stopRequested) return ReportStopped(run, 5801);
  const auto offsetWord = static_cast<std::uint32_t>(offset);
  const std::uint32_t limit = GroupLimit(resources.kernels[kModuloTwentyFill], resources.kernels[kModuloTwentyCheck]);
  FillCheckTest test{
      .fill = kModuloTwentyFill,
      .check = kModuloTwentyCheck,
      .shape = [device = resources.device,
                limit](std::uint32_t chunkWords) { return FillCheckShape(device, limit, chunkWords); },
      // The second iteration swaps the pattern word and its complement.
      .fillArguments =
          [=](cl_mem chunk, std::uint32_t wordCount, std::uint32_t iteration) {
            return std::vector<KernelArgument>{chunk, wordCount, seed, offsetWord, iteration};
          },
      .checkExtras = {},
      .errors =
          {
              .setFillArguments = {5810, "Error: Cannot set moduloTwentyFill kernel arguments!"},
              .startFill = {5820, "Error starting moduloTwentyFill kernel!"},
              .waitFill = {5830, "Error waiting command queue to finish moduloTwentyFill kernel!",
                           "moduloTwentyFill kernel"},
              .setCheckArguments = {5840, "Error: Cannot set moduloTwentyCheck kernel arguments!"},
              .startCheck = {5850, "Error starting moduloTwentyCheck kernel!"},
              .waitCheck = {5860, "Error waiting command queue to finish moduloTwentyCheck kernel!",
                            "moduloTwentyCheck kernel"},
              .read = 5870,
              .waitRead = 5880,
          },
      .afterScan = {},
      .rereads = kModuloTwentyTest.rereads,
  };
  return RunFillCheckTest(run, test, resources, hostResults);
}

namespace {

// A launch of each kernel from seed 1 at offset 0.
std::vector<KernelArgument> FirstOffset(cl_mem chunk, std::uint32_t words, std::uint32_t) {
  return {chunk, words, 1u, 0u, 0u};
}

constexpr std::array<TestKernel, 2> kModuloTwentyKernels = {{
    {kModuloTwentyFill, 220, 221, FirstOffset},
    {kModuloTwentyCheck, 230, 231, FirstOffset},
}};

// Each iteration also writes the 19 words in 20 without the pattern word
// once more.
std::uint64_t ModuloPassBytes(const PassTraffic& pass) {
  return FillAndCheckBytes(pass) + kPassIterations * pass.totalBytes * 19 / 20;
}

}  // namespace

constexpr TestDefinition kModuloTwentyTest{kModuloTwentyKernels, ModuloPassBytes, true};

}  // namespace quillotron
