#include "run/run_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "run/progress_reporting.h"
#include "testing/recorded_run_context.h"

namespace quillotron {
namespace {

using testkit::RecordedRunContext;

TEST(RunContext, ANewRunStartsFresh) {
  testkit::RecordingReceiver view;
  RunContext run({}, nullptr, &view, nullptr);
  EXPECT_EQ(run.receiver, &view);
  EXPECT_EQ(run.currentLevel, 1);
  EXPECT_FALSE(run.failed);
  EXPECT_FALSE(run.done);
  EXPECT_FALSE(run.hung);
  ASSERT_NE(run.finalStatus, nullptr);
  EXPECT_EQ(*run.finalStatus, (ProgressMessage{true, false, 1, OutcomeOk, "All tests OK."}));
  PostFinalStatus(run, EscapedException::None);
  EXPECT_TRUE(run.done);
  EXPECT_EQ(view.Count(), 1u);
}

struct FinalCase {
  const char* name;
  std::function<void(RunContext&)> during;
  EscapedException escaped;
  ProgressMessage final;

  friend void PrintTo(const FinalCase& c, std::ostream* out) { *out << c.name; }
};

class FinalStatus : public ::testing::TestWithParam<FinalCase> {};

TEST_P(FinalStatus, IsCompletedFromTheRunsFirstReportOrItsEscapedException) {
  const FinalCase& c = GetParam();
  RecordedRunContext run;
  run.currentLevel = 2;
  c.during(run);
  EXPECT_EQ(run.Finish(c.escaped), c.final);
  EXPECT_EQ(run.finalStatus, nullptr);
  EXPECT_TRUE(run.done);
}

INSTANTIATE_TEST_SUITE_P(
    States, FinalStatus,
    ::testing::Values(
        FinalCase{"Ok", [](RunContext&) {}, EscapedException::None, {true, true, 1, OutcomeOk, "All tests OK."}},
        FinalCase{"Failed",
                  [](RunContext& run) {
                    ReportFailure(run, "Error at: 00000010h (at 0 MiB)   expected:00000000b  found:00000001b", {});
                  },
                  EscapedException::None,
                  {false, false, 1, OutcomeFailed, "All tests OK."}},
        FinalCase{"Error",
                  [](RunContext& run) { ReportError(run, 5040, "Error starting randomFill kernel!"); },
                  EscapedException::None,
                  {false, false, 1, OutcomeError, "All tests OK."}},
        FinalCase{"Stopped",
                  [](RunContext& run) { ReportStopped(run, 5001); },
                  EscapedException::None,
                  {false, false, 1, OutcomeStopped, "All tests OK."}},
        FinalCase{"OutOfMemory",
                  [](RunContext&) {},
                  EscapedException::OutOfMemory,
                  {true, true, 1, OutcomeError, "Not enough memory!"}},
        FinalCase{"UnknownException",
                  [](RunContext&) {},
                  EscapedException::Other,
                  {true, true, 1, OutcomeError, "Error, unknown cause."}},
        FinalCase{"ExceptionAfterAReport",
                  [](RunContext& run) { ReportStopped(run, 5401); },
                  EscapedException::OutOfMemory,
                  {false, false, 1, OutcomeStopped, "All tests OK."}}),
    [](const ::testing::TestParamInfo<FinalCase>& info) { return info.param.name; });

// The view may start the next run as soon as it sees the run done, so the
// flag must already be set when the last record arrives.
TEST(RunContext, DoneIsSetBeforeTheFinalRecordArrives) {
  struct Probe : ProgressReceiver {
    const RunContext* run = nullptr;
    bool doneAtPost = false;
    void PostProgress(std::unique_ptr<ProgressMessage>) noexcept override { doneAtPost = run->done; }
  } probe;
  RunContext run({}, nullptr, &probe, nullptr);
  probe.run = &run;
  PostFinalStatus(run, EscapedException::None);
  EXPECT_TRUE(probe.doneAtPost);
}

TEST(RunContext, ARunEndsOnce) {
  RecordedRunContext run;
  PostFinalStatus(run, EscapedException::None);
  PostFinalStatus(run, EscapedException::Other);
  EXPECT_EQ(run.receiver.Records(), (std::vector<ProgressMessage>{{true, true, 1, OutcomeOk, "All tests OK."}}));
}

}  // namespace
}  // namespace quillotron
