#pragma once

// A progress receiver for tests: keeps every record it is given, in order,
// and may be read from another thread while a worker posts.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "run/progress_message.h"

namespace quillotron {

// Lets test failures show a record whole.
inline void PrintTo(const ProgressMessage& m, std::ostream* out) {
  *out << "{log " << m.toLog << ", screen " << m.toScreen << ", level " << m.level << ", outcome " << m.outcome
       << ", \"" << m.text << "\"}";
}

}  // namespace quillotron

namespace quillotron::testkit {

class RecordingReceiver : public ProgressReceiver {
 public:
  void PostProgress(std::unique_ptr<ProgressMessage> message) noexcept override {
    // Notified under the lock: a reader woken by the run's last record may
    // destroy this receiver as soon as it can take the lock.
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(*message));
    posted_.notify_all();
  }

  std::vector<ProgressMessage> Records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }

  std::vector<std::string> Texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const ProgressMessage& record : records_) texts.push_back(record.text);
    return texts;
  }

  std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return records_.size();
  }

  // Blocks the calling (receiving) thread until `count` records have come.
  void WaitForCount(std::size_t count) const {
    std::unique_lock lock(mutex_);
    posted_.wait(lock, [&] { return records_.size() >= count; });
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable posted_;
  std::vector<ProgressMessage> records_;
};

}  // namespace quillotron::testkit
