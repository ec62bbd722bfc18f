#include "procedures/launch_shape.h"

#include <algorithm>
#include <bit>

#include "common/kernel_layout.h"
#include "common/mismatch_record.h"
#include "procedures/kernel_launch.h"

namespace quillotron {

namespace {

constexpr std::uint32_t kCpuGroup = 32;
constexpr std::uint32_t kWarp = 32;
constexpr std::uint32_t kGpuGroupStep = 64;
constexpr std::uint32_t kGpuLargestGroup = 256;
constexpr std::uint32_t kGpuGroupsPerComputeUnit = 4;
constexpr std::uint32_t kGpuLeastWorkItems = 1024;

}  // namespace

std::uint32_t WholeGroupWidth(std::uint32_t limit) {
  return limit >= kWarp ? limit / kWarp * kWarp : std::bit_floor(limit);
}

std::uint64_t GpuGroupsWanted(std::uint32_t computeUnits, std::uint32_t group) {
  // In 64 bits, so that no count of compute units can wrap the product.
  return std::max<std::uint64_t>(std::uint64_t{kGpuGroupsPerComputeUnit} * computeUnits,
                                 (kGpuLeastWorkItems + group - 1) / group);
}

LaunchShape FillCheckShape(const DeviceFacts& device, std::uint32_t kernelGroupLimit, std::uint32_t chunkWords) {
  if (device.cpu) {
    const std::uint32_t global = WholeGroupWidth(std::min(kernelGroupLimit, kPlanLaunchLimit));
    return {global, std::min(global, kCpuGroup)};
  }
  const std::uint32_t widest = std::min(kernelGroupLimit, kGpuLargestGroup) / kGpuGroupStep * kGpuGroupStep;
  const std::uint32_t group = widest != 0 ? widest : WholeGroupWidth(kernelGroupLimit);
  // A kernel that may not run at all has no shape; its launch fails and is
  // reported.
  if (group == 0) return {0, 0};
  const std::uint64_t wanted = GpuGroupsWanted(device.computeUnits, group);
  const std::uint64_t useful = chunkWords / kStretchUnitWords / group;
  const std::uint64_t groups =
      std::max<std::uint64_t>(std::min({wanted, std::uint64_t{kResultRecords}, useful}), 1);
  return {static_cast<std::uint32_t>(groups * group), group};
}

}  // namespace quillotron
