#include "run/bounded_wait.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/opencl_owner.h"
#include "run/progress_reporting.h"

namespace quillotron {

namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kSecondsPerGiB = 10;
// The driver tells the marker's end through a callback, which wakes the
// wait at once. The wait also looks at the marker itself now and then, for a
// driver that never calls back: the pause between two looks grows from the
// first to the last, so that a short wait costs little and a long one little
// processor time.
constexpr std::chrono::microseconds kFirstPause{20};
constexpr std::chrono::microseconds kLongestPause{5000};

// On a card with ECC on, an uncorrectable error typically makes the driver
// stop the context, and the next wait fails (CL_OUT_OF_RESOURCES,
// CL_INVALID_COMMAND_QUEUE): the memory error itself is told only in the
// driver's own records.
constexpr char kErrorCorrectionHint[] =
    " The device has error correction (ECC) on: the driver may have stopped the context for an uncorrectable memory "
    "error; look in its log (NVIDIA: Xid 48, 63 or 94 in the kernel log; amdgpu: ras/umc_err_count under the "
    "card's sysfs folder).";

// What the driver's callback tells the waiting thread.
struct MarkerEnd {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  cl_int status = CL_SUCCESS;
};

// Called by the driver, on a thread of its own, when the marker completed or
// failed. It owns one reference to the shared state: the wait may have given
// up long before (a hung device that comes back), and the state lives on
// until the last of the two lets it go.
void CL_CALLBACK OnMarkerEnd(cl_event, cl_int status, void* data) {
  const std::unique_ptr<std::shared_ptr<MarkerEnd>> reference(static_cast<std::shared_ptr<MarkerEnd>*>(data));
  MarkerEnd& end = **reference;
  std::lock_guard lock(end.mutex);
  end.done = true;
  end.status = status;
  end.ended.notify_all();
}

// Asks the driver to call back when the marker ends; false when it will not.
bool AskForCallback(cl_event marker, const std::shared_ptr<MarkerEnd>& end) {
  auto* reference = new std::shared_ptr<MarkerEnd>(end);
  if (clSetEventCallback(marker, CL_COMPLETE, OnMarkerEnd, reference) == CL_SUCCESS) return true;
  delete reference;
  return false;
}

// Looks at a marker behind every command of `queue` until it has completed
// or failed or the limit has passed. Its event is released on the way out,
// which never waits, also for a marker that has not completed.
QueueWait AwaitMarker(cl_command_queue queue, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  cl_event marked = nullptr;
  cl_int status = clEnqueueMarkerWithWaitList(queue, 0, nullptr, &marked);
  if (status != CL_SUCCESS) return {status, false};
  const EventOwner marker(marked);
  status = clFlush(queue);
  if (status != CL_SUCCESS) return {status, false};
  const auto end = std::make_shared<MarkerEnd>();
  const bool calledBack = AskForCallback(marker.Get(), end);
  std::chrono::microseconds pause = kFirstPause;
  for (;;) {
    cl_int execution = CL_QUEUED;
    status = clGetEventInfo(marker.Get(), CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof execution, &execution, nullptr);
    if (status != CL_SUCCESS) return {status, false};
    // CL_COMPLETE is CL_SUCCESS; a failed command's status is negative.
    if (execution <= CL_COMPLETE) return {execution, false};
    const Clock::time_point now = Clock::now();
    if (limit.count() > 0 && now >= deadline) return {CL_SUCCESS, true};
    Clock::time_point nextLook = now + pause;
    if (limit.count() > 0) nextLook = std::min(nextLook, deadline);
    if (calledBack) {
      std::unique_lock lock(end->mutex);
      if (end->ended.wait_until(lock, nextLook, [&] { return end->done; })) return {end->status, false};
    } else {
      std::this_thread::sleep_until(nextLook);
    }
    pause = std::min(pause * 2, kLongestPause);
  }
}

}  // namespace

std::chrono::seconds HangLimit(std::chrono::seconds floor, std::uint64_t bytes) {
  if (floor.count() <= 0) return std::chrono::seconds{0};
  // Whole GiB and the part of one apart, so that no product overflows.
  const std::uint64_t seconds = bytes / kGiB * kSecondsPerGiB + ((bytes % kGiB) * kSecondsPerGiB + kGiB - 1) / kGiB;
  return floor + std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

QueueWait AwaitQueue(cl_command_queue queue, std::chrono::milliseconds limit) {
  const QueueWait marked = AwaitMarker(queue, limit);
  if (marked.timedOut || marked.status != CL_SUCCESS) return marked;
  return {clFinish(queue), false};
}

cl_int AwaitWork(RunContext& run, cl_command_queue queue, const char* what, std::uint64_t bytes) {
  const std::chrono::seconds limit = HangLimit(run.options.hangTimeout, bytes);
  const QueueWait result = AwaitQueue(queue, limit);
  if (result.timedOut) EndHungRun(run, what, limit);
  return result.status;
}

int FinishWork(RunContext& run, cl_command_queue queue, const DeviceWait& wait) {
  const cl_int status = AwaitWork(run, queue, wait.what, wait.bytes);
  if (status == CL_SUCCESS) return 0;
  std::string message = wait.message;
  if (run.errorCorrection) message += kErrorCorrectionHint;
  return ReportError(run, wait.code, message, OpenClResult(status));
}

void EndHungRun(RunContext& run, const char* what, std::chrono::seconds waited) {
  ReportError(
      run, kDeviceHung,
      std::string("The device did not finish the ") + what + " within " + std::to_string(waited.count()) + " s!");
  run.hung = true;
  PostFinalStatus(run, EscapedException::None);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace quillotron
