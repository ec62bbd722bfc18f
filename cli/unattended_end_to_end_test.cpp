// quillotron-cli run left running on its own: several loops, a time limit,
// a chosen seed, keeping on past faults, and the usage errors of those
// options; on this machine's real OpenCL device made a small GPU by the
// fault-injection shim.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testing/cli_run_fixture.h"

namespace quillotron {
namespace {

using nlohmann::json;
using testing_support::ProgramResult;
using testing_support::RunProgram;
using testkit::EventNames;
using testkit::JsonLinesCheck;
using testkit::kSmallGpu;
using testkit::Lines;
using testkit::LogLines;

constexpr int kPlanPasses = 51;

class UnattendedRun : public testkit::CliRunTest {};

int PassHeaders(const std::vector<std::string>& lines) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [](const std::string& line) { return line.starts_with("\t[test "); }));
}

std::vector<std::string> SeedLines(const std::vector<std::string>& lines) {
  std::vector<std::string> seeds;
  for (const std::string& line : lines) {
    if (std::regex_match(line, std::regex("\tSeed: \\d+"))) seeds.push_back(line);
  }
  return seeds;
}

std::vector<const json*> Named(const JsonLinesCheck& check, const std::string& event) {
  std::vector<const json*> found;
  for (const json& line : check.events) {
    if (line["event"] == event) found.push_back(&line);
  }
  return found;
}

TEST_F(UnattendedRun, TwoLoopsRunThePlanTwiceEachWithASeedOfItsOwn) {
  UseKernelFile();
  ProgramResult result = Run({"--loops", "2", "--json", "run.jsonl"}, kSmallGpu);
  ASSERT_EQ(result.status, 0) << result.output;
  const std::vector<std::string> lines = LogLines(result.output);
  EXPECT_EQ(lines.back(), "All tests OK.");
  EXPECT_EQ(PassHeaders(lines), 2 * kPlanPasses);
  auto first = std::find(lines.begin(), lines.end(), "Loop 1 of 2");
  auto second = std::find(lines.begin(), lines.end(), "Loop 2 of 2");
  ASSERT_NE(first, lines.end()) << result.output;
  ASSERT_NE(second, lines.end()) << result.output;
  EXPECT_EQ(PassHeaders({first, second}), kPlanPasses);
  const std::vector<std::string> seeds = SeedLines(lines);
  ASSERT_EQ(seeds.size(), 2u) << result.output;
  EXPECT_NE(seeds[0], seeds[1]);
  EXPECT_EQ(*(first + 1), seeds[0]);
  EXPECT_EQ(*(second + 1), seeds[1]);

  const JsonLinesCheck check = Events();
  const std::vector<const json*> loops = Named(check, "loop");
  ASSERT_EQ(loops.size(), 2u);
  for (std::uint32_t loop = 1; loop <= 2; ++loop) {
    EXPECT_EQ((*loops[loop - 1])["loop"], loop);
    EXPECT_EQ((*loops[loop - 1])["loops"], 2);
    EXPECT_EQ("\tSeed: " + std::to_string((*loops[loop - 1])["seed"].get<std::uint64_t>()), seeds[loop - 1]);
  }
  const std::vector<const json*> passes = Named(check, "pass");
  ASSERT_EQ(passes.size(), 2u * kPlanPasses);
  EXPECT_EQ((*passes[kPlanPasses - 1])["loop"], 1);
  EXPECT_EQ((*passes[kPlanPasses])["loop"], 2);
  EXPECT_EQ(check.events.back()["outcome"], "ok");
  EXPECT_EQ(check.events.back()["failingPasses"], 0);
}

// The OpenCL calls that a run's kernels receive, as the shim traces them.
std::vector<std::string> KernelCalls(const std::string& output) {
  std::vector<std::string> calls;
  for (const std::string& line : LogLines(output)) {
    if (line.starts_with("shim: clSetKernelArg ") || line.starts_with("shim: clEnqueueNDRangeKernel "))
      calls.push_back(line);
  }
  return calls;
}

TEST_F(UnattendedRun, TheSameSeedLaunchesTheSameKernelsWithTheSameArguments) {
  UseKernelFile();
  std::vector<std::string> traced = kSmallGpu;
  traced.push_back("QUILLOTRON_SHIM_TRACE=1");
  ProgramResult first = Run({"--seed", "3141592653"}, traced);
  ProgramResult again = Run({"--seed", "3141592653"}, traced);
  ProgramResult other = Run({"--seed", "3141592654"}, traced);
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_EQ(again.status, 0) << again.output;
  ASSERT_EQ(other.status, 0) << other.output;
  EXPECT_EQ(SeedLines(LogLines(first.output)), std::vector<std::string>{"\tSeed: 3141592653"});
  const std::vector<std::string> calls = KernelCalls(first.output);
  EXPECT_GT(calls.size(), static_cast<size_t>(kPlanPasses));
  EXPECT_EQ(KernelCalls(again.output), calls);
  EXPECT_NE(KernelCalls(other.output), calls);
}

