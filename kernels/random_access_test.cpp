// The random access kernel between RandomFill and RandomFillCheck in its
// checkMode 1, on the real OpenCL device: no false alarm whatever the timing,
// the chunk left exactly as filled, and corrupted words found by the accesses
// and by the final read with their exact bytes and counted once per read.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kernels/memory_kernels_fixture.h"

namespace quillotron {
namespace {

class RandomAccessTest : public MemoryKernelsTest {
 protected:
  // Runs the read/write phase, by default with the random access test's
  // launch on a processor, and returns its records, one per group;
  // accessTally() then holds its counts.
  std::vector<MismatchRecord> Access(cl_mem chunk, cl_uint words, cl_uint accesses, cl_uint seed, cl_uint iteration,
                                     std::size_t globalSize = 64, std::size_t localSize = 2) {
    std::vector<MismatchRecord> records(globalSize / localSize);
    ClearTally();
    EXPECT_EQ(Harness().Launch("RandomAccessAndCheck", globalSize, localSize,
                               {chunk, words, accesses, seed, iteration, results()}),
              CL_SUCCESS);
    ExpectAllFinished("RandomAccessAndCheck", globalSize);
    EXPECT_EQ(Harness().Read(results(), 0, records.data(), records.size() * sizeof(MismatchRecord)), CL_SUCCESS);
    accessTally_ = ReadTally();
    return records;
  }

  const FaultTally& accessTally() const { return accessTally_; }

  static KernelPass FinalRead(cl_uint seed) {
    KernelPass pass = RandomDataPass(seed);
    pass.checkExtras = {1};
    return pass;
  }

