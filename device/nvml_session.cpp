#include "device/nvml_session.h"

#include <dlfcn.h>

#include <cstring>
#include <string_view>

#include "common/control_characters.h"

namespace quillotron {

namespace {

// A library that is not NVML's could hand back anything for its words.
constexpr std::size_t kMostErrorTextBytes = 120;

template <typename Function>
void LookUp(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
}

NvmlCalls LookUpCalls(void* library) {
  NvmlCalls calls;
  LookUp(library, "nvmlInit_v2", calls.init);
  LookUp(library, "nvmlShutdown", calls.shutdown);
  LookUp(library, "nvmlErrorString", calls.errorString);
  LookUp(library, "nvmlDeviceGetHandleByPciBusId_v2", calls.handleByPciBusId);
  LookUp(library, "nvmlDeviceGetEccMode", calls.eccMode);
  LookUp(library, "nvmlDeviceGetTotalEccErrors", calls.totalEccErrors);
  LookUp(library, "nvmlDeviceGetRemappedRows", calls.remappedRows);
  LookUp(library, "nvmlDeviceGetRetiredPagesPendingStatus", calls.retiredPagesPending);
  LookUp(library, "nvmlDeviceGetTemperature", calls.temperature);
  LookUp(library, "nvmlDeviceGetClockInfo", calls.clockInfo);
  return calls;
}

// The functions without which there is no session to start or end, nor a
// card to find.
const char* MissingEssential(const NvmlCalls& calls) {
  if (!calls.init) return "nvmlInit_v2";
  if (!calls.shutdown) return "nvmlShutdown";
  if (!calls.handleByPciBusId) return "nvmlDeviceGetHandleByPciBusId_v2";
  return nullptr;
}

}  // namespace

std::unique_ptr<NvmlSession> NvmlSession::Start(const char* library, std::string& problem) {
  // RTLD_LOCAL: NVML's symbols must not answer for anybody else's.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  const NvmlCalls calls = LookUpCalls(handle);
  if (const char* missing = MissingEssential(calls)) {
    problem = std::string(nvml::kNvmlLibrary) + " has no " + missing;
    dlclose(handle);
    return nullptr;
  }
  std::unique_ptr<NvmlSession> session(new NvmlSession(handle, calls));
  const nvml::nvmlReturn_t started = calls.init();
  if (started != nvml::NVML_SUCCESS) {
    problem = session->ErrorText(started);
    // Not started, so not to be shut down: the library is only closed.
    session->calls_.shutdown = nullptr;
    return nullptr;
  }
  return session;
}

NvmlSession::~NvmlSession() {
  if (calls_.shutdown) calls_.shutdown();
  dlclose(library_);
}

std::string NvmlSession::ErrorText(nvml::nvmlReturn_t result) const {
  const std::string number = std::to_string(static_cast<int>(result));
  const char* words = calls_.errorString ? calls_.errorString(result) : nullptr;
  if (!words || !*words) return "error " + number;
  const std::string_view text(words, strnlen(words, kMostErrorTextBytes));
  return EscapeControlCharacters(text) + " (" + number + ")";
}

}  // namespace quillotron
