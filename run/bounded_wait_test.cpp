#include "run/bounded_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "run/run_options.h"
#include "testing/fake_opencl_fixture.h"
#include "testing/recorded_run_context.h"
#include "testing/recording_run_events.h"

namespace quillotron {
namespace {

using namespace std::chrono_literals;
using fakecl::Api;
using fakecl::machine;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

TEST(HangLimit, IsTheFloorPlusTenSecondsPerGibibyteRoundedUp) {
  struct Case {
    std::chrono::seconds floor;
    std::uint64_t bytes;
    std::chrono::seconds limit;
  };
  const Case cases[] = {
      {.floor = 60s, .bytes = 0, .limit = 60s},
      {.floor = 60s, .bytes = 1, .limit = 61s},
      {.floor = 60s, .bytes = 16 << 20, .limit = 61s},
      {.floor = 60s, .bytes = kGiB, .limit = 70s},
      {.floor = 60s, .bytes = kGiB + 1, .limit = 71s},
      {.floor = 60s, .bytes = kGiB / 2 * 3, .limit = 75s},
      {.floor = 2s, .bytes = 80 * kGiB, .limit = 802s},
      {.floor = 1s, .bytes = std::uint64_t{1} << 40, .limit = 10241s},
      {.floor = 0s, .bytes = 80 * kGiB, .limit = 0s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HangLimit(c.floor, c.bytes), c.limit) << c.floor.count() << " s, " << c.bytes << " bytes";
  }
}

class AwaitQueueTest : public fakecl::FakeOpenClTest {
 protected:
  void SetUp() override {
    FakeOpenClTest::SetUp();
    cl_device_id device = fakecl::DeviceHandle(0, 0);
    context_ = clCreateContext(nullptr, 1, &device, nullptr, nullptr, nullptr);
    queue_ = clCreateCommandQueue(context_, device, 0, nullptr);
    ASSERT_NE(queue_, nullptr);
  }
  void TearDown() override {
    if (queue_ != nullptr) clReleaseCommandQueue(queue_);
    clReleaseContext(context_);
  }

