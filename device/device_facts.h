#pragma once

// What the run needs to know of the chosen device to shape its launches.

#include <CL/cl.h>

#include "common/test_resources.h"

namespace quillotron {

// The device's type and compute units as the driver reports them. A query
// that fails leaves its default (not a CPU, no compute units), which only
// gives the launches the GPU shapes and their floor of work-items: both
// layouts and every shape test the memory equally well.
DeviceFacts ReadDeviceFacts(cl_device_id device);

}  // namespace quillotron
