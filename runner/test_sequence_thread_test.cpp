// A run as the two threads see it: the worker posts a whole sequence's
// records while the receiving thread polls runDone and asks for a stop, with
// no lock between them but the two atomic flags. Built under ThreadSanitizer
// too, where any other shared access shows as a race.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "procedures/iteration_pause.h"
#include "run/run_status.h"
#include "runner/test_sequence.h"
#include "testing/memory_test_fixture.h"

namespace quillotron {
namespace {

class ThreadedRun : public fakecl::MemoryTestFixture {};

TEST_F(ThreadedRun, WorkerPostsWhileTheReceivingThreadPollsAndStops) {
  fakecl::FakeTestResources fake({4096, 4096});
  // Long enough that the stop request surely lands before the last pass.
  SetIterationPause(std::chrono::milliseconds{5});
  ResetRunStatus(&run.receiver);
  std::thread worker([resources = fake.resources] {
    currentLevel = 2;
    RunTestSequence(resources);
    PostFinalStatus(EscapedException::None);
  });

  run.receiver.WaitForCount(6);
  stopRequested = true;
  while (!runDone) std::this_thread::sleep_for(std::chrono::milliseconds{1});
  worker.join();

  const std::vector<ProgressMessage> records = run.receiver.Records();
  ASSERT_GE(records.size(), 5u);
  EXPECT_EQ(records.back(), (ProgressMessage{false, false, 1, OutcomeStopped, "All tests OK."}));
  EXPECT_EQ(records[records.size() - 4].text, "Stopped by user.");
  EXPECT_EQ(records[records.size() - 3].text, "End execution");
}

}  // namespace
}  // namespace quillotron
