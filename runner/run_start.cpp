#include "runner/run_start.h"

#include <system_error>
#include <thread>
#include <utility>

#include "process/stop_request.h"

namespace quillotron {

void StartTestRun(std::shared_ptr<TestRun> run) {
  stopRequested = false;
  try {
    std::thread([run] { run->Run(); }).detach();
  } catch (const std::system_error&) {
    // Without a worker the run ends at once, so the view does not wait
    // forever for a final record.
    PostFinalStatus(run->Context(), EscapedException::Other);
  }
}

}  // namespace quillotron
