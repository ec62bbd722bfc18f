#pragma once

// Finds every OpenCL platform and device of the machine and keeps what the
// program needs to know of each in plain records. A failed query never stops
// discovery: it leaves an empty or zero value and the first failure message.

#include <CL/cl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_identity.h"

namespace quillotron {

struct DeviceInfo {
  bool hasError = false;
  std::string errorText;
  cl_device_id id = nullptr;
  std::string name;
  std::string vendor;
  std::string version;
  std::string driverVersion;
  std::uint64_t type = 0;
  std::uint32_t maxThreadN = 0;
  std::vector<std::uint32_t> threadDim;
  std::uint32_t memBits = 0;
  std::uint64_t globalMemSize = 0;
  std::uint64_t maxAllocSize = 0;
  std::int32_t allocAlignment = 0;  // bytes
  std::string profile;
  bool available = false;
  bool eccSupport = false;
  std::uint32_t cacheLineBytes = 0;
  std::uint32_t deviceClockMHz = 0;
  std::uint32_t computeUnits = 0;
  DeviceIdentity identity;
};

struct PlatformInfo {
  bool hasError = false;
  std::string errorText;
  cl_platform_id id = nullptr;
  std::string name;
  std::string vendor;
  std::string version;
  std::string profile;
  std::vector<DeviceInfo> devices;
  // Position in `devices` of the platform's default device; -1 when it is
  // not among them or cannot be determined.
  std::int32_t defaultDeviceIndex = -1;
};

// The first discovery failure not yet taken over by a record.
struct PendingError {
  bool isSet = false;
  std::string text;

  // Keeps only the first message until cleared.
  void Set(std::string_view message);
  void Clear();
};

// Which devices a run may be started on: GPUs only, or devices of any type
// (a processor's OpenCL device, say) that meet the other conditions.
enum class DeviceTypes { GpuOnly, Any };

// One listing of the platforms and the failure it left pending. Every other
// failure is taken over by the record whose query failed, so only one that
// kept the platforms from being listed at all is left.
struct PlatformListing {
  std::vector<PlatformInfo> platforms;
  PendingError pendingError;
};

// Lists the platforms in the driver's order; with `suitableOnly`, only the
// suitable devices and the platforms that have any.
PlatformListing DiscoverPlatforms(bool suitableOnly, DeviceTypes types = DeviceTypes::GpuOnly);

// What one discovery found, owned by its caller: every platform with all its
// devices, the platforms with the devices a run may be started on, and what
// the listing of those left pending.
struct Discovery {
  std::vector<PlatformInfo> all;
  std::vector<PlatformInfo> suitable;
  PendingError pendingError;
};

// Lists every platform, then the suitable ones of `types`.
Discovery DiscoverDevices(DeviceTypes types = DeviceTypes::GpuOnly);

// The least a suitable device allocates at once: 32 MiB. A claim on a device
// that allocates less ends in error 410.
inline constexpr std::uint64_t kMinAllocSize = 0x2000000;

// A GPU of the full profile, available, with at least 128 work-items per
// group, 32 or 64 address bits and allocations of at least kMinAllocSize.
bool IsSuitableDevice(const DeviceInfo& device, DeviceTypes types = DeviceTypes::GpuOnly);

std::string DeviceTypeName(std::uint64_t type);

}  // namespace quillotron
