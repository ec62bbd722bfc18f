// The check kernels' tally of differing words on the real OpenCL device, in
// the layout the kernels were built with: words changed by chosen masks
// between a fill and its check, in chosen places of a work-item's share, are
// each counted exactly once with every wrong bit, and the lowest mismatch is
// reported as it always was.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "kernels/memory_kernels_fixture.h"

namespace quillotron {
namespace {

struct CheckKernel {
  std::string name;
  KernelPass pass;
};

void PrintTo(const CheckKernel& kernel, std::ostream* out) { *out << kernel.name; }

// Each of 1024 work-items takes 133 units of 16 words, or 532 of 4: two
// blocks or more in each half and steps after them; 3 words follow the last
// whole unit.
constexpr cl_uint kWords = 1024 * 133 * 16 + 3;

// Random data, stripes, and copies both large and small, with and without
// sparse patterns; all in 32 groups of 32 but one, in 29 groups of 30.
const CheckKernel kCheckKernels[] = {
    {"RandomData", RandomDataPass(0x5eed)},
    {"Stripes", StripePass(13, 3, 0)},
    {"StripesBackwards", StripePass(11, 4, 1)},
    {"CopyLarge", CopyPass(16384, 32, 32, 16384, 16384, 0, 79)},
    {"CopySparse", CopyPass(14597, 32, 32, 912, 14597, 15, 80)},
    {"CopySmallOverlapping", CopyPass(3981, 30, 29, 248, 7962, 0, 81)},
};

// Where in one work-item's share a word lies: a step of the first or the
// second half, a step after the blocks, or one of the words after the last
// whole unit (which the work-item 0 reads).
enum class Place { kFirstHalf, kSecondHalf, kAfterBlocks, kAfterUnits };

struct BadWord {
  Place place;
  std::uint64_t step;  // kAfterUnits: which word after the last whole unit
  std::uint64_t lane;  // the word within its unit, below 4 for both layouts
  std::uint32_t mask;
};

struct FaultCase {
  std::string name;
  std::vector<BadWord> words;
  std::uint64_t group = 3;
  std::uint64_t local = 5;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

const FaultCase kFaultCases[] = {
    {"Clean", {}},
    {"SeveralWordsInOneBlock",
     {{Place::kFirstHalf, 2, 0, 0x00000001}, {Place::kFirstHalf, 2, 1, 0x80000000},
      {Place::kFirstHalf, 9, 3, 0x00F0F000}, {Place::kFirstHalf, 31, 2, 0x00000100}}},
    {"BothHalves",
     {{Place::kSecondHalf, 0, 2, 0x00010000}, {Place::kFirstHalf, 4, 1, 0x80000001},
      {Place::kSecondHalf, 31, 0, 0x00000002}}},
    {"TwoBlocksOfEachHalf",
     {{Place::kFirstHalf, 3, 0, 0x00000010}, {Place::kFirstHalf, 40, 2, 0x00000030},
      {Place::kSecondHalf, 33, 1, 0x00000020}, {Place::kSecondHalf, 1, 1, 0x00000020}}},
    {"SecondHalfOnly", {{Place::kSecondHalf, 7, 3, 0x01000000}, {Place::kSecondHalf, 20, 1, 0x00000400}}},
    {"StepsAfterTheBlocks", {{Place::kAfterBlocks, 0, 0, 0x00000004}, {Place::kAfterBlocks, 1, 3, 0x40000000}}, 28,
     29},
    {"StepsAfterTheBlocksAndABlock",
     {{Place::kAfterBlocks, 3, 2, 0x00000080}, {Place::kFirstHalf, 30, 1, 0x00000080}}, 0, 0},
    {"WordsAfterTheLastUnit", {{Place::kAfterUnits, 0, 0, 0x00008000}, {Place::kAfterUnits, 2, 0, 0x00000001}}},
    {"AWholeInvertedWord", {{Place::kSecondHalf, 5, 3, 0xFFFFFFFF}}},
};

class FaultTallyTest : public MemoryKernelsTest,
                       public ::testing::WithParamInterface<std::tuple<CheckKernel, FaultCase>> {
 protected:
  // The word that `bad` names in the share of the case's work-item.
  static std::uint64_t WordOf(const BadWord& bad, const CheckShare& share, bool stretches) {
    const std::uint64_t unitWords = stretches ? kStretchUnitWords : kInterleavedUnitWords;
    switch (bad.place) {
      case Place::kFirstHalf:
        EXPECT_LT(bad.step, share.halfway);
        return share.Unit(bad.step) * unitWords + bad.lane;
      case Place::kSecondHalf:
        EXPECT_LT(bad.step, share.halfway);
        return share.Unit(share.halfway + bad.step) * unitWords + bad.lane;
      case Place::kAfterBlocks:
        EXPECT_LT(2 * share.halfway + bad.step, share.count);
        return share.Unit(2 * share.halfway + bad.step) * unitWords + bad.lane;
      case Place::kAfterUnits:
        break;
    }
    return kWords / unitWords * unitWords + bad.step;
  }
};

TEST_P(FaultTallyTest, CountsEachBadWordOnceWithEveryWrongBitAndReportsTheLowest) {
  const auto& [kernel, c] = GetParam();
  const bool stretches = Stretches();
  const CheckShare share = CheckShareOf(kernel.pass, kWords, stretches, c.group, c.local);
  device_harness::BufferOwner chunk = Chunk(kWords * 4u);
  for (cl_uint iteration : {0u, 1u}) {
    SCOPED_TRACE(testing::Message() << "iteration " << iteration);
    Fill(kernel.pass, chunk.Get(), kWords, iteration);
    std::vector<std::uint32_t> masks;
    std::optional<Corrupted> lowest;
    for (const BadWord& bad : c.words) {
      const Corrupted corrupted = CorruptWord(chunk.Get(), WordOf(bad, share, stretches), bad.mask);
      masks.push_back(bad.mask);
      if (!lowest || corrupted.address < lowest->address) lowest = corrupted;
    }
    const std::optional<MismatchRecord> reported = Lowest(Check(kernel.pass, chunk.Get(), kWords, iteration));
    EXPECT_EQ(Figures(tally()), FiguresOf(masks));
    ASSERT_EQ(reported.has_value(), lowest.has_value());
    if (!lowest) continue;
    EXPECT_EQ(reported->address, lowest->address);
    EXPECT_EQ(reported->expected, lowest->before);
    EXPECT_EQ(reported->found, lowest->after);
    EXPECT_EQ(reported->expectedWord, lowest->wordBefore);
    EXPECT_EQ(reported->foundWord, lowest->wordAfter);
  }
}

INSTANTIATE_TEST_SUITE_P(KernelPlaces, FaultTallyTest,
                         ::testing::Combine(::testing::ValuesIn(kCheckKernels), ::testing::ValuesIn(kFaultCases)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

// A mask for every word, different from word to word and never 0.
std::uint32_t MaskOf(std::uint64_t word) {
  std::uint32_t x = static_cast<std::uint32_t>(word) * 0x9E3779B9u;
  x ^= x >> 15;
  x *= 0x2C1B3C6Du;
  x ^= x >> 12;
  return x | 1u << (word % 32);
}

struct WholeChunk {
  std::string name;
  bool inverted;  // else every word has a mask of its own
  cl_uint words;
};

void PrintTo(const WholeChunk& c, std::ostream* out) { *out << c.name; }

class DeadChunkTallyTest : public MemoryKernelsTest,
                           public ::testing::WithParamInterface<std::tuple<CheckKernel, WholeChunk>> {};

// Every word of the chunk differs: each block, each step after the blocks
// and each word after the units counts all of its words, none twice, with
// each bit in its place. 20483 words leave some shares too short for a
// block.
TEST_P(DeadChunkTallyTest, CountsEveryWordOfAChunkThatDiffersEverywhere) {
  const auto& [kernel, c] = GetParam();
  device_harness::BufferOwner chunk = Chunk(c.words * 4u);
  const cl_uint iteration = c.inverted ? 1u : 0u;
  Fill(kernel.pass, chunk.Get(), c.words, iteration);
  const std::vector<std::uint8_t> filled = ReadBytes(chunk.Get(), 0, c.words * 4u);
  std::vector<std::uint8_t> corrupted = filled;
  std::vector<std::uint32_t> masks(c.words);
  for (std::uint64_t word = 0; word < c.words; ++word) {
    masks[word] = c.inverted ? 0xFFFFFFFFu : MaskOf(word);
    for (std::uint64_t byte = 0; byte < 4; ++byte) corrupted[4 * word + byte] ^= masks[word] >> (8 * byte);
  }
  ASSERT_EQ(Harness().Write(chunk.Get(), 0, corrupted.data(), corrupted.size()), CL_SUCCESS);
  const std::optional<MismatchRecord> reported = Lowest(Check(kernel.pass, chunk.Get(), c.words, iteration));
  EXPECT_EQ(Figures(tally()), FiguresOf(masks));
  ASSERT_TRUE(reported.has_value());
  EXPECT_EQ(reported->address, 0u);
  EXPECT_EQ(reported->expected, filled[0]);
  EXPECT_EQ(reported->found, corrupted[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, DeadChunkTallyTest,
    ::testing::Combine(::testing::ValuesIn(kCheckKernels),
                       ::testing::Values(WholeChunk{"Inverted", true, kWords},
                                         WholeChunk{"OwnMasks", false, kWords},
                                         WholeChunk{"OwnMasksShort", false, 20483})),
    [](const auto& info) { return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name; });

// How a fault changes the data a fill left: each word's new value from its
// index, its filled value and the chunk's length.
struct RegionFault {
  std::string name;
  std::uint32_t (*change)(std::uint64_t word, std::uint32_t filled, cl_uint words);
};

void PrintTo(const RegionFault& c, std::ostream* out) { *out << c.name; }

const RegionFault kRegionFaults[] = {
    // One cell, a few regions into the chunk, off a region's edge.
    {"OneBadWord",
     [](std::uint64_t word, std::uint32_t filled, cl_uint words) {
       return word == 20 * FaultRegionWords(words) + 17 ? filled ^ 0x00010000u : filled;
     }},
    // A data line stuck at 1: every word that should hold a 0 there.
    {"StuckBit", [](std::uint64_t, std::uint32_t filled, cl_uint) { return filled | 0x00002000u; }},
    // A dead region reads all zeros; its neighbours are intact.
    {"DeadRegion",
     [](std::uint64_t word, std::uint32_t filled, cl_uint words) {
       return word / FaultRegionWords(words) == 37 ? 0u : filled;
     }},
    // The chunk's last word, after the last whole unit: the last region and
    // the chunk's last byte.
    {"LastWord",
     [](std::uint64_t word, std::uint32_t filled, cl_uint words) {
       return word + 1 == words ? filled ^ 0x80000000u : filled;
     }},
};

class RegionTallyTest : public MemoryKernelsTest,
                        public ::testing::WithParamInterface<std::tuple<CheckKernel, RegionFault, cl_uint>> {};

// Every bad word is counted in the region that holds it, none twice, and
// the highest failing byte is the last differing byte of the highest bad
// word; also where regions are smaller than a block (20483 words: 321-word
// regions), so that one block adds to several of them.
TEST_P(RegionTallyTest, CountsBadWordsPerRegionAndTheHighestFailingByte) {
  const auto& [kernel, fault, words] = GetParam();
  const std::uint64_t regionWords = FaultRegionWords(words);
  device_harness::BufferOwner chunk = Chunk(words * 4u);
  for (cl_uint iteration : {0u, 1u}) {
    SCOPED_TRACE(testing::Message() << "iteration " << iteration);
    Fill(kernel.pass, chunk.Get(), words, iteration);
    std::vector<std::uint32_t> data(words);
    ASSERT_EQ(Harness().Read(chunk.Get(), 0, data.data(), words * 4u), CL_SUCCESS);
    std::array<std::uint32_t, kFaultRegions> regions{};
    std::optional<std::uint32_t> highest;
    for (std::uint64_t word = 0; word < words; ++word) {
      const std::uint32_t changed = fault.change(word, data[word], words);
      const std::uint32_t difference = changed ^ data[word];
      if (difference == 0) continue;
      data[word] = changed;
      ++regions[word / regionWords];
      int byte = 3;
      while ((difference >> (8 * byte)) == 0) --byte;
      highest = static_cast<std::uint32_t>(4 * word + byte);
    }
    ASSERT_TRUE(highest.has_value());
    ASSERT_EQ(Harness().Write(chunk.Get(), 0, data.data(), words * 4u), CL_SUCCESS);
    EXPECT_TRUE(Lowest(Check(kernel.pass, chunk.Get(), words, iteration)).has_value());
    EXPECT_EQ(tally().regionBadWords, regions);
    EXPECT_EQ(tally().highestAddress, *highest);
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, RegionTallyTest,
                         ::testing::Combine(::testing::ValuesIn(kCheckKernels), ::testing::ValuesIn(kRegionFaults),
                                            ::testing::Values(kWords, 20483u)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name + "_" +
                                  std::to_string(std::get<2>(info.param));
                         });

using CopyEdgeTallyTest = MemoryKernelsTest;

// The words on both sides of the first copy's edges: the last of the plain
// pattern below the copy and the first copied, the last copied and the first
// of the pattern above. Found by comparing the chunk with one that holds the
// plain pattern only, which a zero block size leaves.
TEST_F(CopyEdgeTallyTest, CountsBadWordsOnBothSidesOfACopysEdges) {
  const cl_uint words = 1048579;
  for (const KernelPass& pass :
       {CopyPass(3981, 30, 29, 248, 7962, 0, 81), CopyPass(16384, 32, 32, 16384, 16384, 0, 82)}) {
    SCOPED_TRACE(testing::Message() << "block " << pass.arguments[0]);
    device_harness::BufferOwner chunk = Chunk(words * 4u);
    KernelPass patternOnly = pass;
    patternOnly.arguments[0] = 0;
    Fill(patternOnly, chunk.Get(), words, 0);
    const std::vector<std::uint8_t> pattern = ReadBytes(chunk.Get(), 0, words * 4u);
    Fill(pass, chunk.Get(), words, 0);
    const std::vector<std::uint8_t> copied = ReadBytes(chunk.Get(), 0, words * 4u);
    const auto sameElement = [&](std::size_t element) {
      return std::equal(pattern.begin() + 16 * element, pattern.begin() + 16 * element + 16,
                        copied.begin() + 16 * element);
    };
    std::size_t copyStart = 0;
    while (copyStart < words / 4 && sameElement(copyStart)) ++copyStart;
    std::size_t copyEnd = copyStart;
    while (copyEnd < words / 4 && !sameElement(copyEnd)) ++copyEnd;
    ASSERT_GT(copyStart, 0u);
    ASSERT_LT(copyEnd, words / 4);
    const struct {
      std::size_t word;
      std::uint32_t mask;
    } bad[] = {{4 * copyStart - 1, 0x00000100},
               {4 * copyStart, 0x80000000},
               {4 * copyEnd - 2, 0x0000FFFF},
               {4 * copyEnd + 1, 0x00200000}};
    std::vector<std::uint32_t> masks;
    for (const auto& b : bad) {
      CorruptWord(chunk.Get(), b.word, b.mask);
      masks.push_back(b.mask);
    }
    const std::optional<MismatchRecord> reported = Lowest(Check(pass, chunk.Get(), words, 0));
    EXPECT_EQ(Figures(tally()), FiguresOf(masks));
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(reported->address, 4 * (4 * copyStart - 1) + 1);
    EXPECT_EQ(reported->expected, copied[4 * (4 * copyStart - 1) + 1]);
    EXPECT_EQ(reported->found, copied[4 * (4 * copyStart - 1) + 1] ^ 0x01);
  }
}

}  // namespace
}  // namespace quillotron
