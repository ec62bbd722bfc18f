// quillotron-cli run on PoCL seen through the fault shim's driver model as a
// GPU of 128 MiB that allocates 32 MiB at once and hands out its memory as GPU
// drivers do: late, to launches as well as buffers, or from the host's. Each
// case runs the whole plan and tells what the run keeps and how it ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "testing/cli_run_fixture.h"

namespace quillotron {
namespace {

using testing_support::ProgramResult;
using testkit::LogLines;

constexpr std::uint64_t kMiB = 1048576;

const std::vector<std::string> kGpu = {"QUILLOTRON_SHIM_AS_GPU=1", "QUILLOTRON_SHIM_GLOBAL_MEM_MIB=128",
                                       "QUILLOTRON_SHIM_MAX_ALLOC_MIB=32"};

struct DriverCase {
  const char* name;
  std::vector<std::string> settings;
  // The bytes the run tests in the end, at least and at most.
  std::uint64_t leastMiB;
  std::uint64_t mostMiB;
  // A line the log must hold; empty for none.
  std::string line;
};

void PrintTo(const DriverCase& c, std::ostream* out) { *out << c.name; }

class DriverModelRun : public testkit::CliRunTest, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(DriverModelRun, TestsWhatItKeepsAndEndsOk) {
  const DriverCase& c = GetParam();
  std::vector<std::string> settings = kGpu;
  settings.insert(settings.end(), c.settings.begin(), c.settings.end());
  UseKernelFile();
  const ProgramResult result = Run({"--json", "run.jsonl"}, settings);
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(testkit::LogText(result.output).ends_with("\nAll tests OK.\n")) << result.output;
  const std::vector<std::string> lines = LogLines(result.output);
  // At the outline level of where it came: the claim's, or a pass's.
  if (!c.line.empty()) {
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.substr(line.find_first_not_of('\t')) == c.line; }),
              1)
        << result.output;
  }

  const testkit::JsonLinesCheck check = Events();
  ASSERT_FALSE(check.events.empty());
  // What the last chunk list, the start's or a later one's, holds.
  const auto last = std::find_if(check.events.rbegin(), check.events.rend(),
                                 [](const nlohmann::json& event) { return event.contains("chunks"); });
  ASSERT_NE(last, check.events.rend());
  const std::vector<std::uint64_t> chunks = (*last)["chunks"].get<std::vector<std::uint64_t>>();
  const std::uint64_t tested = std::accumulate(chunks.begin(), chunks.end(), std::uint64_t{0});
  EXPECT_GE(tested, c.leastMiB * kMiB);
  EXPECT_LE(tested, c.mostMiB * kMiB);
  const std::vector<std::string> names = testkit::EventNames(check);
  EXPECT_EQ(std::count(names.begin(), names.end(), "pass"), 51);
  EXPECT_EQ(check.events.back()["outcome"], "ok");
  // The end tells what the run tested at its end, the chunks it kept.
  EXPECT_EQ(check.events.back()["testedBytes"], tested);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, DriverModelRun,
    ::testing::Values(
        // The whole card, as on any driver that gives all it reports.
        DriverCase{"BudgetOfTheWholeCard", {"QUILLOTRON_SHIM_BUDGET_MIB=129"}, 128, 128, ""},
        // Only 100 MiB, handed out at the first command on a buffer: the fill
        // of the claim is refused past them, and smaller sizes are tried.
        DriverCase{"LazyRefusalAtTheClaim",
                   {"QUILLOTRON_SHIM_BUDGET_MIB=100", "QUILLOTRON_SHIM_LAZY=1"},
                   96,
                   100,
                   ""},
        // The reach check's launch on chunk 2 (after the fourteen kernels'
        // launches before the claim) is refused for want of memory.
        DriverCase{"LazyRefusalAtTheReachCheck",
                   {"QUILLOTRON_SHIM_FAIL=clEnqueueNDRangeKernel:17:-4"},
                   64,
                   64,
                   "The driver refused the memory of chunk 2 of 4 at the reach check: testing the 64 MiB of the 2 "
                   "chunks below it."},
        // The random access kernel's first launch in test 4 on chunk 2 (its
        // fourth: the launch before the claim is the first) is refused for
        // want of memory: the top chunk goes back and the pass runs again.
        DriverCase{"LazyRefusalInTestFour",
                   {"QUILLOTRON_SHIM_FAIL=clEnqueueNDRangeKernel:4:-4:RandomAccessAndCheck"},
                   96,
                   96,
                   "The driver refused memory at kernel RandomAccessAndCheck on chunk 2 of 4 "
                   "(CL_MEM_OBJECT_ALLOCATION_FAILURE): giving back chunk 3 and running the pass again on the 96 MiB "
                   "of the 3 chunks below it."},
        // 128 MiB handed out late, and the random access kernel needs 32 MiB
        // free at every launch, which the launch before the claim cannot
        // keep for it: the claim takes 127 MiB, test 4's first launch is
        // refused, and again with one chunk less, until 64 MiB leave room.
        DriverCase{"ScratchAtEveryLaunchInTestFour",
                   {"QUILLOTRON_SHIM_BUDGET_MIB=128", "QUILLOTRON_SHIM_LAZY=1",
                    "QUILLOTRON_SHIM_LAUNCH_NEEDS_EACH=RandomAccessAndCheck:32"},
                   64,
                   64,
                   "The driver refused memory at kernel RandomAccessAndCheck on chunk 0 of 3 (CL_OUT_OF_RESOURCES): "
                   "giving back chunk 2 and running the pass again on the 64 MiB of the 2 chunks below it."},
        // The random access kernel's first launch takes 40 MiB for good: the
        // launches before the claim give it them while they are free.
        DriverCase{"LaunchNeedsMemory",
                   {"QUILLOTRON_SHIM_BUDGET_MIB=128", "QUILLOTRON_SHIM_LAUNCH_NEEDS=RandomAccessAndCheck:40"},
                   80,
                   88,
                   ""},
        // A GPU whose memory is the host's, on a host with 96 MiB available:
        // three quarters of them, the last chunk cut to fit.
        DriverCase{"UnifiedMemoryWithinMemAvailable",
                   {"QUILLOTRON_SHIM_UNIFIED=1", "QUILLOTRON_SHIM_MEM_AVAILABLE_MIB=96"},
                   72,
                   72,
                   "This device's memory is the host's: claiming at most 72 MiB, three quarters of the 96 MiB the "
                   "host has available."}),
    [](const ::testing::TestParamInfo<DriverCase>& info) { return info.param.name; });

