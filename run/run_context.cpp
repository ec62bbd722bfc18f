#include "run/run_context.h"

#include <algorithm>
#include <string_view>

namespace quillotron {

namespace {

constexpr std::string_view kAllOk = "All tests OK.";
constexpr std::string_view kOutOfMemory = "Not enough memory!";
constexpr std::string_view kUnknownCause = "Error, unknown cause.";

}  // namespace

RunContext::RunContext(const RunOptions& runOptions, cl_device_id runDevice, ProgressReceiver* runReceiver,
                       RunEvents* runEvents)
    : options(runOptions),
      device(runDevice),
      receiver(runReceiver),
      events(runEvents),
      finalStatus(std::make_unique<ProgressMessage>(ProgressMessage{true, false, 1, OutcomeOk, std::string(kAllOk)})) {
  // Room for the longest final text now, so that the worker's last step never
  // allocates: it may run just after an out-of-memory failure.
  finalStatus->text.reserve(std::max({kAllOk.size(), kOutOfMemory.size(), kUnknownCause.size()}));
}

void PostFinalStatus(RunContext& run, EscapedException escaped) noexcept {
  std::unique_ptr<ProgressMessage> status = std::move(run.finalStatus);
  // A run ends once.
  if (!status) return;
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
      case EscapedException::None: status->text.assign(kAllOk); break;
    }
  }
  run.done = true;
  if (run.receiver != nullptr) run.receiver->PostProgress(std::move(status));
}

}  // namespace quillotron
