#include "run/test_sequence.h"

#include <CL/cl.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "common/mismatch_record.h"
#include "common/number_format.h"
#include "common/xorshift.h"
#include "run/process_clock.h"
#include "run/progress_reporting.h"
#include "run/run_status.h"
#include "procedures/block_copy.h"
#include "procedures/random_access.h"
#include "procedures/sequential_random_data.h"
#include "procedures/walking_inversions.h"

namespace quillotron {

namespace {

constexpr int kTestCount = 8;

// The random data tests and the block copy tests draw their seeds from two
// cursors of their own, both starting at the run seed.
struct SeedCursors {
  std::uint32_t data;
  std::uint32_t copy;
};

// One pass: k counts the test's passes from 0.
using PassRunner = std::function<int(int k, SeedCursors& seeds, const TestResources& resources,
                                     HostResults& hostResults)>;

struct PlannedTest {
  const char* name;
  int passes;
  PassRunner run;
};

struct CopyParameters {
  std::int32_t blockSize;
  std::uint32_t groupSize;
  std::uint32_t groupCount;
  std::uint32_t minDistance;
  std::uint32_t maxDistance;
  std::int32_t patternMode;
};

int RunCopyPass(const CopyParameters& p, SeedCursors& seeds, const TestResources& resources,
                HostResults& hostResults) {
  seeds.copy = NextSeed(seeds.copy);
  return RunCopyBlocksTest(p.blockSize, p.groupSize, p.groupCount, p.minDistance, p.maxDistance, p.patternMode,
                           seeds.copy, resources, hostResults);
}

PassRunner WalkingInversions(std::int32_t stride, bool backwards) {
  return [=](int k, SeedCursors&, const TestResources& resources, HostResults& hostResults) {
    // The backwards series walks its offset down while the pass count goes up.
    const std::int32_t offset = backwards ? stride - k : k;
    return RunStridingBitsTest(stride, offset, backwards ? 1 : 0, resources, hostResults);
  };
}

const PlannedTest kPlan[kTestCount] = {
    {" Random data, sequential", 4,
     [](int, SeedCursors& seeds, const TestResources& resources, HostResults& hostResults) {
       const int result = RunRandomFillTest(seeds.data, resources, hostResults);
       if (result == 0) seeds.data = NextSeed(seeds.data);
       return result;
     }},
    {" Block copy", 2,
     [](int k, SeedCursors& seeds, const TestResources& resources, HostResults& hostResults) {
       static constexpr CopyParameters kPasses[] = {
           {0x40000, 32, 32, 0x40000, 0x40000, 0},
           {0xA00000, 31, 27, 0xF00000, 0xF00000, 0},
       };
       return RunCopyPass(kPasses[k], seeds, resources, hostResults);
     }},
    {" Walking inversions, stride 5 bits", 6, WalkingInversions(5, false)},
    {" Random access, random data - write, read/write, read ", 5,
     [](int, SeedCursors& seeds, const TestResources& resources, HostResults& hostResults) {
       seeds.data = NextSeed(seeds.data);
       return RunRandomAccessTest(seeds.data + 99, resources, hostResults);
     }},
    {" Block copy, sparse inversions, overlapping", 4,
     [](int k, SeedCursors& seeds, const TestResources& resources, HostResults& hostResults) {
       static constexpr std::uint32_t kBlocks[] = {0x40000, 0x200000, 0x3905, 0xbd81f};
       static constexpr std::int32_t kPatterns[] = {17, 21, 15, 23};
       const std::uint32_t block = kBlocks[k];
       return RunCopyPass({static_cast<std::int32_t>(block), 32, 32, block / 16, block, kPatterns[k]}, seeds,
                          resources, hostResults);
     }},
    {" Block copy, random data, overlapping", 4,
     [](int k, SeedCursors& seeds, const TestResources& resources, HostResults& hostResults) {
       static constexpr std::uint32_t kBlocks[] = {0x80000, 0x400000, 0xf8d, 0xf0dc8};
       const std::uint32_t block = kBlocks[k];
       return RunCopyPass({static_cast<std::int32_t>(block), 30, 29, block / 16, 2 * block, 0}, seeds, resources,
                          hostResults);
     }},
    {" Walking inversions, stride 11 bits, backwards", 12, WalkingInversions(11, true)},
    {" Walking inversions, stride 13 bits", 14, WalkingInversions(13, false)},
};

std::string Header(int test, int pass, int passes) {
  return "[test " + FormatSigned(test) + "/" + FormatSigned(kTestCount) + " pass " + FormatSigned(pass) + "/" +
         FormatUnsigned(static_cast<std::uint32_t>(passes)) + "]";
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

  int result = 0;
  for (int t = 0; t < kTestCount && result == 0; ++t) {
    const PlannedTest& test = kPlan[t];
    for (int k = 0; k < test.passes && result == 0; ++k) {
      PostStatusLine(Header(t + 1, k + 1, test.passes) + test.name);
      result = test.run(k, seeds, resources, *hostResults);
    }
  }

  currentLevel = 1;
  PostLogLine("End execution");
  PostLogLine("Total time:  " + FormatUnsigned(static_cast<std::uint32_t>(ElapsedMs(start))) + " ms");
  return result;
}

}  // namespace quillotron