// The random access kernel needs 100 MiB free at every launch: the launch
// before the claim finds them, but one chunk of 32 MiB already leaves too
// few. Three chunks go back, one refusal each, and the fourth refusal ends
// the run with the launch's own error, as on a driver that kept nothing.
TEST_F(DriverModelRun, ScratchThatOneChunkLeavesNoRoomForEndsWithTheLaunchsError) {
  std::vector<std::string> settings = kGpu;
  settings.insert(settings.end(), {"QUILLOTRON_SHIM_BUDGET_MIB=128", "QUILLOTRON_SHIM_LAZY=1",
                                   "QUILLOTRON_SHIM_LAUNCH_NEEDS_EACH=RandomAccessAndCheck:100"});
  UseKernelFile();
  const ProgramResult result = Run({"--json", "run.jsonl"}, settings);
  EXPECT_EQ(result.status, 2) << result.output;
  const std::vector<std::string> lines = LogLines(result.output);
  std::vector<std::string> givenBack;
  for (const std::string& line : lines) {
    if (line.starts_with("\tThe driver refused memory at kernel RandomAccessAndCheck on chunk 0 of "))
      givenBack.push_back(line.substr(line.find(" of ") + 4, 1));
  }
  EXPECT_EQ(givenBack, (std::vector<std::string>{"4", "3", "2"})) << result.output;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "\t\tError 5450: Error starting randomAccessAndCheck kernel!"), 1)
      << result.output;
  EXPECT_EQ(lines.back(), "Testing incomplete!");

  const testkit::JsonLinesCheck check = Events();
  ASSERT_FALSE(check.events.empty());
  std::vector<std::vector<std::uint64_t>> lists;
  for (const nlohmann::json& event : check.events) {
    if (event["event"] == "chunks") lists.push_back(event["chunks"].get<std::vector<std::uint64_t>>());
  }
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists.back(), std::vector<std::uint64_t>{32 * kMiB});
  const std::vector<std::string> names = testkit::EventNames(check);
  ASSERT_EQ(std::count(names.begin(), names.end(), "error"), 1);
  const auto error = std::find_if(check.events.begin(), check.events.end(),
                                  [](const nlohmann::json& event) { return event["event"] == "error"; });
  EXPECT_EQ((*error)["code"], 5450);
  EXPECT_EQ((*error)["openclStatus"], "CL_OUT_OF_RESOURCES");
  EXPECT_EQ(check.events.back()["outcome"], "incomplete");
  EXPECT_EQ(check.events.back()["testedBytes"], 32 * kMiB);
}

