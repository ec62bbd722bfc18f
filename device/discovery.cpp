#include "device/discovery.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/saturate.h"

namespace quillotron {

namespace {

constexpr std::string_view kEmbeddedProfile = "EMBEDDED_PROFILE";
constexpr std::uint32_t kMinWorkGroupSize = 128;

// One listing of the platforms. A failed query's message waits here until
// the record it belongs to takes it over; it lives no longer than the listing.
class PlatformLister {
 public:
  std::vector<PlatformInfo> List(bool suitableOnly, DeviceTypes types) {
    std::vector<PlatformInfo> result;

    cl_uint count = 0;
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS) {
      pending_.Set("Cant find any OpenCL platforms.");
      return result;
    }
    if (count == 0) return result;
    std::vector<cl_platform_id> ids(count, nullptr);
    if (clGetPlatformIDs(count, ids.data(), nullptr) != CL_SUCCESS) {
      pending_.Set("Can't get platform IDs");
      return result;
    }

    for (cl_platform_id id : ids) {
      PlatformInfo platform = BuildPlatformInfo(id);
      if (suitableOnly && platform.profile == kEmbeddedProfile) continue;

      std::vector<cl_device_id> deviceIds = ListDevices(id);
      TakePendingError(platform);
      for (cl_device_id deviceId : deviceIds) {
        DeviceInfo device = BuildDeviceInfo(deviceId);
        if (!suitableOnly || IsSuitableDevice(device, types)) platform.devices.push_back(std::move(device));
      }

      if (suitableOnly && (platform.devices.empty() || platform.hasError)) continue;
      platform.defaultDeviceIndex = DefaultDeviceIndex(platform);
      // A platform without a default device is still usable; that failure is
      // never shown.
      pending_.Clear();
      result.push_back(std::move(platform));
    }
    return result;
  }

  const PendingError& Pending() const { return pending_; }

 private:
  // Text values are fetched in two calls: the size, then the bytes. One more
  // zero byte than the driver asked for keeps the text terminated whatever the
  // driver wrote.
  std::string PlatformText(cl_platform_id platform, cl_platform_info param) {
    size_t size = 0;
    if (clGetPlatformInfo(platform, param, 0, nullptr, &size) != CL_SUCCESS) {
      pending_.Set("Could not get platform info item size.");
      return {};
    }
    std::vector<char> buffer(size + 1, '\0');
    if (clGetPlatformInfo(platform, param, size, buffer.data(), nullptr) != CL_SUCCESS) {
      pending_.Set("Could not get platform info item value. ");
      return {};
    }
    return std::string(buffer.data());
  }

  std::vector<unsigned char> DeviceBytes(cl_device_id device, cl_device_info param) {
    size_t size = 0;
    if (clGetDeviceInfo(device, param, 0, nullptr, &size) != CL_SUCCESS) {
      pending_.Set("Could not get device info array item size.");
      return {};
    }
    std::vector<unsigned char> buffer(size + 1, 0);
    if (clGetDeviceInfo(device, param, size, buffer.data(), nullptr) != CL_SUCCESS) {
      pending_.Set("Could not get device info array item value. ");
      return {};
    }
    buffer.pop_back();
    return buffer;
  }

  std::string DeviceText(cl_device_id device, cl_device_info param) {
    std::vector<unsigned char> bytes = DeviceBytes(device, param);
    return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
  }

  // A fixed-size value counts only when the driver wrote exactly its size.
  template <typename T>
  T DeviceScalar(cl_device_id device, cl_device_info param) {
    T value{};
    size_t written = 0;
    if (clGetDeviceInfo(device, param, sizeof value, &value, &written) != CL_SUCCESS || written != sizeof value) {
      pending_.Set("Could not get device info item value. ");
      return T{};
    }
    return value;
  }

  std::uint32_t DeviceSize(cl_device_id device, cl_device_info param) {
    return SaturateToUint32(DeviceScalar<size_t>(device, param));
  }

  std::vector<std::uint32_t> WorkItemSizes(cl_device_id device, cl_uint dims) {
    std::vector<unsigned char> bytes = DeviceBytes(device, CL_DEVICE_MAX_WORK_ITEM_SIZES);
    std::vector<std::uint32_t> sizes;
    for (size_t offset = 0; offset + sizeof(size_t) <= bytes.size(); offset += sizeof(size_t)) {
      size_t size = 0;
      std::memcpy(&size, bytes.data() + offset, sizeof size);
      sizes.push_back(SaturateToUint32(size));
    }
    sizes.resize(dims, 0);
    return sizes;
  }

  // A record takes over the failure that its queries left pending.
  template <typename Record>
  void TakePendingError(Record& record) {
    if (pending_.isSet) {
      record.hasError = true;
      record.errorText = pending_.text;
    }
    pending_.Clear();
  }

