#pragma once

#include <cstdint>

#include "common/mismatch_record.h"
#include "common/test_resources.h"
#include "procedures/test_definition.h"
#include "run/run_context.h"

namespace quillotron {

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

// Launch shape and copy distances of one block copy pass, as the kernels get
// them.
struct CopyBlocksShape {
  std::uint32_t globalSize;  // 0 when not even one group fits
  std::uint32_t minDistance;
  std::uint32_t maxDistance;
};

// G is the largest whole number of `groupSize` groups within both the thread
// limit and `groupCount`; the distances are rounded to multiples of G, the
// minimum up, the maximum down but never below the minimum.
CopyBlocksShape ShapeCopyBlocks(std::uint32_t threadLimit, std::uint32_t groupSize, std::uint32_t groupCount,
                                std::uint32_t minDistance, std::uint32_t maxDistance);

// Writes each chunk with a pattern (`patternMode` 0: random data, otherwise
// sparse inversions), copies blocks of `blockSize` within it over distances
// between the rounded minimum and maximum, and verifies the result. Returns 0,
// -1 after a reported mismatch, 5201 when a stop was requested, 5299 when the
// kernels allow fewer work-items than one group, or the code of a failed
// OpenCL step. A parameter error flagged by the check is reported (5298) but
// does not end the test.
int RunCopyBlocksTest(RunContext& run, std::int32_t blockSize, std::uint32_t groupSize, std::uint32_t groupCount,
                      std::uint32_t minDistance, std::uint32_t maxDistance, std::int32_t patternMode,
                      std::uint32_t seed, TestResources resources, HostResults& hostResults);

// The share of a chunk that a pass's copy kernel reads and writes once more
// after writing it, on a device whose launches take at most `threadLimit`
// work-items.
double CopiedShare(const CopyPassArguments& pass, std::uint32_t threadLimit);

// The block copy tests: its kernels, traffic and checks (test_definition.h).
extern const TestDefinition kBlockCopyTest;

}  // namespace quillotron
