#pragma once

// NVML loaded and started for as long as one reader needs it: the library
// is opened with dlopen and each function looked up by name; the session
// that goes calls nvmlShutdown and closes the library. NVML counts its
// starts, so that each reader of a run may hold a session of its own.

#include <memory>
#include <string>

#include "device/nvml_api.h"

namespace quillotron {

// A function the library lacks stays null.
struct NvmlCalls {
  nvml::nvmlInit_v2_f init = nullptr;
  nvml::nvmlShutdown_f shutdown = nullptr;
  nvml::nvmlErrorString_f errorString = nullptr;
  nvml::nvmlDeviceGetHandleByPciBusId_v2_f handleByPciBusId = nullptr;
  nvml::nvmlDeviceGetEccMode_f eccMode = nullptr;
  nvml::nvmlDeviceGetTotalEccErrors_f totalEccErrors = nullptr;
  nvml::nvmlDeviceGetRemappedRows_f remappedRows = nullptr;
  nvml::nvmlDeviceGetRetiredPagesPendingStatus_f retiredPagesPending = nullptr;
  nvml::nvmlDeviceGetTemperature_f temperature = nullptr;
  nvml::nvmlDeviceGetClockInfo_f clockInfo = nullptr;
};

class NvmlSession {
 public:
  // NVML from `library` (a name on the loader's search path, or a path),
  // started. None when the library is not there, with `problem` left empty:
  // a machine without NVIDIA's driver; or when it lacks nvmlInit_v2,
  // nvmlShutdown or nvmlDeviceGetHandleByPciBusId_v2 or will not start, with
  // `problem` saying why.
  static std::unique_ptr<NvmlSession> Start(const char* library, std::string& problem);

  NvmlSession(const NvmlSession&) = delete;
  NvmlSession& operator=(const NvmlSession&) = delete;
  ~NvmlSession();

  const NvmlCalls& Calls() const { return calls_; }
  // NVML's own words for `result` and its number: "Driver Not Loaded (9)".
  std::string ErrorText(nvml::nvmlReturn_t result) const;

 private:
  NvmlSession(void* library, const NvmlCalls& calls) : library_(library), calls_(calls) {}

  void* library_;
  NvmlCalls calls_;
};

}  // namespace quillotron
