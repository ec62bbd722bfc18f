#pragma once

// A memory test's surroundings: a fresh scripted machine, a fresh run whose
// lines are recorded, the level at which the test sequence calls the tests,
// and no pause between iterations.

#include <chrono>

#include "common/mismatch_record.h"
#include "run/run_status.h"
#include "procedures/iteration_pause.h"
#include "testing/fake_opencl_fixture.h"
#include "testing/fake_test_resources.h"
#include "testing/run_status_scope.h"

namespace fakecl {

class MemoryTestFixture : public FakeOpenClTest {
 protected:
  void SetUp() override {
    FakeOpenClTest::SetUp();
    quillotron::SetIterationPause(std::chrono::milliseconds{0});
    quillotron::currentLevel = 2;
  }
  void TearDown() override { quillotron::SetIterationPause(quillotron::kIterationPause); }

  quillotron::testkit::RunStatusScope run;
  quillotron::HostResults hostResults{};
};

}  // namespace fakecl
