#include "runner/run_start.h"

#include <new>
#include <system_error>
#include <thread>

#include "run/run_status.h"
#include "runner/run_steps.h"

namespace quillotron {

namespace {

constexpr std::size_t kHostMemoryProbe = 0x2000000;  // 32 MiB

// The allocation goes through a volatile pointer so that the compiler cannot
// drop it: the point is to learn whether the host can still give this much.
void ProbeHostMemory() {
  void* volatile block = ::operator new(kHostMemoryProbe);
  ::operator delete(block);
}

}  // namespace

int RunWorker() {
  currentLevel = 1;
  int result = 0;
  EscapedException escaped = EscapedException::None;
  try {
    ProbeHostMemory();
    result = RunFromKernelProgramFile();
  } catch (const std::bad_alloc&) {
    escaped = EscapedException::OutOfMemory;
  } catch (...) {
    escaped = EscapedException::Other;
  }
  PostFinalStatus(escaped);
  return result;
}

void StartTestRun(ProgressReceiver* view) {
  ResetRunStatus(view);
  try {
    std::thread(RunWorker).detach();
  } catch (const std::system_error&) {
    // Without a worker the run ends at once, so the view does not wait
    // forever for a final record.
    PostFinalStatus(EscapedException::Other);
  }
}

}  // namespace quillotron