TEST_F(UnattendedRun, ADurationEndsTheRunAtTheStartOfThePassAfterIt) {
  UseKernelFile();
  ProgramResult result = Run({"--duration", "3s", "--json", "run.jsonl"}, kSmallGpu);
  ASSERT_EQ(result.status, 0) << result.output;
  const std::vector<std::string> lines = LogLines(result.output);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end() - 2),
            (std::vector<std::string>{"Time limit reached.", "End execution"}));
  EXPECT_EQ(lines.back(), "All tests OK.");
  // Without --loops, as many loops as fit, counted without an end.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Loop 1"), lines.end()) << result.output;

  const JsonLinesCheck check = Events();
  const std::vector<const json*> passes = Named(check, "pass");
  ASSERT_FALSE(passes.empty());
  // Every pass but the last started before the limit; the run then went on
  // to the start of the next pass, past the limit.
  std::uint64_t beforeLast = 0;
  for (size_t i = 0; i + 1 < passes.size(); ++i) beforeLast += (*passes[i])["milliseconds"].get<std::uint64_t>();
  EXPECT_LT(beforeLast, 3000u);
  EXPECT_GE(check.events.back()["milliseconds"].get<std::uint64_t>(), 3000u);
  EXPECT_EQ(Named(check, "loop").front()->at("loops"), 0);
  EXPECT_EQ(check.events.back()["outcome"], "ok");
}

TEST_F(UnattendedRun, KeepGoingRunsEveryPassAndCountsTheFailingOnes) {
  UseKernelFile();
  std::vector<std::string> settings = kSmallGpu;
  settings.push_back("QUILLOTRON_SHIM_CORRUPT=chunk=1,offset=4096,bit=3,mode=flip,kernel=RandomFill");
  ProgramResult result = Run({"--keep-going", "--json", "run.jsonl"}, settings);
  EXPECT_EQ(result.status, 1) << result.output;
  const std::vector<std::string> lines = LogLines(result.output);
  EXPECT_EQ(PassHeaders(lines), kPlanPasses);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.starts_with("\t\tError at: 00001000h"); }),
            1)
      << result.output;
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end() - 2),
            (std::vector<std::string>{"Failing passes: 1", "End execution"}));
  EXPECT_EQ(lines.back(), "Outcome: FAILED!");

  const JsonLinesCheck check = Events();
  EXPECT_EQ(Named(check, "pass").size(), static_cast<size_t>(kPlanPasses));
  ASSERT_EQ(Named(check, "fault").size(), 1u);
  EXPECT_EQ(Named(check, "fault").front()->at("chunkOffset"), 4096);
  EXPECT_EQ(check.events.back()["outcome"], "failed");
  EXPECT_EQ(check.events.back()["failingPasses"], 1);
}

// Nothing runs, the message names the option and its value, and the usage of
// run follows it.
TEST_F(UnattendedRun, UsageErrorsNameTheirBadValue) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--memory-limit", "-5"}, "--memory-limit: \"-5\" is not a whole number of MiB"},
      {{"--loops", "many"}, "--loops: \"many\" is not a whole number of loops"},
      {{"--duration", "8 hours"}, "--duration: \"8 hours\" is not a time such as 90s, 30m, 8h or 2h30m"},
      {{"--duration", "-1h"}, "--duration: \"-1h\" is not a time such as 90s, 30m, 8h or 2h30m"},
      {{"--seed", "-1"}, "--seed: \"-1\" is not a whole number from 0 to 4294967295"},
      {{"--devices", "1:0"},
       "--devices: \"1:0\" is not 'all' or a list of different devices such as 1:1,1:3 or 0000:65:00.0"},
      {{"--devices", "all", "--device", "1"}, "--device excludes --devices"},
      {{"--keep-going=1"}, "--keep-going takes no value"},
  };
  for (const auto& [arguments, message] : cases) {
    ProgramResult result = Run(arguments, kSmallGpu);
    EXPECT_EQ(result.status, 64) << ::testing::PrintToString(arguments);
    EXPECT_TRUE(result.output.starts_with("quillotron-cli: " + message)) << result.output;
    EXPECT_NE(result.output.find("\nTry 'quillotron-cli run --help' for more information.\n"), std::string::npos)
        << result.output;
  }
}

}  // namespace
}  // namespace quillotron
