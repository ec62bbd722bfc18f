#include "runner/pass_traffic.h"

#include "procedures/block_copy.h"

namespace quillotron {

std::uint64_t PassBytes(const PlanTest& test, int pass, const std::vector<std::uint64_t>& chunkBytes,
                        std::uint32_t copyThreadLimit) {
  if (pass < 1 || pass > test.passes) return 0;
  std::uint64_t total = 0;
  for (std::uint64_t chunk : chunkBytes) total += chunk;
  const double share =
      test.copyPasses.empty() ? 0.0 : CopiedShare(test.copyPasses[static_cast<std::size_t>(pass - 1)], copyThreadLimit);
  return test.definition->passBytes({total, chunkBytes, share});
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
