#pragma once

// One line of a run's progress, handed from the worker thread to whoever
// shows it. The worker never touches a window or a console: it packs each
// line into a record and posts it to the receiver, which owns it from then on.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/run_outcome.h"

namespace quillotron {

// What the driver said about a numbered error, beside its log line.
struct ErrorDetail {
  // The result of the OpenCL call that failed; none for an error that no
  // failing OpenCL call caused.
  std::optional<std::int32_t> openclStatus;
  // The driver's build log of a program that did not build (perhaps empty);
  // none for every other error.
  std::optional<std::string> buildLog;
  // The kernel whose launch the driver ended early (error 472); none for
  // every other error.
  std::optional<std::string> kernel;

  friend bool operator==(const ErrorDetail&, const ErrorDetail&) = default;
};

struct ProgressMessage {
  bool toLog;
  bool toScreen;
  std::int32_t level;  // outline level, 1 = a run's top lines
  std::int32_t outcome;
  std::string text;    // one line, without a line break
  // The line of a numbered error carries what the driver said about it, so
  // that a front end shows the two together; every other line has none.
  ErrorDetail detail{};

  // Records are equal when they are the same line: the detail is not part
  // of the line, and the log never shows it.
  friend bool operator==(const ProgressMessage& a, const ProgressMessage& b) {
    return a.toLog == b.toLog && a.toScreen == b.toScreen && a.level == b.level && a.outcome == b.outcome &&
           a.text == b.text;
  }
};

// Why a run ended, as its final record tells it where no numbered error
// does: a final error record that is logged itself ("Not enough memory!")
// is the reason; for every other record, none (empty).
inline std::string UntoldReason(const ProgressMessage& final) {
  return final.outcome == OutcomeError && final.toLog ? final.text : std::string();
}

// The event number under which the desktop view queues a record to itself.
inline constexpr int WM_RUN_PROGRESS = 32869;

// Whatever receives a run's records: the desktop view, the command line's
// queue, a test's recorder.
class ProgressReceiver {
 public:
  virtual ~ProgressReceiver() = default;

  // Takes the record over without blocking the worker. A record that cannot
  // be delivered is freed here.
  virtual void PostProgress(std::unique_ptr<ProgressMessage> message) noexcept = 0;
};

}  // namespace quillotron
