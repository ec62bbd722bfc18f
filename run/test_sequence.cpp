#include "run/test_sequence.h"

#include <CL/cl.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/chunk_size.h"
#include "common/mismatch_record.h"
#include "common/number_format.h"
#include "common/xorshift.h"
#include "run/process_clock.h"
#include "run/progress_reporting.h"
#include "run/run_events.h"
#include "run/run_status.h"
#include "procedures/block_copy.h"
#include "procedures/kernel_launch.h"
#include "procedures/mismatch_frame.h"
#include "procedures/pass_traffic.h"
#include "procedures/random_access.h"
#include "procedures/sequential_random_data.h"
#include "procedures/walking_inversions.h"

namespace quillotron {

namespace {

// The random data tests and the block copy tests draw their seeds from two
// cursors of their own, both starting at the run seed.
struct SeedCursors {
  std::uint32_t data;
  std::uint32_t copy;
};

// One pass: k counts the test's passes from 0.
using PassRunner = std::function<int(int k, SeedCursors& seeds, const TestResources& resources,
                                     HostResults& hostResults)>;

// The name and the runner of a test; kPlanTests gives its procedure and passes.
struct PlannedTest {
  const char* name;
  PassRunner run;
};

// `test` counts from 0.
PassRunner BlockCopy(int test) {
  return [=](int k, SeedCursors& seeds, const TestResources& resources, HostResults& hostResults) {
    const CopyPassArguments& p = kPlanCopyPasses[CopyPassIndex(test, k)];
    seeds.copy = NextSeed(seeds.copy);
    return RunCopyBlocksTest(p.blockSize, p.groupSize, p.groupCount, p.minDistance, p.maxDistance, p.patternMode,
                             seeds.copy, resources, hostResults);
  };
}

PassRunner WalkingInversions(std::int32_t stride, bool backwards) {
  return [=](int k, SeedCursors&, const TestResources& resources, HostResults& hostResults) {
    // The backwards series walks its offset down while the pass count goes up.
    const std::int32_t offset = backwards ? stride - k : k;
    return RunStridingBitsTest(stride, offset, backwards ? 1 : 0, resources, hostResults);
  };
}

const PlannedTest kPlan[kPlanTestCount] = {
    {" Random data, sequential",
     [](int, SeedCursors& seeds, const TestResources& resources, HostResults& hostResults) {
       const int result = RunRandomFillTest(seeds.data, resources, hostResults);
       if (result == 0) seeds.data = NextSeed(seeds.data);
       return result;
     }},
    {" Block copy", BlockCopy(1)},
    {" Walking inversions, stride 5 bits", WalkingInversions(5, false)},
    {" Random access, random data - write, read/write, read ",
     [](int, SeedCursors& seeds, const TestResources& resources, HostResults& hostResults) {
       seeds.data = NextSeed(seeds.data);
       return RunRandomAccessTest(seeds.data + 99, resources, hostResults);
     }},
    {" Block copy, sparse inversions, overlapping", BlockCopy(4)},
    {" Block copy, random data, overlapping", BlockCopy(5)},
    {" Walking inversions, stride 11 bits, backwards", WalkingInversions(11, true)},
    {" Walking inversions, stride 13 bits", WalkingInversions(13, false)},
};

std::string Header(int test, int pass, int passes) {
  return "[test " + FormatSigned(test) + "/" + FormatSigned(kPlanTestCount) + " pass " + FormatSigned(pass) + "/" +
         FormatUnsigned(static_cast<std::uint32_t>(passes)) + "]";
}

// The plan's names begin with a blank that separates them from the header in
// the log; programs get them without it.
std::string Trimmed(std::string_view name) {
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(name.substr(first, name.find_last_not_of(' ') + 1 - first));
}

std::vector<std::uint64_t> ChunkBytes(const TestResources& resources) {
  std::vector<std::uint64_t> bytes;
  for (cl_mem chunk : resources.chunks) bytes.push_back(ChunkSize(chunk));
  return bytes;
}

}  // namespace

std::uint32_t NextSeed(std::uint32_t x) { return XorShift32(x); }

int RunTestSequence(TestResources resources) {
  auto hostResults = std::make_unique<HostResults>();
  const std::int32_t start = ProcessClockMs();
  // The memory layer's initial write into the results buffer must be done
  // before the first check overwrites it.
  if (clFinish(resources.queue) != CL_SUCCESS)
    return ReportError(5020, "Error waiting command queue to finish write!");

  // Calendar seconds plus process milliseconds, modulo 2^32: two runs in the
  // same second still get different seeds.
  const std::uint32_t runSeed =
      static_cast<std::uint32_t>(std::time(nullptr)) + static_cast<std::uint32_t>(ProcessClockMs());
  PostLogLine("Seed: " + FormatUnsigned(runSeed));
  SeedCursors seeds{runSeed, runSeed};
  const std::vector<std::uint64_t> chunkBytes = ChunkBytes(resources);
  const std::uint32_t copyThreadLimit =
      ThreadLimit(resources.kernels[kCopyBlocks], resources.kernels[kCopyBlocksCheck]);
  if (runEvents != nullptr) runEvents->RunStarted(runSeed, chunkBytes);

  int result = 0;
  for (int t = 0; t < kPlanTestCount && result == 0; ++t) {
    const PlannedTest& test = kPlan[t];
    const int passes = kPlanTests[t].passes;
    for (int k = 0; k < passes && result == 0; ++k) {
      PostStatusLine(Header(t + 1, k + 1, passes) + test.name);
      if (runEvents != nullptr) runEvents->PassStarted({t + 1, kPlanTestCount, k + 1, passes, Trimmed(test.name)});
      const std::int32_t passStart = ProcessClockMs();
      result = test.run(k, seeds, resources, *hostResults);
      // A pass that found a mismatch has ended too; one cut short by an error
      // or a stop request has not.
      if (runEvents != nullptr && (result == 0 || result == kMismatchFound)) {
        runEvents->PassEnded({static_cast<std::uint32_t>(ElapsedMs(passStart)),
                              PassBytes(t + 1, k + 1, chunkBytes, copyThreadLimit)});
      }
    }
  }

  currentLevel = 1;
  PostLogLine("End execution");
  PostLogLine("Total time:  " + FormatUnsigned(static_cast<std::uint32_t>(ElapsedMs(start))) + " ms");
  return result;
}

}  // namespace quillotron
