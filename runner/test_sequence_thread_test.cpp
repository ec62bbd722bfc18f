// A run as the two threads see it: the worker posts a whole sequence's
// records while the receiving thread polls its end and asks for a stop, with
// no lock between them but the two atomic flags. Built under ThreadSanitizer
// too, where any other shared access shows as a race.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "run/run_context.h"
#include "runner/test_sequence.h"
#include "testing/memory_test_fixture.h"

namespace quillotron {
namespace {

class ThreadedRun : public fakecl::MemoryTestFixture {};

TEST_F(ThreadedRun, WorkerPostsWhileTheReceivingThreadPollsAndStops) {
  fakecl::FakeTestResources fake({4096, 4096});
  // Long enough that the stop request surely lands before the last pass.
  run.options.iterationPause = std::chrono::milliseconds{5};
  std::thread worker([this, resources = fake.resources] {
    run.currentLevel = 2;
    RunTestSequence(run, resources);
    PostFinalStatus(run, EscapedException::None);
  });

  run.receiver.WaitForCount(6);
  stopRequested = true;
  while (!run.done) std::this_thread::sleep_for(std::chrono::milliseconds{1});
  worker.join();

  const std::vector<ProgressMessage> records = run.receiver.Records();
  ASSERT_GE(records.size(), 5u);
  EXPECT_EQ(records.back(), (ProgressMessage{false, false, 1, OutcomeStopped, "All tests OK."}));
  EXPECT_EQ(records[records.size() - 4].text, "Stopped by user.");
  EXPECT_EQ(records[records.size() - 3].text, "End execution");
}

}  // namespace
}  // namespace quillotron
