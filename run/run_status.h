#pragma once

#include <CL/cl.h>

#include <atomic>

namespace quillotron {

extern std::atomic<bool> stopRequested;
extern std::atomic<bool> runDone;
extern cl_device_id selectedDevice;

}  // namespace quillotron
