#include "cli/progress_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace quillotron {
namespace {

// The command line takes the worker's records in order and ends as soon as
// the last one arrives, destroying the queue while the worker thread may
// still be finishing its post; the thread sanitizer watches this test.
TEST(ProgressQueue, DeliversInOrderAndMayBeDestroyedRightAfterTheLastRecord) {
  for (int round = 0; round < 20; ++round) {
    auto queue = std::make_unique<ProgressQueue>();
    std::thread worker([target = queue.get()] {
      for (int i = 0; i < 100; ++i)
        target->PostProgress(std::make_unique<ProgressMessage>(
            ProgressMessage{true, true, 2, OutcomeNone, std::to_string(i)}));
      target->PostProgress(std::make_unique<ProgressMessage>(ProgressMessage{false, false, 1, OutcomeOk, ""}));
    });
    worker.detach();
    for (int i = 0;; ++i) {
      std::unique_ptr<ProgressMessage> record = queue->NextWithin(std::chrono::seconds(30));
      ASSERT_NE(record, nullptr);
      if (record->outcome != OutcomeNone) {
        EXPECT_EQ(i, 100);
        break;
      }
      EXPECT_EQ(record->text, std::to_string(i));
    }
    queue.reset();
  }
}

// The command line wakes each second to redraw the progress line's clock.
TEST(ProgressQueue, GivesNothingWhenNoRecordCameInTime) {
  ProgressQueue queue;
  EXPECT_EQ(queue.NextWithin(std::chrono::milliseconds(1)), nullptr);
  queue.PostProgress(std::make_unique<ProgressMessage>(ProgressMessage{true, true, 1, OutcomeNone, "x"}));
  std::unique_ptr<ProgressMessage> record = queue.NextWithin(std::chrono::milliseconds(1));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->text, "x");
}

}  // namespace
}  // namespace quillotron
