// The stress kernel on the real OpenCL device: rounds over clean memory find
// nothing and leave the data the final check expects; a bit flipped between
// rounds is found at its byte, counted once, and healed by the next write.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "kernels/memory_kernels_fixture.h"

namespace quillotron {
namespace {

constexpr cl_uint kSeed = 0x51A7E5u;

struct StressShape {
  std::size_t globalSize;
  std::size_t localSize;
  cl_uint words;
};

// Two groups of 32 on 40963 words: in stretches each work-item's share is a
// block of 32 units and 8 steps after it, interleaved five blocks; three
// words follow the last unit. A GPU's groups of 64, and a chunk of the tail
// only.
constexpr StressShape kShapes[] = {{64, 32, 40963}, {256, 64, 16389}, {64, 32, 3}};

class StressKernelTest : public MemoryKernelsTest {
 protected:
  // One launch of `rounds` rounds from `firstRound` on; returns its records,
  // and stressTally() then holds its counts.
  std::vector<MismatchRecord> Stress(const StressShape& shape, cl_mem chunk, cl_uint firstRound, cl_uint rounds) {
    std::vector<MismatchRecord> records(shape.globalSize / shape.localSize);
    ClearTally();
    EXPECT_EQ(Harness().Launch("StressBlocksAndCheck", shape.globalSize, shape.localSize,
                               {chunk, shape.words, kSeed, firstRound, rounds, results()}),
              CL_SUCCESS);
    ExpectAllFinished("StressBlocksAndCheck", shape.globalSize);
    EXPECT_EQ(Harness().Read(results(), 0, records.data(), records.size() * sizeof(MismatchRecord)), CL_SUCCESS);
    stressTally_ = ReadTally();
    return records;
  }

  const FaultTally& stressTally() const { return stressTally_; }

  static KernelPass Data(const StressShape& shape) {
    return Shaped(RandomDataPass(kSeed), shape.globalSize, shape.localSize);
  }

 private:
  FaultTally stressTally_{};
};

// Rounds in one launch or split over several, even and odd counts: the
// final check of the matching iteration passes.
TEST_F(StressKernelTest, FindsNothingOnCleanMemoryAndLeavesTheLastRoundsData) {
  const std::vector<std::vector<std::pair<cl_uint, cl_uint>>> splits = {
      {{0, 1}}, {{0, 4}}, {{0, 2}, {2, 1}}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}};
  for (const StressShape& shape : kShapes) {
    device_harness::BufferOwner chunk = Chunk(shape.words * 4u);
    for (const auto& split : splits) {
      SCOPED_TRACE(testing::Message() << shape.globalSize << " work-items, " << shape.words << " words, "
                                      << split.size() << " launches");
      Fill(Data(shape), chunk.Get(), shape.words, 0);
      cl_uint total = 0;
      for (const auto& [first, rounds] : split) {
        EXPECT_EQ(Lowest(Stress(shape, chunk.Get(), first, rounds)), std::nullopt);
        EXPECT_EQ(Figures(stressTally()), FiguresOf({}));
        total += rounds;
      }
      EXPECT_EQ(Lowest(Check(Data(shape), chunk.Get(), shape.words, total % 2)), std::nullopt);
      EXPECT_EQ(Figures(tally()), FiguresOf({}));
    }
  }
}

// A bit flipped after round 0 is met by round 1, which expects the
// complement of the data and writes the data back: the byte is reported
// with what round 0 wrote, counted once, and the final check finds nothing.
// Places in a block, in the steps after it, in the words after the units,
// and two at once, of which the lower is reported.
TEST_F(StressKernelTest, FindsABitFlippedBetweenRoundsAtItsByteAndHealsIt) {
  const StressShape& shape = kShapes[0];
  const cl_uint bytes = shape.words * 4u;
  const std::vector<std::vector<std::pair<cl_uint, int>>> flips = {
      {{0, 0}},
      {{64 * 5 + 3, 6}},
      {{64 * 35 + 9, 2}},
      {{bytes - 1, 7}},
      {{bytes / 2 + 2, 1}, {64 * 1300 + 1, 4}},
  };
  device_harness::BufferOwner chunk = Chunk(bytes);
  for (const auto& places : flips) {
    SCOPED_TRACE(testing::Message() << "first byte " << places[0].first);
    Fill(Data(shape), chunk.Get(), shape.words, 0);
    ASSERT_EQ(Lowest(Stress(shape, chunk.Get(), 0, 1)), std::nullopt);
    std::vector<std::uint32_t> differences;
    cl_uint lowestByte = bytes;
    std::uint8_t lowestBefore = 0;
    int lowestBit = 0;
    for (const auto& [byte, bit] : places) {
      const std::uint8_t before = FlipBit(chunk.Get(), byte, bit);
      differences.push_back(1u << (8 * (byte % 4) + bit));
      if (byte < lowestByte) {
        lowestByte = byte;
        lowestBefore = before;
        lowestBit = bit;
      }
    }
    const std::optional<MismatchRecord> lowest = Lowest(Stress(shape, chunk.Get(), 1, 1));
    ASSERT_TRUE(lowest.has_value());
    EXPECT_EQ(lowest->address, lowestByte);
    EXPECT_EQ(lowest->expected, lowestBefore);
    EXPECT_EQ(lowest->found, lowestBefore ^ (1u << lowestBit));
    EXPECT_EQ((lowest->expectedWord >> (8 * (lowestByte % 4))) & 0xFF, lowestBefore);
    EXPECT_EQ(lowest->expectedWord ^ lowest->foundWord, 1u << (8 * (lowestByte % 4) + lowestBit));
    EXPECT_EQ(Figures(stressTally()), FiguresOf(differences));
    EXPECT_EQ(Lowest(Check(Data(shape), chunk.Get(), shape.words, 0)), std::nullopt);
    EXPECT_EQ(Figures(tally()), FiguresOf({}));
  }
}

// A bit flipped in the middle of a launch's rounds cannot be placed from
// the host; one flipped before a launch of several rounds is met by its
// first round and counted there only.
TEST_F(StressKernelTest, CountsAFlipBeforeALaunchOfSeveralRoundsOnce) {
  const StressShape& shape = kShapes[1];
  device_harness::BufferOwner chunk = Chunk(shape.words * 4u);
  Fill(Data(shape), chunk.Get(), shape.words, 0);
  const cl_uint byte = 4 * 4 * 64 * 3 + 6;
  const std::uint8_t before = FlipBit(chunk.Get(), byte, 5);
  const std::optional<MismatchRecord> lowest = Lowest(Stress(shape, chunk.Get(), 0, 3));
  ASSERT_TRUE(lowest.has_value());
  EXPECT_EQ(lowest->address, byte);
  EXPECT_EQ(lowest->expected, before);
  EXPECT_EQ(lowest->found, before ^ 0x20);
  EXPECT_EQ(lowest->expectedWord ^ lowest->foundWord, 1u << (8 * (byte % 4) + 5));
  EXPECT_EQ(Figures(stressTally()), FiguresOf({1u << (8 * (byte % 4) + 5)}));
  EXPECT_EQ(Lowest(Check(Data(shape), chunk.Get(), shape.words, 1)), std::nullopt);
}

}  // namespace
}  // namespace quillotron