  DeviceInfo BuildDeviceInfo(cl_device_id id) {
    DeviceInfo device;
    device.id = id;
    // The order of the queries decides which failure message is kept.
    device.name = DeviceText(id, CL_DEVICE_NAME);
    device.vendor = DeviceText(id, CL_DEVICE_VENDOR);
    device.version = DeviceText(id, CL_DEVICE_VERSION);
    device.driverVersion = DeviceText(id, CL_DRIVER_VERSION);
    device.type = DeviceScalar<cl_device_type>(id, CL_DEVICE_TYPE);
    device.maxThreadN = DeviceSize(id, CL_DEVICE_MAX_WORK_GROUP_SIZE);
    cl_uint dims = DeviceScalar<cl_uint>(id, CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS);
    device.threadDim = WorkItemSizes(id, dims);
    device.memBits = DeviceScalar<cl_uint>(id, CL_DEVICE_ADDRESS_BITS);
    device.globalMemSize = DeviceScalar<cl_ulong>(id, CL_DEVICE_GLOBAL_MEM_SIZE);
    device.maxAllocSize = DeviceScalar<cl_ulong>(id, CL_DEVICE_MAX_MEM_ALLOC_SIZE);
    device.allocAlignment = static_cast<std::int32_t>(DeviceScalar<cl_uint>(id, CL_DEVICE_MEM_BASE_ADDR_ALIGN)) / 8;
    device.profile = DeviceText(id, CL_DEVICE_PROFILE);
    device.available = DeviceScalar<cl_bool>(id, CL_DEVICE_AVAILABLE) != 0;
    device.eccSupport = DeviceScalar<cl_bool>(id, CL_DEVICE_ERROR_CORRECTION_SUPPORT) != 0;
    device.cacheLineBytes = DeviceScalar<cl_uint>(id, CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE);
    device.deviceClockMHz = DeviceScalar<cl_uint>(id, CL_DEVICE_MAX_CLOCK_FREQUENCY);
    device.computeUnits = DeviceScalar<cl_uint>(id, CL_DEVICE_MAX_COMPUTE_UNITS);
    TakePendingError(device);
    device.identity = ReadDeviceIdentity(id);
    return device;
  }

  PlatformInfo BuildPlatformInfo(cl_platform_id id) {
    PlatformInfo platform;
    platform.id = id;
    platform.name = PlatformText(id, CL_PLATFORM_NAME);
    platform.vendor = PlatformText(id, CL_PLATFORM_VENDOR);
    platform.version = PlatformText(id, CL_PLATFORM_VERSION);
    platform.profile = PlatformText(id, CL_PLATFORM_PROFILE);
    TakePendingError(platform);
    return platform;
  }

  std::vector<cl_device_id> ListDevices(cl_platform_id platform) {
    cl_uint count = 0;
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count) != CL_SUCCESS || count == 0) {
      pending_.Set("Cant find any OpenCL devices.");
      count = 0;
    }
    // With a count of 0 this call fails as well; the message already pending
    // is the one the platform keeps.
    std::vector<cl_device_id> devices(count, nullptr);
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, devices.data(), nullptr) != CL_SUCCESS) {
      pending_.Set("Can't get device IDs");
      devices.clear();
    }
    return devices;
  }

  std::int32_t DefaultDeviceIndex(const PlatformInfo& platform) {
    cl_device_id defaultDevice = nullptr;
    if (clGetDeviceIDs(platform.id, CL_DEVICE_TYPE_DEFAULT, 1, &defaultDevice, nullptr) != CL_SUCCESS) {
      pending_.Set("Can't get device IDs");
      return -1;
    }
    for (size_t i = 0; i < platform.devices.size(); ++i) {
      if (platform.devices[i].id == defaultDevice) return static_cast<std::int32_t>(i);
    }
    return -1;
  }

  PendingError pending_;
};

}  // namespace

void PendingError::Set(std::string_view message) {
  if (isSet) return;
  isSet = true;
  text = message;
}

void PendingError::Clear() {
  isSet = false;
  text.clear();
}

bool IsSuitableDevice(const DeviceInfo& device, DeviceTypes types) {
  // A driver's default GPU reports GPU together with DEFAULT; it is still a GPU.
  bool typeFits = types == DeviceTypes::Any || (device.type & CL_DEVICE_TYPE_GPU) != 0;
  return device.profile != kEmbeddedProfile && device.available && typeFits &&
         device.maxThreadN >= kMinWorkGroupSize && (device.memBits == 32 || device.memBits == 64) &&
         device.maxAllocSize >= kMinAllocSize;
}

PlatformListing DiscoverPlatforms(bool suitableOnly, DeviceTypes types) {
  PlatformLister lister;
  std::vector<PlatformInfo> platforms = lister.List(suitableOnly, types);
  return {std::move(platforms), lister.Pending()};
}

Discovery DiscoverDevices(DeviceTypes types) {
  Discovery found;
  found.all = DiscoverPlatforms(false).platforms;
  PlatformListing suitable = DiscoverPlatforms(true, types);
  found.suitable = std::move(suitable.platforms);
  found.pendingError = std::move(suitable.pendingError);
  return found;
}

std::string DeviceTypeName(std::uint64_t type) {
  switch (type) {
    case CL_DEVICE_TYPE_GPU: return "GPU";
    case CL_DEVICE_TYPE_CPU: return "CPU";
    case CL_DEVICE_TYPE_ACCELERATOR: return "ACCELERATOR";
    case CL_DEVICE_TYPE_ALL: return "ANY";
    case CL_DEVICE_TYPE_DEFAULT: return "DEFAULT";
    default: return "UNKNOWN";
  }
}

}  // namespace quillotron
