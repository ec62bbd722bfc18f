#include "run/run_status.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "run/progress_reporting.h"
#include "testing/run_status_scope.h"

namespace quillotron {
namespace {

using testkit::RunStatusScope;

// runDone is constant-initialised, so this reads its value at process start,
// before any test has started a run.
const bool runDoneAtProcessStart = runDone.load();

TEST(RunStatus, RunDoneIsTrueAtProcessStart) { EXPECT_TRUE(runDoneAtProcessStart); }

TEST(RunStatus, ResetPreparesAFreshRun) {
  testkit::RecordingReceiver view;
  currentLevel = 4;
  runFailed = true;
  stopRequested = true;
  ResetRunStatus(&view);
  EXPECT_EQ(progressWindow, &view);
  EXPECT_EQ(currentLevel, 1);
  EXPECT_FALSE(runFailed);
  EXPECT_FALSE(stopRequested);
  EXPECT_FALSE(runDone);
  ASSERT_NE(finalStatus, nullptr);
  EXPECT_EQ(*finalStatus, (ProgressMessage{true, false, 1, OutcomeOk, "All tests OK."}));
  PostFinalStatus(EscapedException::None);
  EXPECT_TRUE(runDone);
  EXPECT_EQ(view.Count(), 1u);
}

struct FinalCase {
  const char* name;
  std::function<void()> during;
  EscapedException escaped;
  ProgressMessage final;

  friend void PrintTo(const FinalCase& c, std::ostream* out) { *out << c.name; }
};

class FinalStatus : public ::testing::TestWithParam<FinalCase> {};

TEST_P(FinalStatus, IsCompletedFromTheRunsFirstReportOrItsEscapedException) {
  const FinalCase& c = GetParam();
  RunStatusScope run;
  currentLevel = 2;
  c.during();
  EXPECT_EQ(run.Finish(c.escaped), c.final);
  EXPECT_EQ(finalStatus, nullptr);
  EXPECT_TRUE(runDone);
}

INSTANTIATE_TEST_SUITE_P(
    States, FinalStatus,
    ::testing::Values(
        FinalCase{"Ok", [] {}, EscapedException::None, {true, true, 1, OutcomeOk, "All tests OK."}},
        FinalCase{"Failed",
                  [] { ReportFailure("Error at: 00000010h (at 0 MiB)   expected:00000000b  found:00000001b", {}); },
                  EscapedException::None, {false, false, 1, OutcomeFailed, "All tests OK."}},
        FinalCase{"Error", [] { ReportError(5040, "Error starting randomFill kernel!"); }, EscapedException::None,
                  {false, false, 1, OutcomeError, "All tests OK."}},
        FinalCase{"Stopped", [] { ReportStopped(5001); }, EscapedException::None,
                  {false, false, 1, OutcomeStopped, "All tests OK."}},
        FinalCase{"OutOfMemory", [] {}, EscapedException::OutOfMemory,
                  {true, true, 1, OutcomeError, "Not enough memory!"}},
        FinalCase{"UnknownException", [] {}, EscapedException::Other,
                  {true, true, 1, OutcomeError, "Error, unknown cause."}},
        FinalCase{"ExceptionAfterAReport", [] { ReportStopped(5401); }, EscapedException::OutOfMemory,
                  {false, false, 1, OutcomeStopped, "All tests OK."}}),
    [](const ::testing::TestParamInfo<FinalCase>& info) { return info.param.name; });

// The view may start the next run as soon as it sees runDone, so the flag
// must already be set when the last record arrives.
TEST(RunStatus, RunDoneIsSetBeforeTheFinalRecordArrives) {
  struct Probe : ProgressReceiver {
    bool runDoneAtPost = false;
    void PostProgress(std::unique_ptr<ProgressMessage>) noexcept override { runDoneAtPost = runDone; }
  } probe;
  ResetRunStatus(&probe);
  PostFinalStatus(EscapedException::None);
  EXPECT_TRUE(probe.runDoneAtPost);
  progressWindow = nullptr;
}

TEST(RunStatus, AFinalRecordThatWasNeverPostedIsFreedByTheNextReset) {
  testkit::RecordingReceiver view;
  ResetRunStatus(&view);
  ResetRunStatus(&view);
  PostFinalStatus(EscapedException::None);
  EXPECT_EQ(view.Count(), 1u);
  progressWindow = nullptr;
}

}  // namespace
}  // namespace quillotron
