#include "run/progress_reporting.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "run/run_context.h"
#include "run/run_options.h"
#include "testing/recorded_run_context.h"
#include "testing/recording_run_events.h"

namespace quillotron {
namespace {

using testkit::RecordedRunContext;

TEST(ProgressReporting, LinesGoOutAtTheCurrentLevelWithTheirFlags) {
  RecordedRunContext run;
  run.currentLevel = 2;
  PostStatusLine(run, "[test 1/8 pass 1/4] Random data, sequential");
  PostLogLine(run, "Seed: 7");
  EXPECT_EQ(run.receiver.Records(), (std::vector<ProgressMessage>{
                                        {true, true, 2, OutcomeNone, "[test 1/8 pass 1/4] Random data, sequential"},
                                        {true, false, 2, OutcomeNone, "Seed: 7"},
                                    }));
}

struct ReporterCase {
  const char* name;
  std::function<int(RunContext&)> report;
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
  RecordedRunContext run;
  run.currentLevel = 2;
  EXPECT_EQ(c.report(run), c.result);
  PostLogLine(run, "Test time:  5 ms");
  EXPECT_EQ(run.receiver.Records(), (std::vector<ProgressMessage>{
                                        {true, true, 3, OutcomeNone, c.line},
                                        {true, false, 3, OutcomeNone, "Test time:  5 ms"},
                                    }));
  EXPECT_TRUE(run.failed);
  EXPECT_EQ(run.Finish(), (ProgressMessage{false, false, 1, c.outcome, "All tests OK."}));
}

INSTANTIATE_TEST_SUITE_P(
    Reporters, FirstReport,
    ::testing::Values(
        ReporterCase{"Failure",
                     [](RunContext& run) {
                       ReportFailure(run, "Error at: 0012A4C0h (at 1 MiB)   expected:01010101b  found:01010111b", {});
                       return -1;
                     },
                     -1, "Error at: 0012A4C0h (at 1 MiB)   expected:01010101b  found:01010111b", OutcomeFailed},
        ReporterCase{"Stop", [](RunContext& run) { return ReportStopped(run, 5101); }, 5101, "Stopped by user.",
                     OutcomeStopped},
        ReporterCase{
            "Error",
            [](RunContext& run) { return ReportError(run, 5020, "Error waiting command queue to finish write!"); },
            5020, "Error 5020: Error waiting command queue to finish write!", OutcomeError},
        ReporterCase{"NegativeCode", [](RunContext& run) { return ReportError(run, -5, "Error building program!"); },
                     -5, "Error -5: Error building program!", OutcomeError}),
    [](const ::testing::TestParamInfo<ReporterCase>& info) { return info.param.name; });

TEST(ProgressReporting, LaterReportsPostNothingButStillReturnTheirCodes) {
  RecordedRunContext run;
  run.currentLevel = 2;
  ReportFailure(run, "Error at: 00000000h (at 0 MiB)   expected:00000001b  found:00000000b", {});
  EXPECT_EQ(ReportStopped(run, 5201), 5201);
  EXPECT_EQ(ReportError(run, 5240, "Error starting copyBlocks kernel!"), 5240);
  ReportFailure(run, "Error at: 00000004h (at 0 MiB)   expected:00000001b  found:00000000b", {});
  EXPECT_EQ(run.currentLevel, 3);
  ASSERT_EQ(run.receiver.Count(), 1u);
  EXPECT_EQ(run.receiver.Texts()[0], "Error at: 00000000h (at 0 MiB)   expected:00000001b  found:00000000b");
  EXPECT_EQ(run.Finish().outcome, OutcomeFailed);
}

// Only the error that is posted becomes an event: the first report of a run
// wins, whatever its kind.
TEST(ProgressReporting, AnErrorIsAnEventOnlyWhenItsReportIsPosted) {
  {
    RecordedRunContext run;
    testkit::RecordingRunEvents events(run);
    ReportError(run, 406, "Could not get device maxAllocSize. ");
    ReportError(run, 5240, "Error starting copyBlocks kernel!");
    EXPECT_EQ(events.errors, (std::vector<std::pair<int, std::string>>{{406, "Could not get device maxAllocSize. "}}));
  }
  {
    RecordedRunContext run;
    testkit::RecordingRunEvents events(run);
    ReportStopped(run, 5001);
    ReportError(run, 5240, "Error starting copyBlocks kernel!");
    EXPECT_TRUE(events.sequence.empty());
  }
}

// Whoever reads the log and then the events finds the error there, so it is
// told the error before the line reaches the receiver.
TEST(ProgressReporting, AnErrorIsToldWithItsDetailBeforeItsLineIsPosted) {
  class LinesAtError : public testkit::RecordingRunEvents {
   public:
    explicit LinesAtError(RecordedRunContext& run) : RecordingRunEvents(run), recorded_(run) {}
    void ErrorReported(int code, const std::string& message, const ErrorDetail& detail) override {
      linesBefore.push_back(recorded_.receiver.Count());
      RecordingRunEvents::ErrorReported(code, message, detail);
    }
    std::vector<size_t> linesBefore;

   private:
    const RecordedRunContext& recorded_;
  };
  RecordedRunContext run;
  LinesAtError events(run);
  ReportError(run, 5240, "Error starting copyBlocks kernel!", OpenClResult(-5));
  EXPECT_EQ(events.linesBefore, std::vector<size_t>{0});
  EXPECT_EQ(run.receiver.Texts(), std::vector<std::string>{"Error 5240: Error starting copyBlocks kernel!"});
  ASSERT_EQ(events.errorDetails.size(), 1u);
  EXPECT_EQ(events.errorDetails[0].openclStatus, -5);
  EXPECT_FALSE(events.errorDetails[0].buildLog);
}

struct OrderCase {
  const char* name;
  std::function<void(RunContext&)> report;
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
  RecordedRunContext run;
  run.currentLevel = 2;
  testkit::RecordingRunEvents events(run, run.receiver);
  PostLogLine(run, "Seed: 7");
  c.report(run);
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
                  [](RunContext& run) {
                    ReportFailure(run, "Error at: 00000040h (at 0 MiB)   expected:00000001b  found:00000011b", {});
                  },
                  "fault",
                  {true, true, 3, OutcomeNone, "Error at: 00000040h (at 0 MiB)   expected:00000001b  found:00000011b"}},
        OrderCase{"ErrorWithoutDetail",
                  [](RunContext& run) { ReportError(run, 85, "Cannot open file brcdiff.ogr"); },
                  "error 85",
                  {true, true, 3, OutcomeNone, "Error 85: Cannot open file brcdiff.ogr"}},
        OrderCase{
            "FailedCall",
            [](RunContext& run) { ReportError(run, 5240, "Error starting copyBlocks kernel!", OpenClResult(-5)); },
            "error 5240",
            {true,
             true,
             3,
             OutcomeNone,
             "Error 5240: Error starting copyBlocks kernel!",
             {-5, std::nullopt, std::nullopt}}},
        OrderCase{"FailedBuild",
                  [](RunContext& run) {
                    ReportError(run, 5, "Error: OpenCL program compilation failed!",
                                {-11, "<source>:1:1: error", std::nullopt});
                  },
                  "error 5",
                  {true,
                   true,
                   3,
                   OutcomeNone,
                   "Error 5: Error: OpenCL program compilation failed!",
                   {-11, "<source>:1:1: error", std::nullopt}}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

// Under keep-going a later fault, and the error that ends the run, leave in
// the same order as the first.
TEST(ProgressReporting, LaterReportsOfAKeepGoingRunLeaveInTheSameOrder) {
  RunOptions options;
  options.keepGoing = true;
  RecordedRunContext run(options);
  testkit::RecordingRunEvents events(run, run.receiver);
  ReportFailure(run, "Error at: 00000000h (at 0 MiB)   expected:00000001b  found:00000000b", {});
  PostLogLine(run, "Test time:  5 ms");
  ReportFailure(run, "Error at: 00000004h (at 0 MiB)   expected:00000001b  found:00000000b", {});
  ReportError(run, 5240, "Error starting copyBlocks kernel!", OpenClResult(-5));
  EXPECT_EQ(events.sequence, (std::vector<std::string>{"fault", "fault", "error 5240"}));
  EXPECT_EQ(events.linesBefore, (std::vector<size_t>{0, 2, 3}));
  EXPECT_EQ(run.receiver.Count(), 4u);
  EXPECT_EQ(run.receiver.Records().back().detail.openclStatus, -5);
}

TEST(ProgressReporting, PlainLinesStillGoOutAfterTheRunFailed) {
  RecordedRunContext run;
  ReportStopped(run, 5001);
  PostStatusLine(run, "End execution");
  PostLogLine(run, "Total time:  12 ms");
  EXPECT_EQ(run.receiver.Texts(), (std::vector<std::string>{"Stopped by user.", "End execution", "Total time:  12 ms"}));
}

// Whatever the run came to, the card's word that its memory is bad is posted
// and fails it; and a fault's or error's report before it stays as posted.
TEST(ProgressReporting, TheCardsWordFailsTheRunWhateverDecidedItBefore) {
  const std::vector<std::pair<std::string, std::function<void(RunContext&)>>> before = {
      {"nothing", [](RunContext&) {}},
      {"a fault", [](RunContext& run) { ReportFailure(run, "Error at: 00000000h", {}); }},
      {"an error", [](RunContext& run) { ReportError(run, 5020, "Error waiting command queue to finish write!"); }},
      {"a stop", [](RunContext& run) { ReportStopped(run, 5001); }},
  };
  for (const auto& [name, report] : before) {
    SCOPED_TRACE(name);
    RecordedRunContext run;
    report(run);
    const size_t posted = run.receiver.Count();
    run.currentLevel = 1;
    ReportCardHealthFailure(run, "Card health fails the run: rows are waiting to be remapped.");
    ASSERT_EQ(run.receiver.Count(), posted + 1);
    EXPECT_EQ(run.receiver.Records().back(),
              (ProgressMessage{true, true, 2, OutcomeNone, "Card health fails the run: rows are waiting to be remapped."}));
    const ProgressMessage final = run.Finish();
    EXPECT_EQ(final.outcome, OutcomeFailed);
    EXPECT_FALSE(final.toLog || final.toScreen);
  }
}

TEST(ProgressReporting, LinesWithoutAReceiverAreFreed) {
  RecordedRunContext run;
  static_cast<RunContext&>(run).receiver = nullptr;
  PostStatusLine(run, "Initializing");
  ReportError(run, 406, "Error allocating results buffer!");
  EXPECT_EQ(run.receiver.Count(), 0u);
}

}  // namespace
}  // namespace quillotron
