#pragma once

// A fresh run for a test, as a front end makes and starts one: its records go
// to a recording receiver, its options are the test's, nobody follows its
// events until a recorder attaches itself (recording_run_events.h), and no
// stop is asked, before or after it, so tests do not see each other's stops.

#include "process/stop_request.h"
#include "run/run_context.h"
#include "testing/recording_receiver.h"

namespace quillotron::testkit {

// Constructed before the run that posts to it.
struct RecordingReceiverHolder {
  RecordingReceiver receiver;
};

class RecordedRunContext : private RecordingReceiverHolder, public RunContext {
 public:
  explicit RecordedRunContext(const RunOptions& options = {}, cl_device_id device = nullptr)
      : RunContext(options, device, &receiver, nullptr) {
    stopRequested = false;
  }
  ~RecordedRunContext() { stopRequested = false; }
  RecordedRunContext(const RecordedRunContext&) = delete;
  RecordedRunContext& operator=(const RecordedRunContext&) = delete;

  using RecordingReceiverHolder::receiver;

  // Ends the run as the worker's last step does and returns the final record.
  ProgressMessage Finish(EscapedException escaped = EscapedException::None) {
    PostFinalStatus(*this, escaped);
    return receiver.Records().back();
  }
};

}  // namespace quillotron::testkit
