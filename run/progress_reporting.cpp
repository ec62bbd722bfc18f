#include "run/progress_reporting.h"

#include <memory>
#include <utility>

#include "common/number_format.h"
#include "run/run_events.h"

namespace quillotron {

namespace {

void Post(RunContext& run, bool toScreen, std::string text, const ErrorDetail& detail = {}) {
  auto message = std::make_unique<ProgressMessage>(
      ProgressMessage{true, toScreen, run.currentLevel, OutcomeNone, std::move(text), detail});
  if (run.receiver != nullptr) run.receiver->PostProgress(std::move(message));
}

// Whether a report of `outcome` now is posted: only the first of a run is,
// but a run that keeps going past faults still tells, after its first
// failure, every later one and the error or stop that ends it; a fault after
// an error that let the run go on (error 5298: its test runs on) is told as
// any fault; and a run tells at most one error.
bool Reportable(const RunContext& run, RunOutcome outcome) {
  if (outcome == OutcomeError && run.errorReported) return false;
  if (!run.failed) return true;
  // An error after which a test still ran let the run go on: no fault can
  // follow one that ended it.
  if (outcome == OutcomeFailed && run.finalStatus->outcome == OutcomeError) return true;
  return run.options.keepGoing && run.finalStatus->outcome == OutcomeFailed;
}

// The first report decides the run, and so does a fault after an error that
// let the run go on; the outcome stays a failure under keep-going.
void PostReport(RunContext& run, RunOutcome outcome, std::string text, const ErrorDetail& detail) {
  // A report that comes while the last one's level is in force belongs to
  // the same line (a fault found in the pass that error 5298 interrupted).
  if (run.currentLevel != run.lastReportLevel) ++run.currentLevel;
  run.lastReportLevel = run.currentLevel;
  Post(run, true, std::move(text), detail);
  if (outcome == OutcomeError) run.errorReported = true;
  const bool decides = !run.failed || (outcome == OutcomeFailed && run.finalStatus->outcome == OutcomeError);
  if (!decides) return;
  run.failed = true;
  // The report line itself has been shown; the final record only carries
  // the outcome.
  run.finalStatus->outcome = outcome;
  run.finalStatus->toLog = false;
  run.finalStatus->toScreen = false;
}

// Returns false when an earlier report already decided the run. `tell`
// hands the report's event, if it has one, to the run's events.
template <typename Tell>
bool Report(RunContext& run, RunOutcome outcome, std::string text, const ErrorDetail& detail, Tell tell) {
  if (!Reportable(run, outcome)) return false;
  if (run.events != nullptr) tell(*run.events);
  PostReport(run, outcome, std::move(text), detail);
  return true;
}

}  // namespace

void PostStatusLine(RunContext& run, std::string text) { Post(run, true, std::move(text)); }

void PostLogLine(RunContext& run, std::string text) { Post(run, false, std::move(text)); }

bool ReportFailure(RunContext& run, std::string text, const FaultReport& fault) {
  return Report(run, OutcomeFailed, std::move(text), {}, [&](RunEvents& events) { events.FaultFound(fault); });
}

int ReportStopped(RunContext& run, int code) {
  Report(run, OutcomeStopped, "Stopped by user.", {}, [](RunEvents&) {});
  return code;
}

void ReportCardHealthFailure(RunContext& run, std::string text) {
  ++run.currentLevel;
  run.lastReportLevel = run.currentLevel;
  Post(run, true, std::move(text));
  run.failed = true;
  if (!run.finalStatus) return;
  run.finalStatus->outcome = OutcomeFailed;
  run.finalStatus->toLog = false;
  run.finalStatus->toScreen = false;
}

std::string ErrorText(int code, const std::string& message) { return "Error " + FormatSigned(code) + ": " + message; }

int ReportError(RunContext& run, int code, std::string message, ErrorDetail detail) {
  Report(run, OutcomeError, ErrorText(code, message), detail,
         [&](RunEvents& events) { events.ErrorReported(code, message, detail); });
  return code;
}

ErrorDetail OpenClResult(std::int32_t status) {
  ErrorDetail detail;
  if (status != 0) detail.openclStatus = status;
  return detail;
}

}  // namespace quillotron
