// The host's twin of the random data (common/random_data_words.h) against
// RandomFill on the real OpenCL device: the transfer test sends the host's
// words for RandomFillCheck to check and checks RandomFill's words on the
// host, so the two must agree on every word, in both iterations.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/random_data_words.h"
#include "kernels/memory_kernels_fixture.h"

namespace quillotron {
namespace {

class RandomDataWordsTest : public MemoryKernelsTest {};

// Lengths that end inside a unit, seeds at the ends of their range, and a
// GPU's shape.
TEST_F(RandomDataWordsTest, HostWordsAreTheWordsRandomFillWrites) {
  const struct {
    cl_uint seed;
    cl_uint words;
    std::size_t globalSize;
    std::size_t localSize;
  } cases[] = {
      {1, 4099, 1024, 32},
      {0, 3, 64, 32},
      {0xFFFFFFFFu, 65538, 512, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.words << " words");
    const KernelPass pass = Shaped(RandomDataPass(c.seed), c.globalSize, c.localSize);
    device_harness::BufferOwner chunk = Chunk(c.words * 4u);
    const std::uint32_t key = RandomDataKey(c.seed);
    for (cl_uint iteration : {0u, 1u}) {
      Fill(pass, chunk.Get(), c.words, iteration);
      const std::vector<std::uint8_t> bytes = ReadBytes(chunk.Get(), 0, c.words * 4u);
      std::vector<std::uint32_t> expected(c.words);
      for (cl_uint w = 0; w < c.words; ++w) expected[w] = RandomDataWord(key, RandomDataFlip(iteration), w);
      std::vector<std::uint32_t> filled(c.words);
      std::memcpy(filled.data(), bytes.data(), bytes.size());
      ASSERT_EQ(filled, expected) << iteration;
    }
  }
}

}  // namespace
}  // namespace quillotron
