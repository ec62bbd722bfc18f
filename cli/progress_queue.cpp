#include "cli/progress_queue.h"

namespace quillotron {

void ProgressQueue::PostProgress(std::unique_ptr<ProgressMessage> message) noexcept {
  std::lock_guard lock(mutex_);
  try {
    records_.push_back(std::move(message));
  } catch (...) {
    // A record that cannot be queued is dropped (and freed with `message`);
    // the worker must never stop for the receiver.
    return;
  }
  // Notified under the lock: once the main thread has taken the run's last
  // record it ends the program, and this queue with it.
  posted_.notify_one();
}

std::unique_ptr<ProgressMessage> ProgressQueue::NextWithin(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (!posted_.wait_for(lock, wait, [this] { return !records_.empty(); })) return nullptr;
  std::unique_ptr<ProgressMessage> record = std::move(records_.front());
  records_.pop_front();
  return record;
}

}  // namespace quillotron
