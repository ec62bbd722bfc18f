#include "runner/pass_traffic.h"

#include <gtest/gtest.h>

#include <vector>

#include "procedures/stress_blocks.h"

namespace quillotron {
namespace {

// Two chunks, 12288 bytes in all. Each pass fills and checks every chunk in
// both iterations: 4 * 12288 = 49152 bytes before any copy or random access.
const std::vector<std::uint64_t> kChunks = {4096, 8192};

// `test` counts the standard plan's tests from 1, as its log's headers do.
std::uint64_t StandardPassBytes(int test, int pass, const std::vector<std::uint64_t>& chunks,
                                std::uint32_t copyThreadLimit) {
  return PassBytes(PlanOf(PlanChoice::Standard).tests[static_cast<std::size_t>(test - 1)], pass, chunks,
                   copyThreadLimit);
}

TEST(PassBytes, MatchesFiguresWorkedOutByHand) {
  struct Case {
    int test;
    int pass;
    std::uint32_t copyThreadLimit;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      {1, 1, 1024, 49152},
      {1, 4, 1024, 49152},
      {3, 6, 1024, 49152},
      {7, 12, 1024, 49152},
      {8, 14, 64, 49152},
      // 2 iterations * 8 bytes * (700050 + 1400101) accesses: the chunks'
      // shares of 2100152 by their 1024 and 2048 words, rounded down.
      {4, 1, 1024, 49152 + 33602416},
      {4, 5, 64, 49152 + 33602416},
      // Copies add 2 iterations * 2 (read, write) * share * 12288 bytes.
      // Blocks of 0x40000 every 0x40000 bytes: half the chunk.
      {2, 1, 1024, 49152 + 24576},
      {2, 1, 64, 49152 + 24576},
      // G = 837 (27 groups of 31); both distances 15728640 rounded up to
      // 15728904: 10485760 / 26214664 of the chunk.
      {2, 2, 1024, 68813},
      // Block 0x3905 = 14597; G = 1024; distances 912 -> 1024 and 14597 ->
      // 14336, mean 7680: share 14597 / 22277.
      {5, 3, 1024, 81359},
      // Block 0xf8d = 3981; G = 870, distances 248 -> 870 and 7962 -> 7830,
      // mean 4350: share 3981 / 8331. With a limit of 64, G = 60, distances
      // 300 and 7920, mean 4110: share 3981 / 8091.
      {6, 3, 1024, 72639},
      {6, 3, 64, 73336},
      // Not in the test.
      {1, 0, 1024, 0},
      {1, 5, 1024, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StandardPassBytes(c.test, c.pass, kChunks, c.copyThreadLimit), c.bytes)
        << "test " << c.test << " pass " << c.pass << " limit " << c.copyThreadLimit;
  }
}

// Chunks of up to 4 GiB, over 16 GiB in all, count in 64 bits.
TEST(PassBytes, LargeChunksCountIn64Bits) {
  const std::vector<std::uint64_t> chunks(5, 0xFFFFFFFCull);
  EXPECT_EQ(StandardPassBytes(1, 1, chunks, 1024), 4 * 5 * 0xFFFFFFFCull);
  EXPECT_EQ(StandardPassBytes(2, 1, chunks, 1024), 6 * 5 * 0xFFFFFFFCull);
}

// The figures the benchmark computed for a whole run when it counted the plan
// as a whole: the sum over the passes differs only by the rounding of each of
// the ten copy passes to the byte.
TEST(PlanBytes, IsTheSumThatTheBenchmarkCountedBefore) {
  struct Case {
    std::vector<std::uint64_t> chunks;
    std::uint32_t copyThreadLimit;
    double bytes;
  };
  const Case cases[] = {
      {{16u << 20, 16u << 20, 16u << 20, 16u << 20}, 1024, 15326320654.147125},
      {{4096}, 1024, 168937349.727426},
      {{1ull << 30, 1ull << 30, 1ull << 30, 1ull << 30, 1ull << 29}, 256, 1091664567478.788086},
      {{12288, 40960, 4096}, 64, 180967284.168605},
      {{256u << 20, 768u << 20}, 1024, 242700948066.354004},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(static_cast<double>(PlanBytes(PlanOf(PlanChoice::Standard), c.chunks, c.copyThreadLimit)), c.bytes,
                10 * 0.5)
        << ::testing::PrintToString(c.chunks);
  }
}

// The quick plan's two passes, random data and own address, each fill and
// check every chunk in both iterations.
TEST(PlanBytes, OfTheQuickPlanIsTwoFillsAndChecksOfAPatternAndItsComplement) {
  EXPECT_EQ(PlanBytes(PlanOf(PlanChoice::Quick), kChunks, 1024), 2 * 49152u);
}

// A pass of each test that only the extended plan runs, on 12288 bytes: a
// moving inversions pass fills, sweeps up and down (each a read and a write)
// and checks; Modulo-20 writes 19 words in 20 once more in each iteration;
// the block stress fills, reads and writes in each of its rounds, and checks;
// an idle gap's burst fills and checks as random data does.
TEST(PassBytes, OfTheExtendedPlansOwnTests) {
  const TestPlan& extended = PlanOf(PlanChoice::Extended);
  const std::size_t standardTests = PlanOf(PlanChoice::Standard).tests.size();
  struct Case {
    std::string_view name;
    std::uint64_t bytes;
  };
  const std::vector<Case> cases = {
      {" Moving inversions, solid patterns", 6 * 12288u},
      {" Moving inversions, 32-bit walking one and zero", 6 * 12288u},
      {" Modulo 20, random patterns", 4 * 12288u + 2 * 12288u * 19 / 20},
      {" Own address, all tested memory", 4 * 12288u},
      {" Block stress, read, compare, complement-write", (2 * kStressRounds + 2) * 12288u},
      // A fill, a read back, a write and a check in each iteration.
      {" Transfer, host to device and back", 8 * 12288u},
      {" Idle gaps, fill and check after each spell", 4 * 12288u},
  };
  ASSERT_EQ(extended.tests.size(), standardTests + cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const PlanTest& test = extended.tests[standardTests + i];
    EXPECT_EQ(test.name, cases[i].name);
    EXPECT_EQ(PassBytes(test, test.passes, kChunks, 1024), cases[i].bytes) << cases[i].name;
  }
}

}  // namespace
}  // namespace quillotron
