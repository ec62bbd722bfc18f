#include "device/nvml_health.h"

#include <utility>

#include "device/nvml_session.h"

namespace quillotron {

namespace {

using namespace nvml;

// Every reading asks one function; a function the library lacks, or an
// answer other than success (NOT_SUPPORTED on a card without the feature, a
// permission refused, the card lost), leaves that reading unknown.
class NvmlHealthReader final : public CardHealthReader {
 public:
  NvmlHealthReader(std::unique_ptr<NvmlSession> session, nvmlDevice_t device)
      : session_(std::move(session)), device_(device) {}

  HealthSource Source() const override { return HealthSource::Nvml; }

  CardHealth Read(bool full) override {
    const NvmlCalls& calls = session_->Calls();
    CardHealth health;
    health.source = HealthSource::Nvml;
    unsigned int value = 0;
    if (calls.temperature && calls.temperature(device_, NVML_TEMPERATURE_GPU, &value) == NVML_SUCCESS)
      health.temperatureC = value;
    if (calls.clockInfo && calls.clockInfo(device_, NVML_CLOCK_MEM, &value) == NVML_SUCCESS)
      health.memoryClockMHz = value;
    health.correctedErrors = VolatileErrors(NVML_MEMORY_ERROR_TYPE_CORRECTED);
    health.uncorrectedErrors = VolatileErrors(NVML_MEMORY_ERROR_TYPE_UNCORRECTED);
    if (!full) return health;
    nvmlEnableState_t current = NVML_FEATURE_DISABLED, pending = NVML_FEATURE_DISABLED;
    if (calls.eccMode && calls.eccMode(device_, &current, &pending) == NVML_SUCCESS)
      health.errorCorrection = current == NVML_FEATURE_ENABLED;
    unsigned int corrected = 0, uncorrected = 0, remapPending = 0, remapFailed = 0;
    if (calls.remappedRows &&
        calls.remappedRows(device_, &corrected, &uncorrected, &remapPending, &remapFailed) == NVML_SUCCESS)
      health.remappedRows = RemappedRows{corrected, uncorrected, remapPending != 0, remapFailed != 0};
    nvmlEnableState_t pagesPending = NVML_FEATURE_DISABLED;
    if (calls.retiredPagesPending && calls.retiredPagesPending(device_, &pagesPending) == NVML_SUCCESS)
      health.retiredPagesPending = pagesPending == NVML_FEATURE_ENABLED;
    return health;
  }

 private:
  // Since the driver loaded: the counters a run compares from its start to
  // its end. The aggregate ones would carry errors from before the run.
  std::optional<std::uint64_t> VolatileErrors(nvmlMemoryErrorType_t type) const {
    const NvmlCalls& calls = session_->Calls();
    unsigned long long count = 0;
    if (!calls.totalEccErrors || calls.totalEccErrors(device_, type, NVML_VOLATILE_ECC, &count) != NVML_SUCCESS)
      return std::nullopt;
    return count;
  }

  std::unique_ptr<NvmlSession> session_;
  nvmlDevice_t device_;
};

}  // namespace

std::unique_ptr<CardHealthReader> OpenNvmlHealth(const std::string& pciBusId, std::string& note,
                                                 const char* library) {
  std::string problem;
  std::unique_ptr<NvmlSession> session = NvmlSession::Start(library, problem);
  if (!session) {
    if (!problem.empty()) note = "NVML did not start: " + problem;
    return nullptr;
  }
  nvmlDevice_t device = nullptr;
  const nvmlReturn_t found = session->Calls().handleByPciBusId(pciBusId.c_str(), &device);
  // NOT_FOUND: the card is not NVIDIA's, and another source may know it.
  if (found == NVML_ERROR_NOT_FOUND) return nullptr;
  if (found != NVML_SUCCESS || !device) {
    note = "NVML could not open the card at " + pciBusId + ": " + session->ErrorText(found);
    return nullptr;
  }
  return std::make_unique<NvmlHealthReader>(std::move(session), device);
}

}  // namespace quillotron
