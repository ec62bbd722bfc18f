// quillotron-cli run --json as a program that follows a run reads it: every
// line checked against the events' required fields and types, on this
// machine's real OpenCL device made a small GPU by the fault-injection shim.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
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
  EXPECT_TRUE(testkit::LogText(result.output).ends_with("\nAll tests OK.\n")) << result.output;
  EXPECT_EQ(result.output.find("Bus:"), std::string::npos) << result.output;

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
      // Only the transfer test crosses the bus.
      EXPECT_FALSE(pass.contains("toDeviceGigabytesPerSecond") || pass.contains("toHostGigabytesPerSecond"));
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
  // The supervising parent passes the child's events and log on from pipes
  // of their own, so the first pass's event may reach the file a moment
  // after the line: long before the run's end.
  std::vector<std::string> soFar;
  for (int look = 0; look < 300 && soFar.size() < 3; ++look) {
    soFar = EventNames(CheckJsonLines(ReadFile(folder_ / "run.jsonl")));
    if (soFar.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GE(soFar.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(soFar.begin(), soFar.begin() + 3),
            (std::vector<std::string>{"start", "loop", "pass"}));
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
  // none. "{folder}" stands for the folder the run started in, which holds
  // the program's copy in `program/`.
  const char* message;
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class JsonLinesEnding : public JsonLinesEndToEnd, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(JsonLinesEnding, EndsWithTheOutcomeAndTheExitStatus) {
  const EndingCase& c = GetParam();
  // Run from a folder of its own: the build's folder holds a kernel program file.
  UseProgramCopy();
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
  for (size_t at; (at = message.find("{folder}")) != std::string::npos;)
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
        EndingCase{"MissingKernelFile",
                   {},
                   kSmallGpu,
                   false,
                   2,
                   {"error", "end"},
                   "incomplete",
                   "Cannot open file brcdiff.ogr (looked in {folder}, {folder}/program and " QUILLOTRON_DATA_FOLDER
                   ")"},
        // The 41st wait is in the first check of the second pass, after the
        // results buffer's two writes, the launches before the claim, the
        // four chunks' fills, their reach probes and the wait for the first
        // writes.
        EndingCase{"FailedWaitInTheSecondPass",
                   {},
                   {"QUILLOTRON_SHIM_AS_GPU=1", "QUILLOTRON_SHIM_GLOBAL_MEM_MIB=64", "QUILLOTRON_SHIM_MAX_ALLOC_MIB=32",
                    "QUILLOTRON_SHIM_FAIL=clFinish:41"},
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
        EndingCase{"NoSuitableDevice",
                   {},
                   {},
                   true,
                   4,
                   {"end"},
                   "incomplete",
                   "No suitable OpenCL platforms or devices found."}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

// What the driver answered reaches the event and standard error, never the
// execution log on standard output.
struct DriverWordsCase {
  const char* name;
  bool compiles;  // the kernel file as built, or one with a broken kernel added
  std::vector<std::string> shimSettings;
  const char* errorLine;
  const char* status;
};

void PrintTo(const DriverWordsCase& c, std::ostream* out) { *out << c.name; }

class DriverWords : public JsonLinesEndToEnd, public ::testing::WithParamInterface<DriverWordsCase> {};

TEST_P(DriverWords, ReachTheErrorEventAndStandardErrorButNotTheLog) {
  const DriverWordsCase& c = GetParam();
  const std::string source = ReadFile(testkit::kKernelSource);
  // The broken kernel's line, counted from 1, as a compiler names it.
  const auto brokenLine = std::count(source.begin(), source.end(), '\n') + 2;
  if (c.compiles) {
    UseKernelFile();
  } else {
    UseKernelSource(source + "\nkernel void Broken( {\n");
  }
  ProgramResult result = testing_support::RunProgram(
      {"/bin/sh", "-c", "exec \"$0\" run --kernel-file brcdiff.ogr --json run.jsonl >log.txt 2>err.txt", kCli},
      Environment(c.shimSettings),
      folder_.string());
  EXPECT_EQ(result.status, 2) << result.output;
  const std::string log = ReadFile(folder_ / "log.txt");
  const std::string err = ReadFile(folder_ / "err.txt");

  EXPECT_NE(log.find(std::string("\t") + c.errorLine + "\n"), std::string::npos) << log;
  EXPECT_TRUE(testkit::LogText(log).ends_with("Testing incomplete!\n")) << log;
  EXPECT_EQ(log.find("OpenCL status"), std::string::npos) << log;

  // The compiler may say more on standard error before the program does.
  const std::string told = std::string("quillotron-cli: ") + c.errorLine + "\nquillotron-cli: OpenCL status: " +
                           c.status + "\n";
  const size_t at = err.find(told);
  ASSERT_NE(at, std::string::npos) << err;

  const JsonLinesCheck check = Events();
  ASSERT_GE(check.events.size(), 2u);
  const json& error = check.events[check.events.size() - 2];
  EXPECT_EQ(error["event"], "error");
  EXPECT_EQ(error["openclStatus"], c.status);
  if (c.compiles) {
    EXPECT_FALSE(error.contains("buildLog"));
    EXPECT_EQ(err.substr(at), told);
    return;
  }
  // The driver's log points at the broken line; each of its lines comes
  // indented below its heading.
  ASSERT_TRUE(error.contains("buildLog")) << error.dump();
  const std::string buildLog = error["buildLog"];
  // Built in place: GCC 12 wrongly sees overlapping copies (-Wrestrict) in
  // ":" + std::to_string(n) + ":".
  std::string place = std::to_string(brokenLine);
  place.insert(place.begin(), ':');
  place.push_back(':');
  EXPECT_NE(buildLog.find(place), std::string::npos) << buildLog;
  std::string indented = told + "quillotron-cli: the driver's build log:\n";
  for (const std::string& line : testkit::Lines(buildLog)) indented += "    " + line + "\n";
  EXPECT_EQ(err.substr(at), indented);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, DriverWords,
    ::testing::Values(
        DriverWordsCase{"KernelThatDoesNotCompile", false, kSmallGpu,
                        "Error 5: Error: OpenCL program compilation failed!", "CL_BUILD_PROGRAM_FAILURE"},
        // The 13th wait, after the results buffer's two writes, the launches
        // before the claim, the four chunks' fills, their reach probes and the
        // wait for the first writes, follows the first pass's fills.
        DriverWordsCase{"FailedWait",
                        true,
                        {"QUILLOTRON_SHIM_AS_GPU=1", "QUILLOTRON_SHIM_GLOBAL_MEM_MIB=64",
                         "QUILLOTRON_SHIM_MAX_ALLOC_MIB=32", "QUILLOTRON_SHIM_FAIL=clFinish:13:-36"},
                        "Error 5050: Error waiting command queue to complete randomFill kernel!",
                        "CL_INVALID_COMMAND_QUEUE"}),
    [](const ::testing::TestParamInfo<DriverWordsCase>& info) { return info.param.name; });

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
