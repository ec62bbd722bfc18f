#include "procedures/launch_shape.h"

#include <gtest/gtest.h>

#include <utility>

#include "common/mismatch_record.h"

namespace quillotron {
namespace {

constexpr std::uint32_t kGiBWords = 1u << 28;
constexpr std::uint32_t kResultGroups = static_cast<std::uint32_t>(kResultRecords);

struct LaunchShapeCase {
  const char* what;
  DeviceFacts device;
  std::uint32_t groupLimit;
  std::uint32_t chunkWords;
  std::uint32_t global;
  std::uint32_t local;
};

TEST(FillCheckShape, FollowsTheDeviceTheKernelsAndTheChunk) {
  const DeviceFacts cpu{.cpu = true, .computeUnits = 2};
  const DeviceFacts a100{.cpu = false, .computeUnits = 108};
  const LaunchShapeCase cases[] = {
      {"CPU, small kernel limit", cpu, 256, kGiBWords, 256, 32},
      {"CPU, the plan's 1024", cpu, 1024, kGiBWords, 1024, 32},
      {"CPU, large kernel limit", cpu, 4096, kGiBWords, 1024, 32},
      {"CPU, not a multiple of 32: whole groups", cpu, 1000, kGiBWords, 992, 32},
      {"CPU, kernel limit 255", cpu, 255, kGiBWords, 224, 32},
      {"CPU, kernel limit 127", cpu, 127, kGiBWords, 96, 32},
      {"CPU, kernel limit 32", cpu, 32, kGiBWords, 32, 32},
      {"CPU, kernel limit 31: a power of two", cpu, 31, kGiBWords, 16, 16},
      {"CPU, kernel limit 1", cpu, 1, kGiBWords, 1, 1},
      {"CPU, tiny chunk keeps the shape", cpu, 1024, 16, 1024, 32},
      {"GPU, 4 groups per compute unit of 256", a100, 1024, kGiBWords, 108 * 1024, 256},
      {"GPU, kernel limit 256", a100, 256, kGiBWords, 108 * 1024, 256},
      {"GPU, kernel limit 128", a100, 128, kGiBWords, 432 * 128, 128},
      {"GPU, kernel limit 64", a100, 64, kGiBWords, 432 * 64, 64},
      {"GPU, limit not a multiple of 64", a100, 200, kGiBWords, 432 * 192, 192},
      {"GPU, kernel limit 255", a100, 255, kGiBWords, 432 * 192, 192},
      {"GPU, kernel limit 127", a100, 127, kGiBWords, 432 * 64, 64},
      {"GPU, limit below 64 is a multiple of 32", a100, 63, kGiBWords, 432 * 32, 32},
      {"GPU, kernel limit 32", a100, 32, kGiBWords, 432 * 32, 32},
      {"GPU, kernel limit 31: a power of two", a100, 31, kGiBWords, 432 * 16, 16},
      {"GPU, kernel limit 1", a100, 1, kGiBWords, 1024, 1},
      {"GPU, kernel that may not run", a100, 0, kGiBWords, 0, 0},
      {"GPU, few compute units still 1024", {false, 1}, 1024, kGiBWords, 1024, 256},
      {"GPU, small groups still 1024", {false, 1}, 32, kGiBWords, 1024, 32},
      {"GPU, compute units unknown", {false, 0}, 64, kGiBWords, 1024, 64},
      {"GPU, no more groups than records", {false, 100000}, 256, kGiBWords, kResultGroups * 256, 256},
      {"GPU, chunk of 1000 units: 3 whole groups", a100, 256, 1000 * 16, 3 * 256, 256},
      {"GPU, chunk of exactly one group", a100, 256, 256 * 16, 256, 256},
      {"GPU, chunk smaller than a group keeps one", a100, 256, 1024, 256, 256},
      {"GPU, chunk with words but no whole unit", a100, 64, 15, 64, 64},
      {"GPU, largest chunk", a100, 256, 0xFFFFFFFFu, 108 * 1024, 256},
  };
  for (const LaunchShapeCase& c : cases) {
    const LaunchShape shape = FillCheckShape(c.device, c.groupLimit, c.chunkWords);
    EXPECT_EQ(shape.globalSize, c.global) << c.what;
    EXPECT_EQ(shape.localSize, c.local) << c.what;
  }
}

TEST(WholeGroupWidth, IsAMultipleOf32OrAPowerOfTwoWithinTheLimit) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 0}, {1, 1}, {2, 2}, {3, 2}, {31, 16}, {32, 32}, {33, 32}, {127, 96}, {255, 224}, {256, 256}, {1024, 1024},
      {0xFFFFFFFFu, 0xFFFFFFE0u},
  };
  for (const auto& [limit, width] : cases) EXPECT_EQ(WholeGroupWidth(limit), width) << limit;
}

// What the driver checks before it runs a launch: groups within the
// kernel's limit, and a launch of whole groups.
TEST(FillCheckShape, IsALaunchTheDriverAcceptsForEveryKernelLimit) {
  for (const DeviceFacts device : {DeviceFacts{.cpu = true, .computeUnits = 2}, DeviceFacts{.cpu = false, .computeUnits = 108}}) {
    for (std::uint32_t limit = 1; limit <= 2048; ++limit) {
      const LaunchShape shape = FillCheckShape(device, limit, kGiBWords);
      ASSERT_NE(shape.localSize, 0u) << limit;
      EXPECT_LE(shape.localSize, limit) << limit;
      EXPECT_EQ(shape.globalSize % shape.localSize, 0u) << "cpu " << device.cpu << ", limit " << limit;
    }
  }
}

}  // namespace
}  // namespace quillotron
