#include "runner/pass_traffic.h"

#include <cmath>

#include "common/saturate.h"
#include "procedures/block_copy.h"
#include "procedures/random_access.h"

namespace quillotron {

namespace {

// Every pass runs two iterations.
constexpr std::uint64_t kIterations = 2;

std::uint64_t ChunkTotal(const std::vector<std::uint64_t>& chunkBytes) {
  std::uint64_t total = 0;
  for (std::uint64_t chunk : chunkBytes) total += chunk;
  return total;
}

// A random access counts as one read and one write of its word: reading back
// the complement and restoring the word find it in the cache.
std::uint64_t RandomAccessBytes(const std::vector<std::uint64_t>& chunkBytes) {
  std::vector<std::uint32_t> words;
  for (std::uint64_t chunk : chunkBytes) words.push_back(SaturateToUint32(chunk / 4));
  std::uint64_t bytes = 0;
  for (std::uint32_t accesses : AccessCounts(words)) bytes += kIterations * accesses * 8;
  return bytes;
}

}  // namespace

double CopiedShare(const CopyPassArguments& pass, std::uint32_t threadLimit) {
  const CopyBlocksShape shape =
      ShapeCopyBlocks(threadLimit, pass.groupSize, pass.groupCount, pass.minDistance, pass.maxDistance);
  const double meanDistance = (static_cast<double>(shape.minDistance) + shape.maxDistance) / 2;
  return pass.blockSize / (pass.blockSize + meanDistance);
}

std::uint64_t PassBytes(const PlanTest& test, int pass, const std::vector<std::uint64_t>& chunkBytes,
                        std::uint32_t copyThreadLimit) {
  if (pass < 1 || pass > test.passes) return 0;
  // In each iteration a fill writes every chunk once and a check reads it
  // once.
  const std::uint64_t total = ChunkTotal(chunkBytes);
  const std::uint64_t fillAndCheck = kIterations * 2 * total;
  switch (test.procedure) {
    case Procedure::RandomData:
    case Procedure::WalkingInversions:
    case Procedure::OwnAddress:
      return fillAndCheck;
    case Procedure::MovingInversions:
      // A fill, two sweeps that each read and write every chunk, a check.
      return 6 * total;
    case Procedure::ModuloTwenty:
      // Each iteration also writes the 19 words in 20 without the pattern
      // word once more.
      return fillAndCheck + kIterations * total * 19 / 20;
    case Procedure::StressBlocks:
      // A fill, every round a read and a write of every chunk, a check.
      return (2 * std::uint64_t{kStressRounds} + 2) * total;
    case Procedure::RandomAccess:
      return fillAndCheck + RandomAccessBytes(chunkBytes);
    case Procedure::BlockCopy: {
      // The copy kernel also reads and writes its share of the chunk once
      // more after writing it.
      const double share = CopiedShare(test.copyPasses[static_cast<std::size_t>(pass - 1)], copyThreadLimit);
      const double copied = static_cast<double>(kIterations * 2) * share * static_cast<double>(total);
      return fillAndCheck + static_cast<std::uint64_t>(std::llround(copied));
    }
  }
  return 0;
}

std::uint64_t PlanBytes(const TestPlan& plan, const std::vector<std::uint64_t>& chunkBytes,
                        std::uint32_t copyThreadLimit) {
  std::uint64_t bytes = 0;
  for (const PlanTest& test : plan.tests) {
    for (int pass = 1; pass <= test.passes; ++pass) bytes += PassBytes(test, pass, chunkBytes, copyThreadLimit);
  }
  return bytes;
}

}  // namespace quillotron
