#pragma once

#include <QEvent>

#include <memory>

#include "run/progress_message.h"

namespace quillotron {

// One progress record on its way from the run's worker thread to the test
// view. Qt hands posted events over in the order they were posted, also
// while a modal dialog runs its own event loop.
class ProgressEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(WM_RUN_PROGRESS);

  explicit ProgressEvent(std::unique_ptr<ProgressMessage> message) : QEvent(kType), message_(std::move(message)) {}

  std::unique_ptr<ProgressMessage> TakeMessage() { return std::move(message_); }

 private:
  std::unique_ptr<ProgressMessage> message_;
};

}  // namespace quillotron
