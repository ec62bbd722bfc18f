#include "run/run_status.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <type_traits>

namespace quillotron {

std::int32_t currentLevel = 1;
bool runFailed = false;
bool runErrorReported = false;
std::int32_t lastReportLevel = 0;
std::atomic<bool> deviceHung{false};
std::atomic<bool> runDone{true};
ProgressMessage* finalStatus = nullptr;
ProgressReceiver* progressWindow = nullptr;
cl_device_id selectedDevice = nullptr;

static_assert(std::is_trivially_destructible_v<decltype(runDone)>);
static_assert(std::is_trivially_destructible_v<decltype(deviceHung)>);

namespace {

constexpr std::string_view kAllOk = "All tests OK.";
constexpr std::string_view kOutOfMemory = "Not enough memory!";
constexpr std::string_view kUnknownCause = "Error, unknown cause.";

}  // namespace

void ResetRunStatus(ProgressReceiver* view) {
  // A record is left here only when the previous run never reached its last
  // step (its worker could not be started); posted records belong to the view.
  delete finalStatus;
  finalStatus = nullptr;

  auto status = std::make_unique<ProgressMessage>(ProgressMessage{true, false, 1, OutcomeOk, std::string(kAllOk)});
  // Room for the longest final text now, so that the worker's last step never
  // allocates: it may run just after an out-of-memory failure.
  status->text.reserve(std::max({kAllOk.size(), kOutOfMemory.size(), kUnknownCause.size()}));

  progressWindow = view;
  currentLevel = 1;
  runFailed = false;
  runErrorReported = false;
  lastReportLevel = 0;
  runDone = false;
  stopRequested = false;
  finalStatus = status.release();
}

void PostFinalStatus(EscapedException escaped) noexcept {
  ProgressMessage* status = finalStatus;
  if (status->outcome == OutcomeOk) {
    status->toLog = true;
    status->toScreen = true;
    status->level = 1;
    switch (escaped) {
      case EscapedException::OutOfMemory:
        status->outcome = OutcomeError;
        status->text.assign(kOutOfMemory);
        break;
      case EscapedException::Other:
        status->outcome = OutcomeError;
        status->text.assign(kUnknownCause);
        break;
      case EscapedException::None:
        status->text.assign(kAllOk);
        break;
    }
  }
  ProgressReceiver* receiver = progressWindow;
  finalStatus = nullptr;
  // From here a new run may start and replace the globals; only the two
  // locals are used after this store.
  runDone = true;
  std::unique_ptr<ProgressMessage> message(status);
  if (receiver != nullptr) receiver->PostProgress(std::move(message));
}

}  // namespace quillotron
