// The own address kernels on the real OpenCL device: every 64-bit word holds
// its offset in all the tested memory, and a place of one chunk that reads
// another chunk's place is found at its exact byte. (Flipped and stuck bits
// are KernelPairTest's.)

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kernels/memory_kernels_fixture.h"

namespace quillotron {
namespace {

// What a chunk of `words` words at `base` must hold in `iteration`.
std::vector<std::uint32_t> OwnAddressData(std::uint64_t base, cl_uint words, cl_uint iteration) {
  std::vector<std::uint32_t> data(words);
  for (cl_uint w = 0; w < words; ++w) {
    const std::uint64_t offset = base + std::uint64_t{w / 2} * 8;
    data[w] = static_cast<std::uint32_t>(w % 2 == 0 ? offset : offset >> 32) ^ (iteration % 2 == 0 ? 0u : ~0u);
  }
  return data;
}

class OwnAddressKernelTest : public MemoryKernelsTest {
 protected:
  static std::vector<std::uint32_t> ReadWords(cl_mem chunk, cl_uint words) {
    const std::vector<std::uint8_t> bytes = ReadBytes(chunk, 0, words * 4u);
    std::vector<std::uint32_t> data(words);
    std::memcpy(data.data(), bytes.data(), bytes.size());
    return data;
  }
};

// Bases below and past 4 GiB, two whose low half carries into the high half
// inside the chunk's first unit in either layout, odd lengths that end
// inside a pair, and a GPU's shape.
TEST_F(OwnAddressKernelTest, FillsEveryPairWithItsOffsetInTheTestedMemory) {
  const struct {
    std::uint64_t base;
    cl_uint words;
    std::size_t globalSize;
    std::size_t localSize;
  } cases[] = {
      {0, 4099, 1024, 32},
      {0x5000000Cull, 3, 64, 32},
      {0xFFFFFFFCull, 20483, 1024, 32},
      {0x3FFFFFFF8ull, 65538, 512, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "base " << c.base << ", " << c.words << " words");
    const KernelPass pass = Shaped(OwnAddressPass(c.base), c.globalSize, c.localSize);
    device_harness::BufferOwner chunk = Chunk(c.words * 4u);
    for (cl_uint iteration : {0u, 1u}) {
      Fill(pass, chunk.Get(), c.words, iteration);
      ASSERT_EQ(ReadWords(chunk.Get(), c.words), OwnAddressData(c.base, c.words, iteration)) << iteration;
      EXPECT_EQ(Lowest(Check(pass, chunk.Get(), c.words, iteration)), std::nullopt);
      EXPECT_EQ(Figures(tally()), FiguresOf({}));
    }
  }
}

// Two chunks where one place of one reads the same place of the other: the
// pair there holds the other chunk's offset, which the check of the chunk
// that lost its own finds at the first byte where the two offsets differ.
TEST_F(OwnAddressKernelTest, FindsAPlaceThatReadsTheSamePlaceOfTheOtherChunk) {
  const cl_uint words0 = 16387;
  const cl_uint words1 = 16400;
  const std::uint64_t base1 = words0 * 4ull;
  const struct {
    const char* what;
    int victim;         // the chunk whose place reads the other's
    cl_uint pair;       // the pair's first word
  } cases[] = {
      {"chunk 1, first pair", 1, 0},
      {"chunk 1, middle", 1, 8000},
      {"chunk 1, last whole pair", 1, 16384},
      {"chunk 0, early", 0, 1234},
  };
  device_harness::BufferOwner chunk0 = Chunk(words0 * 4u);
  device_harness::BufferOwner chunk1 = Chunk(words1 * 4u);
  for (cl_uint iteration : {0u, 1u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", iteration " << iteration);
      const KernelPass pass0 = OwnAddressPass(0, 64);
      const KernelPass pass1 = OwnAddressPass(base1, 64);
      Fill(pass0, chunk0.Get(), words0, iteration);
      Fill(pass1, chunk1.Get(), words1, iteration);
      cl_mem victim = c.victim == 1 ? chunk1.Get() : chunk0.Get();
      cl_mem source = c.victim == 1 ? chunk0.Get() : chunk1.Get();
      const std::vector<std::uint8_t> alias = ReadBytes(source, c.pair * 4u, 8);
      const std::vector<std::uint8_t> own = ReadBytes(victim, c.pair * 4u, 8);
      ASSERT_EQ(Harness().Write(victim, c.pair * 4u, alias.data(), 8), CL_SUCCESS);
      std::size_t byte = 0;
      while (alias[byte] == own[byte]) ++byte;
      std::vector<std::uint32_t> differences(2);
      for (std::size_t i = 0; i < 8; ++i) {
        differences[i / 4] |= static_cast<std::uint32_t>(alias[i] ^ own[i]) << (8 * (i % 4));
      }

      const std::optional<MismatchRecord> lowest0 = Lowest(Check(pass0, chunk0.Get(), words0, iteration));
      const FaultTally tally0 = tally();
      const std::optional<MismatchRecord> lowest1 = Lowest(Check(pass1, chunk1.Get(), words1, iteration));
      const FaultTally tally1 = tally();
      const std::optional<MismatchRecord>& found = c.victim == 1 ? lowest1 : lowest0;
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->address, c.pair * 4u + byte);
      EXPECT_EQ(found->expected, own[byte]);
      EXPECT_EQ(found->found, alias[byte]);
      EXPECT_EQ(Figures(c.victim == 1 ? tally1 : tally0), FiguresOf(differences));
      EXPECT_EQ(c.victim == 1 ? lowest0 : lowest1, std::nullopt);
      EXPECT_EQ(Figures(c.victim == 1 ? tally0 : tally1), FiguresOf({}));
    }
  }
}

}  // namespace
}  // namespace quillotron
