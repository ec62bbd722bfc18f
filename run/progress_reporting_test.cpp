#include "run/progress_reporting.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "run/run_options.h"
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
                       ReportFailure("Error at: 0012A4C0h (at 1 MiB)   expected:01010101b  found:01010111b", {});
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
  ReportFailure("Error at: 00000000h (at 0 MiB)   expected:00000001b  found:00000000b", {});
  EXPECT_EQ(ReportStopped(5201), 5201);
  EXPECT_EQ(ReportError(5240, "Error starting copyBlocks kernel!"), 5240);
  ReportFailure("Error at: 00000004h (at 0 MiB)   expected:00000001b  found:00000000b", {});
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

// Whoever reads the log and then the events finds the error there, so it is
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

struct OrderCase {
  const char* name;
  std::function<void()> report;
  const char* event;
  ProgressMessage line;  // its detail included

  friend void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }
};

class OneOrder : public ::testing::TestWithParam<OrderCase> {};

// A fault and an error leave alike: the event, then the line, which alone
// brings the receiver the driver's detail; a plain line before them stays
// before the event.
TEST_P(OneOrder, TheEventIsToldJustBeforeTheLineThatCarriesItsDetail) {
  const OrderCase& c = GetParam();
  RunStatusScope run;
  currentLevel = 2;
  testkit::RecordingRunEvents events(run.receiver);
  PostLogLine("Seed: 7");
  c.report();
  EXPECT_EQ(events.sequence, std::vector<std::string>{c.event});
  EXPECT_EQ(events.linesBefore, std::vector<size_t>{1});
  const std::vector<ProgressMessage> records = run.receiver.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].detail, ErrorDetail{});
  EXPECT_EQ(records[1], c.line);
  EXPECT_EQ(records[1].detail, c.line.detail);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, OneOrder,
    ::testing::Values(
        OrderCase{"Fault",
                  [] { ReportFailure("Error at: 00000040h (at 0 MiB)   expected:00000001b  found:00000011b", {}); },
                  "fault",
                  {true, true, 3, OutcomeNone, "Error at: 00000040h (at 0 MiB)   expected:00000001b  found:00000011b"}},
        OrderCase{"ErrorWithoutDetail", [] { ReportError(85, "Cannot open file brcdiff.ogr"); }, "error 85",
                  {true, true, 3, OutcomeNone, "Error 85: Cannot open file brcdiff.ogr"}},
        OrderCase{"FailedCall", [] { ReportError(5240, "Error starting copyBlocks kernel!", OpenClResult(-5)); },
                  "error 5240",
                  {true, true, 3, OutcomeNone, "Error 5240: Error starting copyBlocks kernel!",
                   {-5, std::nullopt, std::nullopt}}},
        OrderCase{"FailedBuild",
                  [] {
                    ReportError(5, "Error: OpenCL program compilation failed!",
                                {-11, "<source>:1:1: error", std::nullopt});
                  },
                  "error 5",
                  {true, true, 3, OutcomeNone, "Error 5: Error: OpenCL program compilation failed!",
                   {-11, "<source>:1:1: error", std::nullopt}}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

// Under keep-going a later fault, and the error that ends the run, leave in
// the same order as the first.
TEST(ProgressReporting, LaterReportsOfAKeepGoingRunLeaveInTheSameOrder) {
  RunOptions options;
  options.keepGoing = true;
  SetRunOptions(options);
  RunStatusScope run;
  testkit::RecordingRunEvents events(run.receiver);
  ReportFailure("Error at: 00000000h (at 0 MiB)   expected:00000001b  found:00000000b", {});
  PostLogLine("Test time:  5 ms");
  ReportFailure("Error at: 00000004h (at 0 MiB)   expected:00000001b  found:00000000b", {});
  ReportError(5240, "Error starting copyBlocks kernel!", OpenClResult(-5));
  SetRunOptions({});
  EXPECT_EQ(events.sequence, (std::vector<std::string>{"fault", "fault", "error 5240"}));
  EXPECT_EQ(events.linesBefore, (std::vector<size_t>{0, 2, 3}));
  EXPECT_EQ(run.receiver.Count(), 4u);
  EXPECT_EQ(run.receiver.Records().back().detail.openclStatus, -5);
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
