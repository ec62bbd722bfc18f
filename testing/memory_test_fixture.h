#pragma once

// A memory test's surroundings: a fresh scripted machine, a fresh run whose
// lines are recorded, the level at which the test sequence calls the tests,
// and no pause between iterations nor idle spell before a burst of the
// idle-gap test.

#include <chrono>

#include "common/mismatch_record.h"
#include "run/run_options.h"
#include "testing/fake_opencl_fixture.h"
#include "testing/fake_test_resources.h"
#include "testing/recorded_run_context.h"

namespace fakecl {

class MemoryTestFixture : public FakeOpenClTest {
 protected:
  void SetUp() override {
    FakeOpenClTest::SetUp();
    run.options.iterationPause = std::chrono::milliseconds{0};
    run.options.idleGap = std::chrono::milliseconds{0};
    run.currentLevel = 2;
  }

  // The run's options, but for the pause between iterations and the idle
  // gap, which stay none.
  void SetRunOptions(quillotron::RunOptions options) {
    options.iterationPause = std::chrono::milliseconds{0};
    options.idleGap = std::chrono::milliseconds{0};
    run.options = options;
  }

  quillotron::testkit::RecordedRunContext run;
  quillotron::HostResults hostResults{};
};

}  // namespace fakecl
