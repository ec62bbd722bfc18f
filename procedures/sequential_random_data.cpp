#include "procedures/sequential_random_data.h"

#include <array>
#include "procedures/fill_check_frame.h"
#include "run/progress_reporting.h"
#include "run/run_context.h"

namespace quillotron {

namespace {

// The check runs over exactly what the fill wrote; the random access test
// asks for the data its accesses left instead.
constexpr std::uint32_t kPlainFill = 0;

}  // namespace

int RunRandomFillTest(RunContext& run, std::uint32_t seed, TestResources resources, HostResults& hostResults) {
  if (stopRequested) return ReportStopped(run, 5001);
  const std::uint32_t limit = GroupLimit(resources.kernels[kRandomFill], resources.kernels[kRandomFillCheck]);
  FillCheckTest test{
      .fill = kRandomFill,
      .check = kRandomFillCheck,
      .shape = [device = resources.device,
                limit](std::uint32_t chunkWords) { return FillCheckShape(device, limit, chunkWords); },
      .fillArguments =
          [seed](cl_mem chunk, std::uint32_t wordCount, std::uint32_t iteration) {
            return std::vector<KernelArgument>{chunk, wordCount, seed, iteration};
          },
      .checkExtras = {kPlainFill},
      .errors =
          {
              .setFillArguments = {5030, "Error: Cannot set randomFill kernel arguments!"},
              .startFill = {5040, "Error starting randomFill kernel!"},
              .waitFill = {5050, "Error waiting command queue to complete randomFill kernel!", "randomFill kernel"},
              .setCheckArguments = {5040, "Error: Cannot set randomFillCheck kernel arguments!"},
              .startCheck = {5040, "Error starting randomFillCheck kernel!"},
              .waitCheck = {5050, "Error waiting command queue to finish randomFillCheck kernel!",
                            "randomFillCheck kernel"},
              .read = 5060,
              .waitRead = 5070,
          },
      .afterScan = {},
      .rereads = kRandomDataTest.rereads,
  };
  return RunFillCheckTest(run, test, resources, hostResults);
}

namespace {

// A launch of each kernel as the plan's first pass gives it: seed 1, the
// first iteration.
constexpr std::array<TestKernel, 2> kRandomDataKernels = {{
    {kRandomFill, 100, 101,
     [](cl_mem chunk, std::uint32_t words, std::uint32_t) {
       return std::vector<KernelArgument>{chunk, words, 1u, 0u};
     }},
    {kRandomFillCheck, 110, 111,
     [](cl_mem chunk, std::uint32_t words, std::uint32_t) {
       return std::vector<KernelArgument>{chunk, words, 1u, 0u, 0u};
     }},
}};

}  // namespace

constexpr TestDefinition kRandomDataTest{kRandomDataKernels, FillAndCheckBytes, true};

}  // namespace quillotron
