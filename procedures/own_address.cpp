#include "procedures/own_address.h"

#include <algorithm>
#include <array>

#include "common/chunk_size.h"
#include "procedures/fill_check_frame.h"
#include "run/progress_reporting.h"
#include "run/run_context.h"

namespace quillotron {

std::vector<std::uint64_t> ChunkBases(const TestResources& resources) {
  std::vector<std::uint64_t> bases;
  bases.reserve(resources.chunks.size());
  std::uint64_t base = 0;
  for (cl_mem chunk : resources.chunks) {
    bases.push_back(base);
    base += ChunkSize(chunk);
  }
  return bases;
}

int RunOwnAddressTest(RunContext& run, TestResources resources, HostResults& hostResults) {
  if (stopRequested) return ReportStopped(run, 5601);
  const std::uint32_t limit = GroupLimit(resources.kernels[kOwnAddressFill], resources.kernels[kOwnAddressCheck]);
  const std::vector<std::uint64_t> bases = ChunkBases(resources);
  const std::span<const cl_mem> chunks = resources.chunks;
  FillCheckTest test{
      .fill = kOwnAddressFill,
      .check = kOwnAddressCheck,
      .shape = [device = resources.device,
                limit](std::uint32_t chunkWords) { return FillCheckShape(device, limit, chunkWords); },
      // The frame names a chunk by its handle; its place in the claim gives its base.
      .fillArguments =
          [&bases, chunks](cl_mem chunk, std::uint32_t wordCount, std::uint32_t iteration) {
            const auto slot = static_cast<std::size_t>(std::find(chunks.begin(), chunks.end(), chunk) - chunks.begin());
            const std::uint64_t base = bases[slot];
            return std::vector<KernelArgument>{chunk, wordCount, static_cast<std::uint32_t>(base),
                                               static_cast<std::uint32_t>(base >> 32), iteration};
          },
      .checkExtras = {},
      .errors =
          {
              .setFillArguments = {5630, "Error: Cannot set ownAddressFill kernel arguments!"},
              .startFill = {5640, "Error starting ownAddressFill kernel!"},
              .waitFill = {5650, "Error waiting command queue to finish ownAddressFill kernel!",
                           "ownAddressFill kernel"},
              .setCheckArguments = {5635, "Error: Cannot set ownAddressCheck kernel arguments!"},
              .startCheck = {5645, "Error starting ownAddressCheck kernel!"},
              .waitCheck = {5655, "Error waiting command queue to finish ownAddressCheck kernel!",
                            "ownAddressCheck kernel"},
              .read = 5660,
              .waitRead = 5670,
          },
      .afterScan = {},
      .rereads = kOwnAddressTest.rereads,
  };
  return RunFillCheckTest(run, test, resources, hostResults);
}

namespace {

// A launch of each kernel on a chunk at offset 0, in the first iteration.
std::vector<KernelArgument> FirstChunk(cl_mem chunk, std::uint32_t words, std::uint32_t) {
  return {chunk, words, 0u, 0u, 0u};
}

constexpr std::array<TestKernel, 2> kOwnAddressKernels = {{
    {kOwnAddressFill, 580, 581, FirstChunk},
    {kOwnAddressCheck, 582, 583, FirstChunk},
}};

}  // namespace

constexpr TestDefinition kOwnAddressTest{kOwnAddressKernels, FillAndCheckBytes, true};

}  // namespace quillotron
