// Every test kernel counts its finished work-items, and the count is true on
// whatever driver runs it: a launch counts itself finished exactly when its
// work got done. One work-item walks a chunk of 8 MiB alone, in more loop
// iterations than llvmpipe lets a work-item make (65535): on PoCL the fill
// reaches the chunk's end and counts itself finished; on rusticl's llvmpipe
// its loops are ended early, the end stays unwritten and the count says so.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernels/memory_kernels_fixture.h"

namespace quillotron {
namespace {

constexpr cl_uint kCountedWords = 2u << 20;  // 8 MiB
constexpr std::uint8_t kUntouched = 0xA5;

struct LoneFill {
  const char* name;
  KernelPass pass;
};

void PrintTo(const LoneFill& fill, std::ostream* out) { *out << fill.name; }

class FinishCountTest : public MemoryKernelsTest, public ::testing::WithParamInterface<LoneFill> {};

TEST_P(FinishCountTest, ALaunchCountsItselfFinishedExactlyWhenItsWorkGotDone) {
  const KernelPass& pass = GetParam().pass;
  device_harness::BufferOwner chunk = Chunk(kCountedWords * 4u);
  const std::vector<std::uint8_t> untouched(kCountedWords * 4u, kUntouched);
  ASSERT_EQ(Harness().Write(chunk.Get(), 0, untouched.data(), untouched.size()), CL_SUCCESS);

  std::vector<device_harness::KernelArgument> arguments = Arguments(pass, chunk.Get(), kCountedWords, 0);
  arguments.emplace_back(results());
  ASSERT_EQ(Harness().Launch(pass.fill, pass.globalSize, pass.localSize, arguments), CL_SUCCESS);
  const cl_uint finished = TakeFinished(pass.fill);
  // The chunk's last 16 bytes: the fills' data there is not the untouched
  // pattern in all of them.
  const std::vector<std::uint8_t> end = ReadBytes(chunk.Get(), kCountedWords * 4u - 16u, 16);
  const bool reachedTheEnd = end != std::vector<std::uint8_t>(16, kUntouched);
  EXPECT_EQ(finished == 1u, reachedTheEnd) << finished << " finished";
  EXPECT_LE(finished, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryFill, FinishCountTest,
    ::testing::Values(LoneFill{"RandomFill", Shaped(RandomDataPass(7), 1, 1)},
                      LoneFill{"StridingBits", Shaped(StripePass(5, 2, 0), 1, 1)},
                      LoneFill{"CopyBlocks", CopyPass(0x40000, 1, 1, 0x40000 / 16, 0x40000, 17, 9)}),
    [](const ::testing::TestParamInfo<LoneFill>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillotron
