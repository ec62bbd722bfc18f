// quillotron-cli run --json as a program that follows a run reads it: every
// line checked against the events' required fields and types, on this
// machine's real OpenCL device made a small GPU by the fault-injection shim.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "testing/cli_run_fixture.h"
#include "testing/plan_lines.h"

namespace quillotron {
namespace {

using nlohmann::json;
using testing_support::ProgramResult;
using testing_support::Subprocess;
using testkit::CheckJsonLines;
using testkit::EventNames;
using testkit::JsonLinesCheck;
using testkit::kCli;
using testkit::kKernelFile;
using testkit::kSmallGpu;
using testkit::ReadFile;

std::string Trimmed(std::string name) {
  name.erase(0, name.find_first_not_of(' '));
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

class JsonLinesEndToEnd : public testkit::CliRunTest {};

TEST_F(JsonLinesEndToEnd, ACleanRunWritesItsStartEveryPassAndItsEnd) {
  UseKernelFile();
  ProgramResult result = Run({"--json", "run.jsonl"}, kSmallGpu);
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(result.output.ends_with("\nAll tests OK.\n")) << result.output;

  const JsonLinesCheck check = Events();
  std::vector<std::string> expected = {"start", "loop"};
  expected.insert(expected.end(), 51, "pass");
  expected.push_back("end");
  ASSERT_EQ(EventNames(check), expected);

  const json& start = check.events.front();
  EXPECT_EQ(start["schema"], 1);
  EXPECT_EQ(start["version"], "1.2");
  EXPECT_TRUE(std::regex_match(start["time"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << start["time"];
  EXPECT_EQ(start["device"]["globalMemory"], 64u << 20);
  EXPECT_EQ(start["chunks"], json::array({16u << 20, 16u << 20, 16u << 20, 16u << 20}));
  std::smatch seed;
  ASSERT_TRUE(std::regex_search(result.output, seed, std::regex("\tSeed: (\\d+)\n")));
  EXPECT_EQ(start["seed"], std::stoull(seed[1].str()));

  EXPECT_EQ(check.events[1]["loop"], 1);
  EXPECT_EQ(check.events[1]["loops"], 1);
  EXPECT_EQ(check.events[1]["seed"], start["seed"]);

  std::uint64_t passMilliseconds = 0;
  size_t index = 2;
  for (int t = 0; t < 8; ++t) {
    auto [name, passes] = testkit::kPlanLines[t];
    for (int k = 1; k <= passes; ++k, ++index) {
      const json& pass = check.events[index];
      SCOPED_TRACE(pass.dump());
      EXPECT_EQ(pass["test"], t + 1);
      EXPECT_EQ(pass["tests"], 8);
      EXPECT_EQ(pass["pass"], k);
      EXPECT_EQ(pass["passes"], passes);
      EXPECT_EQ(pass["name"], Trimmed(name));
      // Every pass at least fills and checks the 64 MiB twice.
      EXPECT_GE(pass["bytes"].get<std::uint64_t>(), 4u * (64u << 20));
      passMilliseconds += pass["milliseconds"].get<std::uint64_t>();
    }
  }

  const json& end = check.events.back();
  EXPECT_EQ(end["outcome"], "ok");
  EXPECT_EQ(end["exitStatus"], 0);
  EXPECT_GE(end["milliseconds"].get<std::uint64_t>(), passMilliseconds);
}

// With "-" the events go to standard output, alone, and the log to standard
// error. Each line is in the file as soon as it is written: when the log
// shows the second pass, the first pass's event is there.
TEST_F(JsonLinesEndToEnd, ToStandardOutputWhileTheLogGoesToStandardErrorUntilStopped) {
  UseKernelFile();
  Subprocess process({"/bin/sh", "-c", "exec \"$0\" run --json - >run.jsonl", kCli}, Environment(kSmallGpu),
                     folder_.string());
  ASSERT_TRUE(process.WaitFor("[test 1/8 pass 2/4]")) << process.Output();
  std::vector<std::string> soFar = EventNames(CheckJsonLines(ReadFile(folder_ / "run.jsonl")));
  EXPECT_EQ(soFar, (std::vector<std::string>{"start", "loop", "pass"}));
  process.Signal(SIGINT);
  EXPECT_EQ(process.Wait(), 3) << process.Output();

  EXPECT_TRUE(process.Output().starts_with(std::string(52, '=') + "\nQuillotron v1.2\n")) << process.Output();
  EXPECT_NE(process.Output().find("\t\tStopped by user.\n"), std::string::npos) << process.Output();
  EXPECT_EQ(process.Output().find('{'), std::string::npos) << process.Output();

  const JsonLinesCheck check = Events();
  const std::vector<std::string> names = EventNames(check);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names.front(), "start");
  EXPECT_EQ(names.back(), "end");
  EXPECT_EQ(check.events.back()["outcome"], "stopped");
  EXPECT_EQ(check.events.back()["exitStatus"], 3);
}

// A run that ends early still ends its events with "end"; one that never
// claimed memory has no "start".
struct EndingCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<std::string> shimSettings;
  bool kernelFile;
  int status;
  std::vector<std::string> events;
  const char* outcome;
  // Of the error event, or of the end event when there is no error; "" for
  // none. "{folder}" stands for the folder the run started in.
  const char* message;
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class JsonLinesEnding : public JsonLinesEndToEnd, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(JsonLinesEnding, EndsWithTheOutcomeAndTheExitStatus) {
  const EndingCase& c = GetParam();
  if (c.kernelFile) UseKernelFile();
  std::vector<std::string> arguments = {"--json", "run.jsonl"};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  ProgramResult result = Run(arguments, c.shimSettings);
  EXPECT_EQ(result.status, c.status) << result.output;

  const JsonLinesCheck check = Events();
  ASSERT_EQ(EventNames(check), c.events) << result.output;
  const json& end = check.events.back();
  EXPECT_EQ(end["outcome"], c.outcome);
  EXPECT_EQ(end["exitStatus"], c.status);
  std::string message = c.message;
  if (const size_t at = message.find("{folder}"); at != std::string::npos)
    message.replace(at, 8, std::filesystem::canonical(folder_).string());
  const auto error = std::find(c.events.begin(), c.events.end(), "error");
  if (error != c.events.end()) {
    const json& event = check.events[static_cast<size_t>(error - c.events.begin())];
    EXPECT_EQ(event["message"], message);
    EXPECT_NE(result.output.find("Error " + event["code"].dump() + ": " + message), std::string::npos)
        << result.output;
    EXPECT_FALSE(end.contains("message"));
  } else if (!message.empty()) {
    EXPECT_EQ(end["message"], message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, JsonLinesEnding,
    ::testing::Values(
        EndingCase{"MissingKernelFile", {}, kSmallGpu, false, 2, {"error", "end"}, "incomplete",
                   "Cannot open file brcdiff.ogr (looked in {folder} and " QUILLOTRON_DATA_FOLDER ")"},
        // The 30th wait is in the first check of the second pass.
        EndingCase{"FailedWaitInTheSecondPass",
                   {},
                   {"QUILLOTRON_SHIM_AS_GPU=1", "QUILLOTRON_SHIM_GLOBAL_MEM_MIB=64", "QUILLOTRON_SHIM_MAX_ALLOC_MIB=32",
                    "QUILLOTRON_SHIM_FAIL=clFinish:30"},
                   true,
                   2,
                   {"start", "loop", "pass", "error", "end"},
                   "incomplete",
                   "Error waiting command queue to finish randomFillCheck kernel!"},
        EndingCase{"FaultInTheFirstPass",
                   {},
                   {"QUILLOTRON_SHIM_AS_GPU=1", "QUILLOTRON_SHIM_GLOBAL_MEM_MIB=64", "QUILLOTRON_SHIM_MAX_ALLOC_MIB=32",
                    "QUILLOTRON_SHIM_CORRUPT=chunk=1,offset=4096,bit=3,mode=flip,kernel=RandomFill"},
                   true,
                   1,
                   {"start", "loop", "fault", "pass", "end"},
                   "failed",
                   ""},
        EndingCase{"NoSuitableDevice", {}, {}, true, 4, {"end"}, "incomplete",
                   "No suitable OpenCL platforms or devices found."},
        EndingCase{"NoSuchPlatform", {"--platform", "2"}, kSmallGpu, true, 4, {"end"}, "incomplete",
                   "there is no platform 2"}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

// A file that cannot be written is told before anything runs.
TEST_F(JsonLinesEndToEnd, APathThatCannotBeWrittenIsAUsageError) {
  UseKernelFile();
  const std::pair<std::string, std::string> cases[] = {
      {"missing/run.jsonl", "No such file or directory"},
      {".", "Is a directory"},
  };
  for (const auto& [path, reason] : cases) {
    ProgramResult result = Run({"--json", path}, kSmallGpu);
    EXPECT_EQ(result.status, 64);
    EXPECT_EQ(result.output, "quillotron-cli: cannot open '" + path + "' for writing: " + reason + "\n");
  }
}

}  // namespace
}  // namespace quillotron
