#include "procedures/launch_shape.h"

#include <gtest/gtest.h>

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
      {"CPU, not a multiple of 32: the driver judges it", cpu, 1000, kGiBWords, 1000, 32},
      {"CPU, tiny chunk keeps the shape", cpu, 1024, 16, 1024, 32},
      {"GPU, 4 groups per compute unit of 256", a100, 1024, kGiBWords, 108 * 1024, 256},
      {"GPU, kernel limit 256", a100, 256, kGiBWords, 108 * 1024, 256},
      {"GPU, kernel limit 128", a100, 128, kGiBWords, 432 * 128, 128},
      {"GPU, kernel limit 64", a100, 64, kGiBWords, 432 * 64, 64},
      {"GPU, limit not a multiple of 64", a100, 200, kGiBWords, 432 * 192, 192},
      {"GPU, limit below 64 is the group", a100, 32, kGiBWords, 432 * 32, 32},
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

}  // namespace
}  // namespace quillotron