 private:
  FaultTally accessTally_{};
};

TEST_F(RandomAccessTest, ReportsNothingOnCleanMemoryAcrossSeedsShapesAndLengths) {
  // The processor's launch, and a GPU's thousands of work-items in groups
  // of 64, also on chunks with fewer words than work-items.
  const struct {
    std::size_t globalSize;
    std::size_t localSize;
    cl_uint words;
    cl_uint accesses;
  } shapes[] = {{64, 2, 65539, 2100152}, {64, 2, 4099, 50000}, {2, 2, 4099, 9999}, {64, 2, 37, 1000},
                {32, 2, 3, 100},         {4096, 64, 65539, 2100152}, {4096, 64, 4099, 50000}, {1024, 64, 37, 1000}};
  for (const auto& shape : shapes) {
    device_harness::BufferOwner chunk = Chunk(shape.words * 4u);
    for (cl_uint seed : {1u, 0x9E3779B9u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(testing::Message() << shape.globalSize << " work-items in groups of " << shape.localSize << ", "
                                      << shape.words << " words, seed " << seed);
      const KernelPass read = FinalRead(seed);
      for (cl_uint iteration : {0u, 1u}) {
        Fill(read, chunk.Get(), shape.words, iteration);
        EXPECT_EQ(Lowest(Access(chunk.Get(), shape.words, shape.accesses, seed, iteration, shape.globalSize,
                                shape.localSize)),
                  std::nullopt);
        EXPECT_EQ(Figures(accessTally()), FiguresOf({}));
        EXPECT_EQ(Lowest(Check(read, chunk.Get(), shape.words, iteration)), std::nullopt);
        EXPECT_EQ(Figures(tally()), FiguresOf({}));
      }
    }
  }
}

TEST_F(RandomAccessTest, WritesTheWordsItReadsAndLeavesThemAsFilled) {
  // Memory filled from one seed and accessed with another: every accessed
  // word is rewritten with the accesses' own data, no word is left inverted.
  const cl_uint words = 4099;
  device_harness::BufferOwner chunk = Chunk(words * 4u);
  device_harness::BufferOwner reference = Chunk(words * 4u);
  Fill(FinalRead(3), chunk.Get(), words, 0);
  Fill(FinalRead(4), reference.Get(), words, 0);
  const std::vector<std::uint8_t> before = ReadBytes(chunk.Get(), 0, words * 4u);
  const std::vector<std::uint8_t> theirs = ReadBytes(reference.Get(), 0, words * 4u);
  EXPECT_TRUE(Lowest(Access(chunk.Get(), words, 1000, 4, 0)).has_value());
  const std::vector<std::uint8_t> after = ReadBytes(chunk.Get(), 0, words * 4u);
  std::size_t rewritten = 0;
  for (std::size_t word = 0; word < words; ++word) {
    const auto at = [word](const std::vector<std::uint8_t>& bytes) {
      return std::vector<std::uint8_t>(bytes.begin() + 4 * word, bytes.begin() + 4 * word + 4);
    };
    ASSERT_TRUE(at(after) == at(before) || at(after) == at(theirs)) << "word " << word;
    rewritten += at(after) != at(before);
  }
  EXPECT_GT(rewritten, 500u);
  EXPECT_LE(rewritten, 1000u);
}

// A bit flipped, or a whole word inverted, as the accesses' reads or the
// final read meet them.
struct Corruption {
  const char* name;
  std::uint32_t mask;
};

constexpr Corruption kCorruptions[] = {{"one bit", 0x00000200}, {"whole word", 0xFFFFFFFF}};

// With at least as many work-items as words, each word has one work-item
// whose accesses all read it, in batches of 32: every read of the first
// batch meets the corruption, which that batch then heals by writing the
// filled value back, so the final read finds the chunk whole. The work-items
// beyond the words take no accesses away from those that own a word.
TEST_F(RandomAccessTest, ReportsAndCountsEveryReadOfACorruptedWord) {
  const cl_uint words = 64;
  const struct {
    cl_uint accessesPerWord;
    std::size_t badReads;
  } counts[] = {{1, 1}, {3, 3}, {64, 32}};
  const struct {
    std::size_t globalSize;
    std::size_t localSize;
  } launches[] = {{64, 2}, {1024, 64}, {512, 256}};
  device_harness::BufferOwner chunk = Chunk(words * 4u);
  for (const Corruption& corruption : kCorruptions) {
    for (const auto& count : counts) {
      for (const auto& launch : launches) {
        for (cl_uint iteration : {0u, 1u}) {
          SCOPED_TRACE(testing::Message() << corruption.name << ", " << count.accessesPerWord
                                          << " accesses a word, " << launch.globalSize << " work-items, iteration "
                                          << iteration);
          Fill(FinalRead(11), chunk.Get(), words, iteration);
          const Corrupted corrupted = CorruptWord(chunk.Get(), 37, corruption.mask);
          const std::optional<MismatchRecord> lowest = Lowest(Access(chunk.Get(), words, words * count.accessesPerWord,
                                                                     11, iteration, launch.globalSize,
                                                                     launch.localSize));
          ASSERT_TRUE(lowest.has_value());
          EXPECT_EQ(lowest->address, corrupted.address);
          EXPECT_EQ(lowest->expected, corrupted.before);
          EXPECT_EQ(lowest->found, corrupted.after);
          EXPECT_EQ(lowest->expectedWord, corrupted.wordBefore);
          EXPECT_EQ(lowest->foundWord, corrupted.wordAfter);
          EXPECT_EQ(Figures(accessTally()), FiguresOf(std::vector<std::uint32_t>(count.badReads, corruption.mask)));
          EXPECT_EQ(Lowest(Check(FinalRead(11), chunk.Get(), words, iteration)), std::nullopt);
          EXPECT_EQ(Figures(tally()), FiguresOf({}));
        }
      }
    }
  }
}

// A GPU's launch: 16 groups of 64, each work-item owning 4 words and
// drawing 64 accesses among them. Each group's record holds its own
// corrupted word, and the lowest of them wins; the groups' bad reads add up
// in their words' regions.
TEST_F(RandomAccessTest, EachGroupReportsItsCorruptedWord) {
  const cl_uint words = 4096;
  const std::size_t global = 1024;
  const std::size_t local = 64;
  device_harness::BufferOwner chunk = Chunk(words * 4u);
  for (cl_uint iteration : {0u, 1u}) {
    SCOPED_TRACE(testing::Message() << "iteration " << iteration);
    Fill(FinalRead(12), chunk.Get(), words, iteration);
    std::vector<MismatchRecord> expected(global / local, MismatchRecord{0, 0, 0, 0, 0, 0, 0});
    for (std::size_t word : {std::size_t{3000}, std::size_t{1540}, std::size_t{1500}, std::size_t{1530}}) {
      const Corrupted corrupted = CorruptWord(chunk.Get(), word, 0x00010000);
      MismatchRecord& record = expected[word / 4 / local];
      if (record.expected == record.found || corrupted.address < record.address) {
        record = MismatchRecord{static_cast<cl_uint>(corrupted.address),
                                corrupted.before,
                                corrupted.after,
                                0,
                                0,
                                corrupted.wordBefore,
                                corrupted.wordAfter};
      }
    }
    const std::vector<MismatchRecord> records = Access(chunk.Get(), words, words * 16, 12, iteration, global, local);
    for (std::size_t group = 0; group < records.size(); ++group) {
      EXPECT_EQ(records[group].address, expected[group].address) << "group " << group;
      EXPECT_EQ(records[group].expected, expected[group].expected) << "group " << group;
      EXPECT_EQ(records[group].found, expected[group].found) << "group " << group;
      EXPECT_EQ(records[group].expectedWord, expected[group].expectedWord) << "group " << group;
      EXPECT_EQ(records[group].foundWord, expected[group].foundWord) << "group " << group;
    }
    EXPECT_EQ(Lowest(records)->address, 1500u * 4u + 2u);
    // Regions of 64 words: each bad read is counted in its word's region,
    // and the span ends at the highest corrupted byte.
    std::uint32_t counted = 0;
    for (std::size_t region = 0; region < kFaultRegions; ++region) {
      const std::uint32_t reads = accessTally().regionBadWords[region];
      counted += reads;
      EXPECT_EQ(reads != 0, region == 23 || region == 24 || region == 46) << "region " << region;
    }
    EXPECT_EQ(counted, accessTally().badWords);
    EXPECT_EQ(accessTally().highestAddress, 3000u * 4u + 2u);
    EXPECT_EQ(Lowest(Check(FinalRead(12), chunk.Get(), words, iteration)), std::nullopt);
  }
}

TEST_F(RandomAccessTest, FinalReadExpectsExactlyTheFilledData) {
  const cl_uint words = 20483;
  device_harness::BufferOwner chunk = Chunk(words * 4u);
  const KernelPass read = FinalRead(21);
  for (cl_uint iteration : {0u, 1u}) {
    Fill(read, chunk.Get(), words, iteration);
    const std::vector<std::uint8_t> filled = ReadBytes(chunk.Get(), 0, words * 4u);
    EXPECT_EQ(Lowest(Access(chunk.Get(), words, 20000, 21, iteration)), std::nullopt);
    ASSERT_TRUE(ReadBytes(chunk.Get(), 0, words * 4u) == filled) << "iteration " << iteration;
    for (const Corruption& corruption : kCorruptions) {
      for (std::size_t word : {std::size_t{0}, std::size_t{9001}, std::size_t{words - 1}}) {
        SCOPED_TRACE(testing::Message() << corruption.name << " at word " << word << ", iteration " << iteration);
        const Corrupted corrupted = CorruptWord(chunk.Get(), word, corruption.mask);
        const std::optional<MismatchRecord> lowest = Lowest(Check(read, chunk.Get(), words, iteration));
        ASSERT_TRUE(lowest.has_value());
        EXPECT_EQ(lowest->address, corrupted.address);
        EXPECT_EQ(lowest->expected, corrupted.before);
        EXPECT_EQ(lowest->found, corrupted.after);
        EXPECT_EQ(lowest->expectedWord, corrupted.wordBefore);
        EXPECT_EQ(lowest->foundWord, corrupted.wordAfter);
        EXPECT_EQ(Figures(tally()), FiguresOf({corruption.mask}));
        CorruptWord(chunk.Get(), word, corruption.mask);
      }
    }
  }
}

}  // namespace
}  // namespace quillotron
