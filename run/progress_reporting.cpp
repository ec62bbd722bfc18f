#include "run/progress_reporting.h"

#include <memory>
#include <utility>

#include "common/number_format.h"
#include "run/run_events.h"
#include "run/run_options.h"
#include "run/run_status.h"

namespace quillotron {

namespace {

void Post(bool toScreen, std::string text, const ErrorDetail& detail = {}) {
  auto message = std::make_unique<ProgressMessage>(
      ProgressMessage{true, toScreen, currentLevel, OutcomeNone, std::move(text), detail});
  if (progressWindow != nullptr) progressWindow->PostProgress(std::move(message));
}

// Whether a report of `outcome` now is posted: only the first of a run is,
// but a run that keeps going past faults still tells, after its first
// failure, every later one and the error or stop that ends it; a fault after
// an error that let the run go on (error 5298: its test runs on) is told as
// any fault; and a run tells at most one error.
bool Reportable(RunOutcome outcome) {
  if (outcome == OutcomeError && runErrorReported) return false;
  if (!runFailed) return true;
  // An error after which a test still ran let the run go on: no fault can
  // follow one that ended it.
  if (outcome == OutcomeFailed && finalStatus->outcome == OutcomeError) return true;
  return CurrentRunOptions().keepGoing && finalStatus->outcome == OutcomeFailed;
}

// The first report decides the run, and so does a fault after an error that
// let the run go on; the outcome stays a failure under keep-going.
void PostReport(RunOutcome outcome, std::string text, const ErrorDetail& detail) {
  // A report that comes while the last one's level is in force belongs to
  // the same line (a fault found in the pass that error 5298 interrupted).
  if (currentLevel != lastReportLevel) ++currentLevel;
  lastReportLevel = currentLevel;
  Post(true, std::move(text), detail);
  if (outcome == OutcomeError) runErrorReported = true;
  const bool decides = !runFailed || (outcome == OutcomeFailed && finalStatus->outcome == OutcomeError);
  if (!decides) return;
  runFailed = true;
  // The report line itself has been shown; the final record only carries
  // the outcome.
  finalStatus->outcome = outcome;
  finalStatus->toLog = false;
  finalStatus->toScreen = false;
}

// Returns false when an earlier report already decided the run. `tell`
// hands the report's event, if it has one, to the run's events.
template <typename Tell>
bool Report(RunOutcome outcome, std::string text, const ErrorDetail& detail, Tell tell) {
  if (!Reportable(outcome)) return false;
  if (runEvents != nullptr) tell(*runEvents);
  PostReport(outcome, std::move(text), detail);
  return true;
}

}  // namespace

void PostStatusLine(std::string text) { Post(true, std::move(text)); }

void PostLogLine(std::string text) { Post(false, std::move(text)); }

bool ReportFailure(std::string text, const FaultReport& fault) {
  return Report(OutcomeFailed, std::move(text), {}, [&](RunEvents& events) { events.FaultFound(fault); });
}

int ReportStopped(int code) {
  Report(OutcomeStopped, "Stopped by user.", {}, [](RunEvents&) {});
  return code;
}

int ReportError(int code, std::string message, ErrorDetail detail) {
  Report(OutcomeError, "Error " + FormatSigned(code) + ": " + message, detail,
         [&](RunEvents& events) { events.ErrorReported(code, message, detail); });
  return code;
}

ErrorDetail OpenClResult(std::int32_t status) {
  ErrorDetail detail;
  if (status != 0) detail.openclStatus = status;
  return detail;
}

}  // namespace quillotron
