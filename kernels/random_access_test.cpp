// The random access kernel between RandomFill and RandomFillCheck in its
// checkMode 1, on the real OpenCL device: no false alarm whatever the timing,
// and corrupted words found by the accesses and by the final read.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kernels/memory_kernels_fixture.h"

namespace quillotron {
namespace {

class RandomAccessTest : public MemoryKernelsTest {
 protected:
  // Runs the read/write phase with the launch shape of the random access
  // test and returns its records.
  std::vector<MismatchRecord> Access(cl_mem chunk, cl_uint words, cl_uint accesses, cl_uint seed, cl_uint iteration,
                                     std::size_t globalSize = 64) {
    std::vector<MismatchRecord> records(globalSize);
    EXPECT_EQ(Harness().Launch("RandomAccessAndCheck", globalSize, 2,
                               {chunk, words, accesses, seed, iteration, results()}),
              CL_SUCCESS);
    EXPECT_EQ(Harness().Read(results(), 0, records.data(), records.size() * sizeof(MismatchRecord)), CL_SUCCESS);
    return records;
  }

  static KernelPass FinalRead(cl_uint seed) {
    KernelPass pass = RandomDataPass(seed);
    pass.checkExtras = {1};
    return pass;
  }
};

TEST_F(RandomAccessTest, ReportsNothingOnCleanMemoryAcrossSeedsShapesAndLengths) {
  const struct {
    std::size_t globalSize;
    cl_uint words;
    cl_uint accesses;
  } shapes[] = {{64, 65539, 2100152}, {64, 4099, 50000}, {2, 4099, 9999}, {64, 37, 1000}, {32, 3, 100}};
  for (const auto& shape : shapes) {
    device_harness::BufferOwner chunk = Chunk(shape.words * 4u);
    for (cl_uint seed : {1u, 0x9E3779B9u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(testing::Message() << shape.globalSize << " work-items, " << shape.words << " words, seed " << seed);
      const KernelPass read = FinalRead(seed);
      for (cl_uint iteration : {0u, 1u}) {
        Fill(read, chunk.Get(), shape.words, iteration);
        EXPECT_EQ(Lowest(Access(chunk.Get(), shape.words, shape.accesses, seed, iteration, shape.globalSize)),
                  std::nullopt);
        EXPECT_EQ(Lowest(Check(read, chunk.Get(), shape.words, iteration)), std::nullopt);
      }
    }
  }
}

TEST_F(RandomAccessTest, InvertsTheWordsItWrites) {
  const cl_uint words = 4099;
  device_harness::BufferOwner chunk = Chunk(words * 4u);
  Fill(FinalRead(3), chunk.Get(), words, 0);
  const std::vector<std::uint8_t> filled = ReadBytes(chunk.Get(), 0, words * 4u);
  Access(chunk.Get(), words, 1000, 3, 0);
  const std::vector<std::uint8_t> accessed = ReadBytes(chunk.Get(), 0, words * 4u);
  std::size_t inverted = 0;
  for (std::size_t i = 0; i < filled.size(); ++i) inverted += (filled[i] ^ accessed[i]) == 0xFF;
  EXPECT_GT(inverted, 500u * 4u);
  EXPECT_LE(inverted, 1000u * 4u);
}

TEST_F(RandomAccessTest, ReportsACorruptedWordItReads) {
  // So many accesses in so few words that every word is read.
  const cl_uint words = 64;
  device_harness::BufferOwner chunk = Chunk(words * 4u);
  for (cl_uint iteration : {0u, 1u}) {
    Fill(FinalRead(11), chunk.Get(), words, iteration);
    const std::uint8_t before = FlipBit(chunk.Get(), 4 * 37 + 2, 1);
    const std::optional<MismatchRecord> lowest = Lowest(Access(chunk.Get(), words, 4096, 11, iteration));
    ASSERT_TRUE(lowest.has_value());
    EXPECT_EQ(lowest->address, 4u * 37 + 2);
    EXPECT_EQ(lowest->expected, before);
    EXPECT_EQ(lowest->found, before ^ 0x02);
  }
}

TEST_F(RandomAccessTest, FinalReadReportsAFlipInAnAccessedOrUntouchedWord) {
  const cl_uint words = 20483;
  device_harness::BufferOwner chunk = Chunk(words * 4u);
  const KernelPass read = FinalRead(21);
  for (cl_uint iteration : {0u, 1u}) {
    Fill(read, chunk.Get(), words, iteration);
    const std::vector<std::uint8_t> filled = ReadBytes(chunk.Get(), 0, words * 4u);
    Access(chunk.Get(), words, 20000, 21, iteration);
    const std::vector<std::uint8_t> accessed = ReadBytes(chunk.Get(), 0, words * 4u);
    std::size_t touched = 0;
    std::size_t untouched = 0;
    while (filled[touched] == accessed[touched]) ++touched;
    while (filled[untouched] != accessed[untouched]) ++untouched;
    for (std::size_t byte : {touched, untouched}) {
      SCOPED_TRACE(testing::Message() << "byte " << byte << " iteration " << iteration);
      const std::uint8_t before = FlipBit(chunk.Get(), byte, 4);
      const std::optional<MismatchRecord> lowest = Lowest(Check(read, chunk.Get(), words, iteration));
      ASSERT_TRUE(lowest.has_value());
      EXPECT_EQ(lowest->address, byte);
      EXPECT_EQ(lowest->expected, before);
      EXPECT_EQ(lowest->found, before ^ 0x10);
      FlipBit(chunk.Get(), byte, 4);
    }
  }
}

}  // namespace
}  // namespace quillotron
