#pragma once

// The fixed plan of a run: eight memory tests, 51 passes, once through, with
// the seeds each pass receives.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/test_resources.h"
#include "run/chunk_resizer.h"

namespace quillotron {

inline constexpr int kPlanTestCount = 8;

// The memory test procedure that each test of the plan runs.
enum class Procedure { RandomData, BlockCopy, WalkingInversions, RandomAccess };

struct PlanTest {
  Procedure procedure;
  int passes;
};

inline constexpr std::array<PlanTest, kPlanTestCount> kPlanTests = {{
    {Procedure::RandomData, 4},
    {Procedure::BlockCopy, 2},
    {Procedure::WalkingInversions, 6},
    {Procedure::RandomAccess, 5},
    {Procedure::BlockCopy, 4},
    {Procedure::BlockCopy, 4},
    {Procedure::WalkingInversions, 12},
    {Procedure::WalkingInversions, 14},
}};

// One block copy pass as the plan gives it, before the host shapes the group
// count and the distances to the device.
struct CopyPassArguments {
  std::int32_t blockSize;
  std::uint32_t groupSize;
  std::uint32_t groupCount;
  std::uint32_t minDistance;
  std::uint32_t maxDistance;
  std::int32_t patternMode;  // 0: random data; otherwise sparse inversions
};

// Every block copy pass of the plan, in its order: the whole-block copies,
// then the overlapping copies of sparse inversions and of random data, whose
// distances run from a sixteenth of the block to the block or twice the block.
inline constexpr std::array<CopyPassArguments, 10> kPlanCopyPasses = {{
    {0x40000, 32, 32, 0x40000, 0x40000, 0},
    {0xA00000, 31, 27, 0xF00000, 0xF00000, 0},
    {0x40000, 32, 32, 0x40000 / 16, 0x40000, 17},
    {0x200000, 32, 32, 0x200000 / 16, 0x200000, 21},
    {0x3905, 32, 32, 0x3905 / 16, 0x3905, 15},
    {0xbd81f, 32, 32, 0xbd81f / 16, 0xbd81f, 23},
    {0x80000, 30, 29, 0x80000 / 16, 2 * 0x80000, 0},
    {0x400000, 30, 29, 0x400000 / 16, 2 * 0x400000, 0},
    {0xf8d, 30, 29, 0xf8d / 16, 2 * 0xf8d, 0},
    {0xf0dc8, 30, 29, 0xf0dc8 / 16, 2 * 0xf0dc8, 0},
}};

// The position in kPlanCopyPasses of pass `pass` of the block copy test
// `test`, both counted from 0.
constexpr std::size_t CopyPassIndex(int test, int pass) {
  int index = pass;
  for (int t = 0; t < test; ++t) {
    if (kPlanTests[t].procedure == Procedure::BlockCopy) index += kPlanTests[t].passes;
  }
  return static_cast<std::size_t>(index);
}

static_assert(CopyPassIndex(kPlanTestCount, 0) == kPlanCopyPasses.size());

// The 32-bit xorshift step (13, 17, 5) that gives each pass its seed.
std::uint32_t NextSeed(std::uint32_t x);

// Waits for the memory layer's writes, logs the run seed, then runs every
// pass under its header line until the first non-zero result, and closes
// with "End execution" and the total time. A pass in which the driver ended
// a launch early runs again on the smaller chunks that `resizer` claims
// (without one, or when it cannot, the run ends with its error). Returns 0,
// 5020 when the first wait failed, or the first non-zero result of a test.
// Tells `runEvents` of the run's start and of each pass.
int RunTestSequence(TestResources resources, ChunkResizer* resizer = nullptr);

}  // namespace quillotron
