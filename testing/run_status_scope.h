#pragma once

// Gives a test a fresh run, as the run start would: the globals reset with a
// recording receiver. On leaving, it frees a final record that the test never
// posted and leaves the globals idle, so tests do not see each other's runs.

#include <vector>

#include "run/run_status.h"
#include "testing/recording_receiver.h"

namespace quillotron::testkit {

class RunStatusScope {
 public:
  RunStatusScope() { ResetRunStatus(&receiver); }
  ~RunStatusScope() {
    delete finalStatus;
    finalStatus = nullptr;
    progressWindow = nullptr;
    stopRequested = false;
    runDone = true;
  }
  RunStatusScope(const RunStatusScope&) = delete;
  RunStatusScope& operator=(const RunStatusScope&) = delete;

  // Ends the run as the worker's last step does and returns the final record.
  ProgressMessage Finish(EscapedException escaped = EscapedException::None) {
    PostFinalStatus(escaped);
    return receiver.Records().back();
  }

  RecordingReceiver receiver;
};

}  // namespace quillotron::testkit
