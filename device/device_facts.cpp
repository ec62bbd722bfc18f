#include "device/device_facts.h"

namespace quillotron {

DeviceFacts ReadDeviceFacts(cl_device_id device) {
  DeviceFacts facts;
  cl_device_type type = 0;
  size_t written = 0;
  if (clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof type, &type, &written) == CL_SUCCESS && written == sizeof type)
    facts.cpu = (type & CL_DEVICE_TYPE_CPU) != 0;
  cl_uint units = 0;
  written = 0;
  if (clGetDeviceInfo(device, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof units, &units, &written) == CL_SUCCESS &&
      written == sizeof units)
    facts.computeUnits = units;
  return facts;
}

}  // namespace quillotron
