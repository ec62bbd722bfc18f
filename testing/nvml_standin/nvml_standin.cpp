// A stand-in for NVIDIA's libnvidia-ml.so.1, written from NVML's API
// reference, for the tests of the card's health: a test puts its folder
// first on LD_LIBRARY_PATH and scripts its answers (standin_script.h).
// It keeps NVML's rules that a reader relies on: a count of starts, so that
// each nvmlInit_v2 needs its nvmlShutdown; every call but those two and
// nvmlErrorString refused before the start; handles only from
// nvmlDeviceGetHandleByPciBusId_v2; null pointers refused.

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/nvml_api.h"
#include "testing/nvml_standin/standin_script.h"

using namespace quillotron::nvml;
using quillotron::standin::Answer;
using quillotron::standin::Script;

struct quillotron::nvml::nvmlDevice_st {
  std::string busId;
};

namespace {

// NVML is safe to call from several threads; so is the stand-in.
std::mutex lock;
int starts = 0;
Script script;
std::vector<nvmlDevice_st> devices;
std::map<std::string, std::size_t> callsMade;

void Record(const char* function) {
  if (script.callsFile.empty()) return;
  std::ofstream(script.callsFile, std::ios::app) << function << '\n';
}

nvmlReturn_t LoadScript() {
  script = Script{};
  devices.clear();
  callsMade.clear();
  const char* path = std::getenv("QUILLOTRON_NVML_SCRIPT");
  if (!path) return NVML_SUCCESS;
  std::ifstream file(path);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string problem;
  std::optional<Script> parsed = quillotron::standin::ParseScript(text, problem);
  if (!parsed) {
    // Loud, so that a test's mistake in its script is not taken for NVML's.
    std::fprintf(stderr, "stand-in NVML: %s: %s\n", path, problem.c_str());
    return NVML_ERROR_UNKNOWN;
  }
  script = std::move(*parsed);
  for (const std::string& busId : script.devices) devices.push_back({busId});
  return NVML_SUCCESS;
}

bool Known(nvmlDevice_t device) {
  for (const nvmlDevice_st& known : devices)
    if (&known == device) return true;
  return false;
}

// The next answer of `key`'s reading, checked as NVML checks a call.
std::optional<Answer> Next(const char* function, const std::string& key, nvmlDevice_t device, bool outputs,
                           nvmlReturn_t& refused) {
  Record(function);
  refused = starts == 0 ? NVML_ERROR_UNINITIALIZED
            : !Known(device) || !outputs ? NVML_ERROR_INVALID_ARGUMENT
                                         : NVML_SUCCESS;
  if (refused != NVML_SUCCESS) return std::nullopt;
  const auto answers = script.answers.find(key);
  if (answers == script.answers.end() || answers->second.empty()) {
    refused = NVML_ERROR_NOT_SUPPORTED;
    return std::nullopt;
  }
  std::size_t& made = callsMade[key];
  const Answer& answer = answers->second[std::min(made, answers->second.size() - 1)];
  ++made;
  if (answer.error != 0) {
    refused = static_cast<nvmlReturn_t>(answer.error);
    return std::nullopt;
  }
  return answer;
}

unsigned int Unsigned(std::uint64_t value) { return static_cast<unsigned int>(value); }

}  // namespace

