#include "bench/plan_traffic.h"

#include <algorithm>

#include "procedures/block_copy.h"
#include "procedures/random_access.h"

namespace quillotron::bench {

namespace {

// Launches per chunk over the plan: each pass runs two iterations.
constexpr double kRandomFills = 2 * (4 + 5);  // sequential random data, then the random access test
constexpr double kStripeFills = 2 * (6 + 12 + 14);
constexpr double kCopyLaunches = 2 * (2 + 4 + 4);
constexpr double kRandomAccessLaunches = 2 * 5;

struct CopyPassArguments {
  std::uint32_t blockSize, groupSize, groupCount, minDistance, maxDistance;
};

// The block copy passes of the plan, in its order.
constexpr CopyPassArguments kCopyPasses[] = {
    {0x40000, 32, 32, 0x40000, 0x40000},         {0xA00000, 31, 27, 0xF00000, 0xF00000},
    {0x40000, 32, 32, 0x40000 / 16, 0x40000},    {0x200000, 32, 32, 0x200000 / 16, 0x200000},
    {0x3905, 32, 32, 0x3905 / 16, 0x3905},       {0xbd81f, 32, 32, 0xbd81f / 16, 0xbd81f},
    {0x80000, 30, 29, 0x80000 / 16, 2 * 0x80000}, {0x400000, 30, 29, 0x400000 / 16, 2 * 0x400000},
    {0xf8d, 30, 29, 0xf8d / 16, 2 * 0xf8d},       {0xf0dc8, 30, 29, 0xf0dc8 / 16, 2 * 0xf0dc8},
};

}  // namespace

double CopiedShare(std::uint32_t blockSize, std::uint32_t groupSize, std::uint32_t groupCount,
                   std::uint32_t minDistance, std::uint32_t maxDistance, std::uint32_t threadLimit) {
  const CopyBlocksShape shape = ShapeCopyBlocks(threadLimit, groupSize, groupCount, minDistance, maxDistance);
  const double meanDistance = (static_cast<double>(shape.minDistance) + shape.maxDistance) / 2;
  return blockSize / (blockSize + meanDistance);
}

double PlanBytes(const std::vector<std::uint64_t>& chunkBytes, std::uint32_t copyThreadLimit) {
  double copyShares = 0;
  for (const CopyPassArguments& pass : kCopyPasses) {
    copyShares += CopiedShare(pass.blockSize, pass.groupSize, pass.groupCount, pass.minDistance, pass.maxDistance,
                              copyThreadLimit);
  }
  std::vector<std::uint32_t> words;
  double bytes = 0;
  for (std::uint64_t chunk : chunkBytes) {
    const auto size = static_cast<double>(chunk);
    // Every fill writes the chunk and every check reads it; each copy reads
    // and writes its share once more, in both iterations.
    bytes += 2 * (kRandomFills + kStripeFills + kCopyLaunches) * size + 2 * 2 * copyShares * size;
    words.push_back(static_cast<std::uint32_t>(chunk / 4));
  }
  // A random access counts as one read and one write of its word: reading
  // back the complement and restoring the word find it in the cache.
  for (std::uint32_t accesses : AccessCounts(words)) bytes += kRandomAccessLaunches * accesses * 8.0;
  return bytes;
}

}  // namespace quillotron::bench
