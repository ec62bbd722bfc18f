// The block copy kernels on the real OpenCL device: chunks too small for the
// plan's copies, copies that really move data, and arguments that no chunk
// can carry out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kernels/memory_kernels_fixture.h"

namespace quillotron {
namespace {

using CopyBlocksTest = MemoryKernelsTest;

// The second pass of the first block copy test asks for blocks and
// distances far larger than a small last chunk.
const KernelPass kLargestCopies = CopyPass(10485760, 31, 27, 15728640, 15728640, 0, 4242);

TEST_F(CopyBlocksTest, ShrinksTheLargestPlanCopiesIntoA4MiBChunk) {
  // 4 << 18 is 1048576 words of 4 bytes, which makes 4 MiB.
  const cl_uint words = 4u << 18;
  device_harness::BufferOwner chunk = Chunk(words * 4u);
  for (cl_uint iteration : {0u, 1u}) {
    Fill(kLargestCopies, chunk.Get(), words, iteration);
    const std::vector<MismatchRecord> records = Check(kLargestCopies, chunk.Get(), words, iteration);
    EXPECT_EQ(Lowest(records), std::nullopt);
    // Refused arguments also yield no mismatch, as the parameter test below shows, so a missing
    // mismatch proves something only together with a zero parameterError.
    EXPECT_EQ(records[0].parameterError, 0);
  }
}

TEST_F(CopyBlocksTest, CopiesMoveData) {
  const cl_uint words = 4u << 18;
  device_harness::BufferOwner chunk = Chunk(words * 4u);
  KernelPass patternOnly = kLargestCopies;
  // A block size of 0 makes the fill leave the plain pattern without copies, which serves as the
  // picture of the chunk before any data moves.
  patternOnly.arguments[0] = 0;
  Fill(patternOnly, chunk.Get(), words, 0);
  const std::vector<std::uint8_t> pattern = ReadBytes(chunk.Get(), 0, words * 4u);
  Fill(kLargestCopies, chunk.Get(), words, 0);
  const std::vector<std::uint8_t> copied = ReadBytes(chunk.Get(), 0, words * 4u);
  std::size_t moved = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) moved += pattern[i] != copied[i];
  // Copied bytes may happen to equal the ones they replace, so the count is a lower bound; more
  // than 1048576 of the 4194304 bytes must differ.
  EXPECT_GT(moved, pattern.size() / 4);
  // Checked as if nothing had been copied, the chunk must fail.
  EXPECT_NE(Lowest(Check(patternOnly, chunk.Get(), words, 0)), std::nullopt);
}

TEST_F(CopyBlocksTest, PassesEveryPlanParameterSetOnA64MiBChunk) {
  const cl_uint words = 16u << 20;
  device_harness::BufferOwner chunk = Chunk(words * 4u);
  // All passes share one chunk, so each fill also has to replace whatever the pass before it left
  // there.
  const KernelPass passes[] = {
      CopyPass(262144, 32, 32, 262144, 262144, 0, 1),  CopyPass(10485760, 31, 27, 15728640, 15728640, 0, 2),
      CopyPass(262144, 32, 32, 16384, 262144, 17, 3),  CopyPass(2097152, 32, 32, 131072, 2097152, 21, 4),
      CopyPass(14597, 32, 32, 912, 14597, 15, 5),      CopyPass(776223, 32, 32, 48513, 776223, 23, 6),
      CopyPass(524288, 30, 29, 32768, 1048576, 0, 7),  CopyPass(4194304, 30, 29, 262144, 8388608, 0, 8),
      CopyPass(3981, 30, 29, 248, 7962, 0, 9),         CopyPass(986568, 30, 29, 61660, 1973136, 0, 10),
  };
  for (const KernelPass& pass : passes) {
    SCOPED_TRACE(pass.arguments[0]);
    Fill(pass, chunk.Get(), words, 1);
    const std::vector<MismatchRecord> records = Check(pass, chunk.Get(), words, 1);
    EXPECT_EQ(Lowest(records), std::nullopt);
    EXPECT_EQ(records[0].parameterError, 0);
  }
}

// One set of refused arguments; the three numbers become the first three kernel arguments, and the
// text becomes part of the test's name.
struct BadArguments {
  const char* what;
  cl_uint block, minDistance, maxDistance;
};

class CopyBlocksParameterTest : public MemoryKernelsTest, public ::testing::WithParamInterface<BadArguments> {};

// The chunk is a sub-buffer between two guard areas of the same buffer, so
// a stray access would change a guard byte.
TEST_P(CopyBlocksParameterTest, FlagsArgumentsNoChunkCanCarryOutAndStaysInsideTheChunk) {
  const BadArguments& bad = GetParam();
  cl_uint alignBits = 0;
  ASSERT_EQ(clGetDeviceInfo(Harness().device(), CL_DEVICE_MEM_BASE_ADDR_ALIGN, sizeof alignBits, &alignBits, nullptr),
            CL_SUCCESS);
  // The guard is also the sub-buffer's origin, which OpenCL wants aligned to a value the device
  // reports in bits. 1024 bits are 128 bytes, so 4096 wins; 65536 bits are 8192 bytes and raise
  // the guard to that.
  const std::size_t guard = std::max<std::size_t>(alignBits / 8, 4096);
  // 20483 is 4 * 5120 + 3, so three words follow the last whole group of four and the rear guard
  // starts right behind them.
  const cl_uint words = 20483;
  device_harness::BufferOwner whole = Chunk(guard + words * 4u + guard);
  const std::vector<std::uint8_t> guardBytes(whole ? guard + words * 4u + guard : 0, 0x5A);
  ASSERT_EQ(Harness().Write(whole.Get(), 0, guardBytes.data(), guardBytes.size()), CL_SUCCESS);
  cl_int status = CL_SUCCESS;
  // The sub-buffer shares its storage with the whole buffer, so a write past either end of the
  // chunk shows up when the whole buffer is read back.
  device_harness::BufferOwner chunk = Harness().CreateSubBuffer(whole.Get(), guard, words * 4u, &status);
  ASSERT_EQ(status, CL_SUCCESS);

  const KernelPass pass{"CopyBlocks", "CopyBlocksCheck", {bad.block, bad.minDistance, bad.maxDistance, 5, 0, 0},
                        5, {}, 1024, 32};
  for (cl_uint iteration : {0u, 1u}) {
    Fill(pass, chunk.Get(), words, iteration);
    const std::vector<MismatchRecord> records = Check(pass, chunk.Get(), words, iteration);
    // Refused arguments must not pass for bad memory: no mismatch is reported, and the flag
    // appears in the first record alone.
    EXPECT_EQ(Lowest(records), std::nullopt);
    EXPECT_NE(records[0].parameterError, 0);
    for (std::size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i].parameterError, 0) << "record " << i;
  }
  // Read after both iterations, so the guards answer for every fill and check. The middle is left
  // out of the comparison because the fills may change it.
  const std::vector<std::uint8_t> all = ReadBytes(whole.Get(), 0, guardBytes.size());
  EXPECT_EQ(std::vector<std::uint8_t>(all.begin(), all.begin() + guard),
            std::vector<std::uint8_t>(guard, 0x5A));
  EXPECT_EQ(std::vector<std::uint8_t>(all.end() - guard, all.end()), std::vector<std::uint8_t>(guard, 0x5A));
}

// The last argument names each test after its fault. GoogleTest accepts only letters, digits and
// underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CopyBlocksParameterTest,
    ::testing::Values(BadArguments{"ZeroBlock", 0, 1024, 2048}, BadArguments{"ZeroDistance", 512, 0, 2048},
                      BadArguments{"MinimumAboveMaximum", 512, 2048, 1024},
                      BadArguments{"DistanceNotAMultipleOfG", 512, 1000, 2000}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace quillotron