extern "C" {

nvmlReturn_t nvmlInit_v2() {
  std::lock_guard<std::mutex> guard(lock);
  if (starts == 0) {
    const nvmlReturn_t loaded = LoadScript();
    Record("nvmlInit_v2");
    if (loaded != NVML_SUCCESS) return loaded;
    if (script.init != 0) return static_cast<nvmlReturn_t>(script.init);
  } else {
    Record("nvmlInit_v2");
  }
  ++starts;
  return NVML_SUCCESS;
}

nvmlReturn_t nvmlShutdown() {
  std::lock_guard<std::mutex> guard(lock);
  Record("nvmlShutdown");
  if (starts == 0) return NVML_ERROR_UNINITIALIZED;
  --starts;
  return NVML_SUCCESS;
}

const char* nvmlErrorString(nvmlReturn_t result) {
  switch (result) {
    case NVML_SUCCESS: return "Success";
    case NVML_ERROR_UNINITIALIZED: return "Uninitialized";
    case NVML_ERROR_INVALID_ARGUMENT: return "Invalid Argument";
    case NVML_ERROR_NOT_SUPPORTED: return "Not Supported";
    case NVML_ERROR_NO_PERMISSION: return "Insufficient Permissions";
    case NVML_ERROR_NOT_FOUND: return "Not Found";
    case NVML_ERROR_DRIVER_NOT_LOADED: return "Driver Not Loaded";
    case NVML_ERROR_FUNCTION_NOT_FOUND: return "Function Not Found";
    case NVML_ERROR_GPU_IS_LOST: return "GPU is lost";
    default: return "Unknown Error";
  }
}

nvmlReturn_t nvmlDeviceGetHandleByPciBusId_v2(const char* pciBusId, nvmlDevice_t* device) {
  std::lock_guard<std::mutex> guard(lock);
  Record("nvmlDeviceGetHandleByPciBusId_v2");
  if (starts == 0) return NVML_ERROR_UNINITIALIZED;
  if (!pciBusId || !device) return NVML_ERROR_INVALID_ARGUMENT;
  for (nvmlDevice_st& known : devices) {
    if (strcasecmp(known.busId.c_str(), pciBusId) == 0) {
      *device = &known;
      return NVML_SUCCESS;
    }
  }
  return NVML_ERROR_NOT_FOUND;
}

nvmlReturn_t nvmlDeviceGetEccMode(nvmlDevice_t device, nvmlEnableState_t* current, nvmlEnableState_t* pending) {
  std::lock_guard<std::mutex> guard(lock);
  nvmlReturn_t refused;
  const auto answer = Next("nvmlDeviceGetEccMode", "eccMode", device, current && pending, refused);
  if (!answer) return refused;
  *current = answer->values[0] ? NVML_FEATURE_ENABLED : NVML_FEATURE_DISABLED;
  *pending = answer->values[1] ? NVML_FEATURE_ENABLED : NVML_FEATURE_DISABLED;
  return NVML_SUCCESS;
}

nvmlReturn_t nvmlDeviceGetTotalEccErrors(nvmlDevice_t device, nvmlMemoryErrorType_t errorType,
                                         nvmlEccCounterType_t counterType, unsigned long long* eccCounts) {
  std::lock_guard<std::mutex> guard(lock);
  // Only the volatile counters are scripted; the aggregate ones are not
  // what a run compares.
  if (counterType != NVML_VOLATILE_ECC) return NVML_ERROR_NOT_SUPPORTED;
  const char* key = errorType == NVML_MEMORY_ERROR_TYPE_CORRECTED     ? "corrected"
                    : errorType == NVML_MEMORY_ERROR_TYPE_UNCORRECTED ? "uncorrected"
                                                                      : nullptr;
  if (!key) return NVML_ERROR_INVALID_ARGUMENT;
  nvmlReturn_t refused;
  const auto answer = Next("nvmlDeviceGetTotalEccErrors", key, device, eccCounts != nullptr, refused);
  if (!answer) return refused;
  *eccCounts = answer->values[0];
  return NVML_SUCCESS;
}

#ifndef QUILLOTRON_NVML_STANDIN_WITHOUT_REMAPPING
// Row remapping came with NVIDIA's Ampere cards; an older NVML lacks the
// function altogether.
nvmlReturn_t nvmlDeviceGetRemappedRows(nvmlDevice_t device, unsigned int* corrRows, unsigned int* uncRows,
                                       unsigned int* isPending, unsigned int* failureOccurred) {
  std::lock_guard<std::mutex> guard(lock);
  nvmlReturn_t refused;
  const auto answer = Next("nvmlDeviceGetRemappedRows", "remappedRows", device,
                           corrRows && uncRows && isPending && failureOccurred, refused);
  if (!answer) return refused;
  *corrRows = Unsigned(answer->values[0]);
  *uncRows = Unsigned(answer->values[1]);
  *isPending = Unsigned(answer->values[2]);
  *failureOccurred = Unsigned(answer->values[3]);
  return NVML_SUCCESS;
}
#endif

nvmlReturn_t nvmlDeviceGetRetiredPagesPendingStatus(nvmlDevice_t device, nvmlEnableState_t* isPending) {
  std::lock_guard<std::mutex> guard(lock);
  nvmlReturn_t refused;
  const auto answer =
      Next("nvmlDeviceGetRetiredPagesPendingStatus", "retiredPagesPending", device, isPending != nullptr, refused);
  if (!answer) return refused;
  *isPending = answer->values[0] ? NVML_FEATURE_ENABLED : NVML_FEATURE_DISABLED;
  return NVML_SUCCESS;
}

nvmlReturn_t nvmlDeviceGetTemperature(nvmlDevice_t device, nvmlTemperatureSensors_t sensorType, unsigned int* temp) {
  std::lock_guard<std::mutex> guard(lock);
  if (sensorType != NVML_TEMPERATURE_GPU) return NVML_ERROR_INVALID_ARGUMENT;
  nvmlReturn_t refused;
  const auto answer = Next("nvmlDeviceGetTemperature", "temperature", device, temp != nullptr, refused);
  if (!answer) return refused;
  *temp = Unsigned(answer->values[0]);
  return NVML_SUCCESS;
}

nvmlReturn_t nvmlDeviceGetClockInfo(nvmlDevice_t device, nvmlClockType_t type, unsigned int* clock) {
  std::lock_guard<std::mutex> guard(lock);
  // Only the memory clock is scripted.
  if (type != NVML_CLOCK_MEM) return NVML_ERROR_NOT_SUPPORTED;
  nvmlReturn_t refused;
  const auto answer = Next("nvmlDeviceGetClockInfo", "memoryClock", device, clock != nullptr, refused);
  if (!answer) return refused;
  *clock = Unsigned(answer->values[0]);
  return NVML_SUCCESS;
}

}  // extern "C"