  cl_context context_ = nullptr;
  cl_command_queue queue_ = nullptr;
};

TEST_F(AwaitQueueTest, TellsACompletedQueueByClFinishsStatusAndReleasesItsMarker) {
  EXPECT_EQ(AwaitQueue(queue_, 1000ms).status, CL_SUCCESS);
  machine().AddFault({.match = {.api = Api::Finish}, .code = CL_OUT_OF_RESOURCES});
  const QueueWait failed = AwaitQueue(queue_, 1000ms);
  EXPECT_EQ(failed.status, CL_OUT_OF_RESOURCES);
  EXPECT_FALSE(failed.timedOut);
  EXPECT_EQ(machine().CallCount(Api::Flush), 2);
  EXPECT_EQ(machine().LiveObjects(), std::vector<std::string>({"context ", "queue "}));
}

TEST_F(AwaitQueueTest, TellsFailedCommandsByTheirStatusAndAFailingCallByItsOwn) {
  machine().markerStatuses[1] = CL_OUT_OF_RESOURCES;
  EXPECT_EQ(AwaitQueue(queue_, 1000ms).status, CL_OUT_OF_RESOURCES);
  machine().AddFault({.match = {.api = Api::EnqueueMarkerWithWaitList}, .code = CL_OUT_OF_HOST_MEMORY});
  EXPECT_EQ(AwaitQueue(queue_, 1000ms).status, CL_OUT_OF_HOST_MEMORY);
  machine().faults.clear();
  machine().AddFault({.match = {.api = Api::GetEventInfo}, .code = CL_INVALID_EVENT});
  EXPECT_EQ(AwaitQueue(queue_, 1000ms).status, CL_INVALID_EVENT);
  // clFinish is called only once the marker has completed.
  EXPECT_EQ(machine().CallCount(Api::Finish), 0);
}

TEST_F(AwaitQueueTest, GivesUpOnAMarkerThatNeverCompletesOnlyWithALimit) {
  machine().markerStatuses[1] = CL_RUNNING;
  const QueueWait hung = AwaitQueue(queue_, 50ms);
  EXPECT_TRUE(hung.timedOut);
  EXPECT_EQ(machine().CallCount(Api::Finish), 0);

  // Without a limit the wait goes on as long as the device works.
  machine().markerBusyLooks[2] = 20;
  const QueueWait unlimited = AwaitQueue(queue_, 0ms);
  EXPECT_EQ(machine().markerBusyLooks[2], 0);
  EXPECT_FALSE(unlimited.timedOut);
  EXPECT_EQ(unlimited.status, CL_SUCCESS);
}

// The driver's callback ends the wait; a driver that will not call back is
// looked at until its marker has ended.
TEST_F(AwaitQueueTest, EndsOnTheDriversCallbackOrByLookingWithoutOne) {
  machine().markerStatuses[1] = CL_OUT_OF_RESOURCES;
  EXPECT_EQ(AwaitQueue(queue_, 1000ms).status, CL_OUT_OF_RESOURCES);
  EXPECT_EQ(machine().CallCount(Api::SetEventCallback), 1);

  machine().AddFault({.match = {.api = Api::SetEventCallback}, .code = CL_INVALID_OPERATION});
  machine().markerBusyLooks[2] = 5;
  const QueueWait looked = AwaitQueue(queue_, 1000ms);
  EXPECT_FALSE(looked.timedOut);
  EXPECT_EQ(looked.status, CL_SUCCESS);
  EXPECT_EQ(machine().markerBusyLooks[2], 0);
  EXPECT_EQ(machine().LiveObjects(), std::vector<std::string>({"context ", "queue "}));
}

TEST_F(AwaitQueueTest, FinishWorkReportsAFailedWaitAsItsOwnError) {
  testkit::RecordedRunContext run;
  machine().markerStatuses[1] = CL_OUT_OF_RESOURCES;
  EXPECT_EQ(FinishWork(run, queue_, {.what = "read", .bytes = 0, .code = 5480, .message = "Error waiting!"}), 5480);
  EXPECT_EQ(run.receiver.Texts(), std::vector<std::string>{"Error 5480: Error waiting!"});
  EXPECT_FALSE(run.hung);
}

// A hung device ends the run from the worker, which then never returns; the
// worker here is a thread of its own, left asleep as a real one is.
TEST_F(AwaitQueueTest, AHungDeviceEndsTheRunWithError474AndTheFinalRecord) {
  // The worker keeps its run for as long as it sleeps, as a real one does.
  RunOptions options;
  options.hangTimeout = 1s;
  const auto run = std::make_shared<testkit::RecordedRunContext>(options);
  const auto events = std::make_shared<testkit::RecordingRunEvents>(*run);
  machine().markerStatuses[1] = CL_RUNNING;
  const cl_command_queue queue = queue_;
  std::thread([queue, run, events] {
    FinishWork(*run, queue, {.what = "randomFillCheck kernel", .bytes = 0, .code = 5489, .message = "unused"});
    // Reached only when the wait failed to tell the hang: the test then ends
    // on its checks rather than waiting for ever.
    PostFinalStatus(*run, EscapedException::None);
  }).detach();
  run->receiver.WaitForCount(2);

  const std::vector<ProgressMessage> records = run->receiver.Records();
  EXPECT_EQ(records[0].text, "Error 474: The device did not finish the randomFillCheck kernel within 1 s!");
  EXPECT_EQ(records[1].outcome, OutcomeError);
  EXPECT_TRUE(run->hung);
  ASSERT_EQ(events->errors.size(), 1u);
  EXPECT_EQ(events->errors[0].first, kDeviceHung);
  EXPECT_EQ(machine().CallCount(Api::Finish), 0);
  // The queue belongs to the driver now.
  queue_ = nullptr;
}

}  // namespace
}  // namespace quillotron
