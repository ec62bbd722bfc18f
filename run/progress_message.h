#pragma once

// One line of a run's progress, handed from the worker thread to whoever
// shows it. The worker never touches a window or a console: it packs each
// line into a record and posts it to the receiver, which owns it from then on.

#include <cstdint>
#include <memory>
#include <string>

#include "common/run_outcome.h"

namespace quillotron {

struct ProgressMessage {
  bool toLog;
  bool toScreen;
  std::int32_t level;  // outline level, 1 = a run's top lines
  std::int32_t outcome;
  std::string text;    // one line, without a line break

  friend bool operator==(const ProgressMessage&, const ProgressMessage&) = default;
};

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
