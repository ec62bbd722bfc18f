#include "runner/test_run.h"

#include <new>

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

TestRun::TestRun(const RunOptions& options, cl_device_id device, ProgressReceiver* receiver, RunEvents* events)
    : context_(options, device, receiver, events) {}

int TestRun::Run() {
  context_.currentLevel = 1;
  int result = 0;
  EscapedException escaped = EscapedException::None;
  try {
    ProbeHostMemory();
    result = RunFromKernelProgramFile(context_);
  } catch (const std::bad_alloc&) {
    escaped = EscapedException::OutOfMemory;
  } catch (...) {
    escaped = EscapedException::Other;
  }
  PostFinalStatus(context_, escaped);
  return result;
}

}  // namespace quillotron
