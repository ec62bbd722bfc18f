#include "runner/test_run.h"

#include <new>
#include <utility>

#include "run/progress_reporting.h"
#include "runner/card_health_steps.h"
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

TestRun::TestRun(const RunOptions& options, cl_device_id device, ProgressReceiver* receiver, RunEvents* events,
                 CardHealthOpener openHealth)
    : openHealth_(std::move(openHealth)), context_(options, device, receiver, events) {}

void TestRun::OpenCardHealthReader() {
  if (!openHealth_) return;
  std::string note;
  healthReader_ = openHealth_(HealthSources{context_.options.sysfs}, note);
  if (!note.empty()) PostLogLine(context_, std::move(note));
  if (!healthReader_) return;
  context_.readHealth = [reader = healthReader_](bool full) { return reader->Read(full); };
}

int TestRun::Run() {
  context_.currentLevel = 1;
  int result = 0;
  EscapedException escaped = EscapedException::None;
  try {
    ProbeHostMemory();
    OpenCardHealthReader();
    ReadCardHealthAtStart(context_);
    result = RunFromKernelProgramFile(context_);
    ReadCardHealthAtEnd(context_);
  } catch (const std::bad_alloc&) {
    escaped = EscapedException::OutOfMemory;
  } catch (...) {
    escaped = EscapedException::Other;
  }
  PostFinalStatus(context_, escaped);
  return result;
}

}  // namespace quillotron
