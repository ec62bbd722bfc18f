// The summary a run ends with, after its log and one empty line, and the
// figures of its `end` event, for clean, failing, stopped and timed runs on
// this machine's real OpenCL device, faults made by the fault-injection shim.

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "testing/cli_run_fixture.h"

namespace quillotron {
namespace {

using testing_support::ProgramResult;
using testing_support::Subprocess;
using testkit::kCli;
using testkit::kSmallGpu;
using json = nlohmann::json;

class RunSummary : public testkit::CliRunTest {
 protected:
  // The summary: the text after the log's first empty line.
  static std::string SummaryOf(const std::string& output) {
    const std::size_t gap = output.find("\n\n");
    return gap == std::string::npos ? std::string() : output.substr(gap + 2);
  }

  json EndEvent() {
    const testkit::JsonLinesCheck check = Events();
    return check.events.empty() ? json() : check.events.back();
  }
};

struct SummaryRun {
  const char* name;
  std::vector<std::string> arguments;
  std::string fault;  // QUILLOTRON_SHIM_CORRUPT, or none
  int status;
  std::vector<std::string> lines;  // lines, or their beginnings, of the summary
  json end;                        // fields of the end event, as they must be

  friend void PrintTo(const SummaryRun& c, std::ostream* out) { *out << c.name; }
};

class RunSummaries : public RunSummary, public ::testing::WithParamInterface<SummaryRun> {};

TEST_P(RunSummaries, EndTheLogAndTheEvents) {
  const SummaryRun& c = GetParam();
  UseKernelFile();
  std::vector<std::string> settings = kSmallGpu;
  if (!c.fault.empty()) settings.push_back("QUILLOTRON_SHIM_CORRUPT=" + c.fault);
  std::vector<std::string> arguments = c.arguments;
  arguments.insert(arguments.end(), {"--plan", "quick", "--json", "run.jsonl"});
  const ProgramResult result = Run(arguments, settings);
  EXPECT_EQ(result.status, c.status) << result.output;
  const std::string summary = SummaryOf(result.output);
  ASSERT_TRUE(summary.starts_with("Summary of the run\nDevice:      ")) << result.output;
  EXPECT_NE(summary.find("\nPlan:        quick\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("\nTested:      64 MiB, 100.0 % of the 64 MiB the driver reports\n"), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("\nWall time:   "), std::string::npos) << summary;
  for (const std::string& line : c.lines)
    EXPECT_NE(summary.find("\n" + line), std::string::npos) << line << "\n" << summary;
  const json end = EndEvent();
  ASSERT_EQ(end["event"], "end") << end;
  for (const auto& [field, value] : c.end.items()) EXPECT_EQ(end[field], value) << field << " in " << end;
  EXPECT_TRUE(end["wallSeconds"].is_number() && end["wallSeconds"].get<double>() > 0) << end;
  EXPECT_EQ(end.contains("diagnosis"), end["failingPasses"] != 0) << end;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RunSummaries,
    ::testing::Values(SummaryRun{"CleanTwoLoops",
                                 {"--loops", "2"},
                                 "",
                                 0,
                                 {"Ran:         2 loops, 4 passes\n", "Outcome:     ok\n", "Clean time:  no error in "},
                                 {{"loops", 2}, {"passes", 4}, {"distinctAddresses", 0}}},
                      SummaryRun{"CleanForADuration",
                                 {"--duration", "2s"},
                                 "",
                                 0,
                                 {"Outcome:     ok\n", "Clean time:  no error in "},
                                 {{"distinctAddresses", 0}}},
                      // One stuck bit in every pass of both loops: one address, not four faults.
                      SummaryRun{
                          "OneStuckBit",
                          {"--loops", "2", "--keep-going"},
                          "chunk=0,offset=4660,bit=5,mode=stuck0",
                          1,
                          {"Failing:     4 of 4 passes, ",
                           "Addresses:   1 address (0x1234 (chunk 0 + 0x1234)), bit 5 stuck at 0, in 4 of 4 passes\n",
                           "Diagnosis:   single cell. "},
                          {{"loops", 2},
                           {"passes", 4},
                           {"failingPasses", 4},
                           {"distinctAddresses", 1},
                           {"diagnosis", "singleCell"},
                           {"reread", "stored"}}},
                      SummaryRun{"ADeadSpan",
                                 {},
                                 "chunk=1,offset=0,mode=zero,bytes=1048576",
                                 1,
                                 {"Diagnosis:   region. "},
                                 {{"failingPasses", 1}, {"diagnosis", "region"}}},
                      // Bit 3 of every 4,096th byte: the same bit of the word at addresses all over the chunk.
                      SummaryRun{"AStuckDataLine",
                                 {},
                                 "chunk=0,offset=2,bit=3,mode=stride,stride=4096",
                                 1,
                                 {"Diagnosis:   data bit. "},
                                 {{"failingPasses", 1}, {"diagnosis", "dataBit"}}},
                      SummaryRun{"FlipsAllOver",
                                 {},
                                 "chunk=0,offset=0,mode=scatter,count=300",
                                 1,
                                 {"Diagnosis:   scattered. "},
                                 {{"failingPasses", 1}, {"diagnosis", "scattered"}}},
                      SummaryRun{"AFaultOnlyWhileRead",
                                 {},
                                 "chunk=0,offset=4660,bit=5,mode=readtime",
                                 1,
                                 {"Diagnosis:   single cell. "},
                                 {{"diagnosis", "singleCell"}, {"reread", "readError"}}}),
    [](const ::testing::TestParamInfo<SummaryRun>& info) { return info.param.name; });

// A run stopped by Ctrl+C still ends with its summary: how far it got.
TEST_F(RunSummary, AStoppedRunSaysHowFarItGot) {
  UseKernelFile();
  Subprocess process({kCli, "run", "--plan", "quick", "--loops", "0", "--json", "run.jsonl"}, Environment(kSmallGpu),
                     folder_.string());
  ASSERT_TRUE(process.WaitFor("\nLoop 2\n")) << process.Output();
  process.Signal(SIGINT);
  EXPECT_EQ(process.Wait(), 3) << process.Output();
  const std::string summary = SummaryOf(process.Output());
  EXPECT_NE(summary.find("\nOutcome:     stopped\n"), std::string::npos) << process.Output();
  EXPECT_NE(summary.find("\nClean time:  no error in "), std::string::npos) << process.Output();
  const json end = EndEvent();
  EXPECT_EQ(end["outcome"], "stopped");
  EXPECT_GE(end["loops"].get<int>(), 2) << end;
  EXPECT_EQ(end["distinctAddresses"], 0) << end;
}

}  // namespace
}  // namespace quillotron
