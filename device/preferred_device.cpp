#include "device/preferred_device.h"

#include <algorithm>

#include "device/memory_kind.h"

namespace quillotron {

namespace {

bool IsGpu(const DeviceInfo& device) { return (device.type & CL_DEVICE_TYPE_GPU) != 0; }

// The first discrete GPU of the platform, from 0; none when it has none.
std::optional<int> FirstDiscrete(const PlatformInfo& platform) {
  for (size_t d = 0; d < platform.devices.size(); ++d) {
    if (IsDiscreteGpu(platform.devices[d])) return static_cast<int>(d);
  }
  return std::nullopt;
}

}  // namespace

bool IsHostMemoryGpu(const DeviceInfo& device) { return IsGpu(device) && ReadMemoryKind(device.id).hostUnified; }

bool IsDiscreteGpu(const DeviceInfo& device) { return IsGpu(device) && !ReadMemoryKind(device.id).hostUnified; }

PreferredChoice PreferredDevice(const std::vector<PlatformInfo>& platforms, std::optional<int> platformNumber) {
  const int first = platformNumber.value_or(1) - 1;
  if (first < 0 || first >= static_cast<int>(platforms.size())) return {first, 0};
  const PlatformInfo& chosen = platforms[static_cast<size_t>(first)];
  const int byDefault = std::max(chosen.defaultDeviceIndex, 0);
  if (byDefault >= static_cast<int>(chosen.devices.size())) return {first, byDefault};
  const DeviceInfo& device = chosen.devices[static_cast<size_t>(byDefault)];
  if (!IsHostMemoryGpu(device)) return {first, byDefault};
  if (const auto discrete = FirstDiscrete(chosen)) return {first, *discrete};
  if (platformNumber) return {first, byDefault};
  for (size_t p = 0; p < platforms.size(); ++p) {
    if (const auto discrete = FirstDiscrete(platforms[p])) return {static_cast<int>(p), *discrete};
  }
  return {first, byDefault};
}

}  // namespace quillotron
