#include "device/memory_kind.h"

#include <CL/cl_ext.h>

namespace quillotron {

namespace {

bool ReadFlag(cl_device_id device, cl_device_info param) {
  cl_bool value = CL_FALSE;
  size_t written = 0;
  return clGetDeviceInfo(device, param, sizeof value, &value, &written) == CL_SUCCESS && written == sizeof value &&
         value == CL_TRUE;
}

}  // namespace

std::optional<std::uint64_t> ReadDriverFreeMemory(cl_device_id device) {
  // The total free and the largest free block, in KiB.
  size_t kib[2] = {};
  size_t written = 0;
  if (clGetDeviceInfo(device, CL_DEVICE_GLOBAL_FREE_MEMORY_AMD, sizeof kib, kib, &written) != CL_SUCCESS ||
      written < sizeof kib[0])
    return std::nullopt;
  return std::uint64_t{kib[0]} * 1024;
}

MemoryKind ReadMemoryKind(cl_device_id device) {
  return {ReadFlag(device, CL_DEVICE_ERROR_CORRECTION_SUPPORT), ReadFlag(device, CL_DEVICE_HOST_UNIFIED_MEMORY)};
}

}  // namespace quillotron
