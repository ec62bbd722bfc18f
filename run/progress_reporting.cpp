#include "run/progress_reporting.h"

#include <memory>
#include <utility>

#include "common/number_format.h"
#include "run/run_events.h"
#include "run/run_options.h"
#include "run/run_status.h"

namespace quillotron {

namespace {

void Post(bool toScreen, std::string text) {
  auto message = std::make_unique<ProgressMessage>(
      ProgressMessage{true, toScreen, currentLevel, OutcomeNone, std::move(text)});
  if (progressWindow != nullptr) progressWindow->PostProgress(std::move(message));
}

// Returns false when an earlier report already decided the run. A run that
// keeps going past faults still tells, after its first failure, every later
// one and the error or stop that ends it; its outcome stays a failure.
bool Report(RunOutcome outcome, std::string text) {
  if (runFailed) {
    if (!CurrentRunOptions().keepGoing || finalStatus->outcome != OutcomeFailed) return false;
    ++currentLevel;
    Post(true, std::move(text));
    return true;
  }
  ++currentLevel;
  Post(true, std::move(text));
  runFailed = true;
  // The report line itself has been shown; the final record only carries
  // the outcome.
  finalStatus->outcome = outcome;
  finalStatus->toLog = false;
  finalStatus->toScreen = false;
  return true;
}

}  // namespace

void PostStatusLine(std::string text) { Post(true, std::move(text)); }

void PostLogLine(std::string text) { Post(false, std::move(text)); }

bool ReportFailure(std::string text) { return Report(OutcomeFailed, std::move(text)); }

int ReportStopped(int code) {
  Report(OutcomeStopped, "Stopped by user.");
  return code;
}

int ReportError(int code, std::string message) {
  if (Report(OutcomeError, "Error " + FormatSigned(code) + ": " + message) && runEvents != nullptr)
    runEvents->ErrorReported(code, message);
  return code;
}

}  // namespace quillotron
