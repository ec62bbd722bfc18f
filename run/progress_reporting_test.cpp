#include "run/progress_reporting.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "run/run_status.h"
#include "testing/recording_run_events.h"
#include "testing/run_status_scope.h"

namespace quillotron {
namespace {

using testkit::RunStatusScope;

TEST(ProgressReporting, LinesGoOutAtTheCurrentLevelWithTheirFlags) {
  RunStatusScope run;
  currentLevel = 2;
  PostStatusLine("[test 1/8 pass 1/4] Random data, sequential");
  PostLogLine("Seed: 7");
  EXPECT_EQ(run.receiver.Records(), (std::vector<ProgressMessage>{
                                        {true, true, 2, OutcomeNone, "[test 1/8 pass 1/4] Random data, sequential"},
                                        {true, false, 2, OutcomeNone, "Seed: 7"},
                                    }));
}

struct ReporterCase {
  const char* name;
  std::function<int()> report;
  int result;
  const char* line;
  RunOutcome outcome;

  friend void PrintTo(const ReporterCase& c, std::ostream* out) { *out << c.name; }
};

class FirstReport : public ::testing::TestWithParam<ReporterCase> {};

// The report goes out one level deeper, leaves that level in force, and
// hands the final record nothing but its outcome.
TEST_P(FirstReport, PostsItsLineDeeperAndDecidesTheOutcome) {
  const ReporterCase& c = GetParam();
  RunStatusScope run;
  currentLevel = 2;
  EXPECT_EQ(c.report(), c.result);
  PostLogLine("Test time:  5 ms");
  EXPECT_EQ(run.receiver.Records(), (std::vector<ProgressMessage>{
                                        {true, true, 3, OutcomeNone, c.line},
                                        {true, false, 3, OutcomeNone, "Test time:  5 ms"},
                                    }));
  EXPECT_TRUE(runFailed);
  EXPECT_EQ(run.Finish(), (ProgressMessage{false, false, 1, c.outcome, "All tests OK."}));
}

INSTANTIATE_TEST_SUITE_P(
    Reporters, FirstReport,
    ::testing::Values(
        ReporterCase{"Failure",
                     [] {
                       ReportFailure("Error at: 0012A4C0h (at 1 MiB)   expected:01010101b  found:01010111b");
                       return -1;
                     },
                     -1, "Error at: 0012A4C0h (at 1 MiB)   expected:01010101b  found:01010111b", OutcomeFailed},
        ReporterCase{"Stop", [] { return ReportStopped(5101); }, 5101, "Stopped by user.", OutcomeStopped},
        ReporterCase{"Error", [] { return ReportError(5020, "Error waiting command queue to finish write!"); }, 5020,
                     "Error 5020: Error waiting command queue to finish write!", OutcomeError},
        ReporterCase{"NegativeCode", [] { return ReportError(-5, "Error building program!"); }, -5,
                     "Error -5: Error building program!", OutcomeError}),
    [](const ::testing::TestParamInfo<ReporterCase>& info) { return info.param.name; });

TEST(ProgressReporting, LaterReportsPostNothingButStillReturnTheirCodes) {
  RunStatusScope run;
  currentLevel = 2;
  ReportFailure("Error at: 00000000h (at 0 MiB)   expected:00000001b  found:00000000b");
  EXPECT_EQ(ReportStopped(5201), 5201);
  EXPECT_EQ(ReportError(5240, "Error starting copyBlocks kernel!"), 5240);
  ReportFailure("Error at: 00000004h (at 0 MiB)   expected:00000001b  found:00000000b");
  EXPECT_EQ(currentLevel, 3);
  ASSERT_EQ(run.receiver.Count(), 1u);
  EXPECT_EQ(run.receiver.Texts()[0], "Error at: 00000000h (at 0 MiB)   expected:00000001b  found:00000000b");
  EXPECT_EQ(run.Finish().outcome, OutcomeFailed);
}

// Only the error that is posted becomes an event: the first report of a run
// wins, whatever its kind.
TEST(ProgressReporting, AnErrorIsAnEventOnlyWhenItsReportIsPosted) {
  {
    RunStatusScope run;
    testkit::RecordingRunEvents events;
    ReportError(406, "Could not get device maxAllocSize. ");
    ReportError(5240, "Error starting copyBlocks kernel!");
    EXPECT_EQ(events.errors, (std::vector<std::pair<int, std::string>>{{406, "Could not get device maxAllocSize. "}}));
  }
  {
    RunStatusScope run;
    testkit::RecordingRunEvents events;
    ReportStopped(5001);
    ReportError(5240, "Error starting copyBlocks kernel!");
    EXPECT_TRUE(events.sequence.empty());
  }
}

// A front end shows what the driver said beside the error's line, so it is
// told the error before the line reaches the receiver.
TEST(ProgressReporting, AnErrorIsToldWithItsDetailBeforeItsLineIsPosted) {
  class LinesAtError : public testkit::RecordingRunEvents {
   public:
    explicit LinesAtError(const RunStatusScope& run) : run_(run) {}
    void ErrorReported(int code, const std::string& message, const ErrorDetail& detail) override {
      linesBefore.push_back(run_.receiver.Count());
      RecordingRunEvents::ErrorReported(code, message, detail);
    }
    std::vector<size_t> linesBefore;

   private:
    const RunStatusScope& run_;
  };
  RunStatusScope run;
  LinesAtError events(run);
  ReportError(5240, "Error starting copyBlocks kernel!", OpenClResult(-5));
  EXPECT_EQ(events.linesBefore, std::vector<size_t>{0});
  EXPECT_EQ(run.receiver.Texts(), std::vector<std::string>{"Error 5240: Error starting copyBlocks kernel!"});
  ASSERT_EQ(events.errorDetails.size(), 1u);
  EXPECT_EQ(events.errorDetails[0].openclStatus, -5);
  EXPECT_FALSE(events.errorDetails[0].buildLog);
}

TEST(ProgressReporting, PlainLinesStillGoOutAfterTheRunFailed) {
  RunStatusScope run;
  ReportStopped(5001);
  PostStatusLine("End execution");
  PostLogLine("Total time:  12 ms");
  EXPECT_EQ(run.receiver.Texts(), (std::vector<std::string>{"Stopped by user.", "End execution", "Total time:  12 ms"}));
}

TEST(ProgressReporting, LinesWithoutAReceiverAreFreed) {
  RunStatusScope run;
  progressWindow = nullptr;
  PostStatusLine("Initializing");
  ReportError(406, "Error allocating results buffer!");
  EXPECT_EQ(run.receiver.Count(), 0u);
}

}  // namespace
}  // namespace quillotron