// On a card with ECC on, the driver stops the context at an uncorrectable
// memory error: the 20th wait (in the first test, after the launches before
// the claim, the claim's waits and the reach check's) and every call after
// it fail. The run ends with that one error, which says where to look.
TEST_F(DriverModelRun, LostContextOnAnEccCardIsOneErrorWithTheHint) {
  std::vector<std::string> settings = kGpu;
  settings.insert(settings.end(), {"QUILLOTRON_SHIM_ECC=1", "QUILLOTRON_SHIM_LOSE_CONTEXT=20"});
  UseKernelFile();
  const ProgramResult result = Run({"--json", "run.jsonl"}, settings);
  EXPECT_EQ(result.status, 2) << result.output;
  const std::vector<std::string> lines = LogLines(result.output);
  // The log's lines are indented; standard error's, which tell the error
  // too, are not.
  std::vector<std::string> errors;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(errors), [](const std::string& line) {
    return line.starts_with("\t") && line.find("Error") != std::string::npos;
  });
  ASSERT_EQ(errors.size(), 1u) << result.output;
  EXPECT_NE(errors[0].find("the driver may have stopped the context for an uncorrectable memory error"),
            std::string::npos)
      << errors[0];
  EXPECT_EQ(lines.back(), "Testing incomplete!");

  const testkit::JsonLinesCheck check = Events();
  ASSERT_FALSE(check.events.empty());
  EXPECT_EQ(check.events.front()["device"]["errorCorrection"], true);
  const std::vector<std::string> names = testkit::EventNames(check);
  EXPECT_EQ(std::count(names.begin(), names.end(), "error"), 1);
  const auto error = std::find_if(check.events.begin(), check.events.end(),
                                  [](const nlohmann::json& event) { return event["event"] == "error"; });
  ASSERT_NE(error, check.events.end());
  EXPECT_NE((*error)["message"].get<std::string>().find("Xid 48, 63 or 94"), std::string::npos);
  EXPECT_EQ(check.events.back()["outcome"], "incomplete");
}

// PoCL's processor device, which reports most of the host's RAM, on a host
// with 96 MiB available: with the largest --memory-limit, as without one,
// the claim takes three quarters of them and the log says so once.
TEST_F(DriverModelRun, ProcessorDeviceClaimsWithinTheHostsAvailableMemory) {
  UseKernelFile();
  for (const std::vector<std::string>& limit : {std::vector<std::string>{"--memory-limit", "17592186044415"},
                                                std::vector<std::string>{}}) {
    std::vector<std::string> arguments = {"--all-devices", "--plan", "quick", "--json", "run.jsonl"};
    arguments.insert(arguments.end(), limit.begin(), limit.end());
    const ProgramResult result = Run(arguments, {"QUILLOTRON_SHIM_MEM_AVAILABLE_MIB=96"});
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string line =
        "This device's memory is the host's: claiming at most 72 MiB, three quarters of the 96 MiB the host has "
        "available.";
    const std::vector<std::string> lines = LogLines(result.output);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& logged) { return logged.ends_with(line); }),
              1)
        << result.output;
    const testkit::JsonLinesCheck check = Events();
    ASSERT_FALSE(check.events.empty());
    EXPECT_EQ(check.events.back()["outcome"], "ok");
    EXPECT_EQ(check.events.back()["testedBytes"], 72 * kMiB);
  }
}

}  // namespace
}  // namespace quillotron
