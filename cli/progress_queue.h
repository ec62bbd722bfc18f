#pragma once

// The command line's receiver of a run's progress: the worker posts records
// without waiting, the main thread takes them in order.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "run/progress_message.h"

namespace quillotron {

class ProgressQueue : public ProgressReceiver {
 public:
  void PostProgress(std::unique_ptr<ProgressMessage> message) noexcept override;

  // The next record, or nothing when none came within `wait`.
  std::unique_ptr<ProgressMessage> NextWithin(std::chrono::milliseconds wait);

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::unique_ptr<ProgressMessage>> records_;
};

}  // namespace quillotron
