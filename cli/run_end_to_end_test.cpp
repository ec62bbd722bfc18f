// quillotron-cli run as a user runs it, on this machine's real OpenCL device,
// with the fault-injection shim in front of the driver where a test needs a
// GPU, a fault or a trace of the OpenCL calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/cli_run_fixture.h"
#include "testing/plan_lines.h"

namespace quillotron {
namespace {

using testing_support::ProgramResult;
using testing_support::Subprocess;
using testkit::kCli;
using testkit::kKernelFile;
using testkit::kKernelSource;
using testkit::kSmallGpu;
using testkit::Lines;
using testkit::LogLines;
using testkit::ReadFile;

constexpr std::uint32_t kChunkBytes = 16u << 20;

// "0x00001234": as the chunk line writes offsets and words.
std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
  return text;
}

class RunEndToEnd : public testkit::CliRunTest {};

// The whole plan, line by line: what a passing run's log must look like.
std::vector<std::string> ExpectedShape() {
  std::vector<std::string> shape = {
      "={52}",
      "Quillotron v1\\.2",
      "Platform name   :.+",
      "Platform version:.+",
      "Device name     :.+",
      "Device version  :.+",
      "Driver version  :.+",
      "Platform selected #: 1",
      "Device selected #: 1",
      "Time: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}",
      "Initializing",
      "Kernel program file: .+/brcdiff\\.ogr \\(SHA-256 [0-9a-f]{64}\\)",
  };
  shape.push_back("Memory chunks count:  4");
  for (int i = 0; i < 4; ++i) shape.push_back("\tChunk " + std::to_string(i) + "  size: 16777216");
  shape.push_back("Allocated 64 MiB total, in 4 chunks");
  shape.push_back("\tSeed: \\d+");
  for (int t = 0; t < 8; ++t) {
    auto [name, passes] = testkit::kPlanLines[t];
    for (int r = 1; r <= passes; ++r) {
      shape.push_back("\t\\[test " + std::to_string(t + 1) + "/8 pass " + std::to_string(r) + "/" +
                      std::to_string(passes) + "\\]" + name);
      shape.push_back("\tTest time:  \\d+ ms");
    }
  }
  shape.insert(shape.end(), {"End execution", "Total time:  \\d+ ms", "All tests OK."});
  return shape;
}

void ExpectShape(const std::string& output, const std::vector<std::string>& shape) {
  std::vector<std::string> lines = LogLines(output);
  ASSERT_EQ(lines.size(), shape.size()) << output;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(shape[i]))) << "line " << i + 1 << ": " << lines[i];
  }
}

TEST_F(RunEndToEnd, WholePlanPassesOnASmallGpu) {
  UseKernelFile();
  ProgramResult result = Run({}, kSmallGpu);
  EXPECT_EQ(result.status, 0) << result.output;
  ExpectShape(result.output, ExpectedShape());
}

TEST_F(RunEndToEnd, WholePlanPassesOnTheProcessorDeviceWithAMemoryLimit) {
  UseKernelFile();
  ProgramResult result = Run({"--all-devices", "--memory-limit", "256"});
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<std::string> lines = LogLines(result.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "All tests OK.");
  EXPECT_NE(result.output.find("Allocated 256 MiB total, in 2 chunks\n"), std::string::npos) << result.output;
  int passes = 0;
  for (const std::string& line : lines) passes += line.starts_with("\t[test ");
  EXPECT_EQ(passes, 51);
}

// A share of a 128 MiB card limits the claim as the same size in MiB would,
// in the supervised child as in this process; a share below what the claim
// takes at once ends the run in error 410.
TEST_F(RunEndToEnd, AShareOfTheDevicesMemoryLimitsTheClaim) {
  UseKernelFile();
  const std::vector<std::string> card = {"QUILLOTRON_SHIM_AS_GPU=1", "QUILLOTRON_SHIM_GLOBAL_MEM_MIB=128"};
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string line;
  };
  const Case cases[] = {
      {{"--memory-limit", "50%"}, 0, "Allocated 64 MiB total, in 2 chunks"},
      {{"--memory-limit", "25%", "--no-supervisor"}, 0, "Allocated 32 MiB total, in 2 chunks"},
      {{"--memory-limit", "64m"}, 0, "Allocated 64 MiB total, in 2 chunks"},
      {{"--memory-limit", "1%"}, 2, "\tError 410: Max allocation size too small!"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"--plan", "quick"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramResult result = Run(arguments, card);
    EXPECT_EQ(result.status, c.status) << c.arguments[1] << "\n" << result.output;
    const std::vector<std::string> lines = LogLines(result.output);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.arguments[1] << "\n" << result.output;
  }
}

TEST_F(RunEndToEnd, WithoutASuitableDeviceNothingRuns) {
  UseKernelFile();
  ProgramResult result = Run({});
  EXPECT_EQ(result.status, 4);
  EXPECT_NE(result.output.find("No suitable OpenCL platforms or devices found."), std::string::npos);
}

// Whatever names the device, by number or by id, one that names none is a
// usage error found before any output file is opened.
TEST_F(RunEndToEnd, AnyIdThatNamesNoDeviceIsAUsageError) {
  UseKernelFile();
  const std::string previous = R"({"event":"end","outcome":"ok","exitStatus":0})"
                               "\n";
  const struct {
    std::vector<std::string> arguments;
    std::string problem;
  } cases[] = {
      {{"--platform", "2"}, "there is no platform 2; the choices are:\n  (1) OpenCL"},
      {{"--device", "3"}, "there is no device 3; the choices are:\n  (1) "},
      {{"--devices", "9:9"}, "there is no device 9:9; the choices are:\n  (1:1) "},
      {{"--devices", "0000:65:00.0"}, "--devices: no suitable device has the id 0000:65:00.0; the choices are:"},
  };
  for (const auto& c : cases) {
    std::ofstream(folder_ / "run.jsonl") << previous;
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--json", "run.jsonl"});
    ProgramResult result = Run(arguments, kSmallGpu);
    EXPECT_EQ(result.status, 64) << c.problem;
    EXPECT_NE(result.output.find(c.problem), std::string::npos) << result.output;
    EXPECT_EQ(ReadFile(folder_ / "run.jsonl"), previous) << c.problem;
  }
}

// The lines after "Initializing": what the run itself did, with the OpenCL
// calls the shim traced in between.
std::vector<std::string> RunLines(const std::string& output) {
  std::vector<std::string> lines = LogLines(output);
  auto start = std::find(lines.begin(), lines.end(), "Initializing");
  return std::vector<std::string>(start == lines.end() ? lines.end() : start + 1, lines.end());
}

// A missing file ends the run before the device discovery, the folders
// looked in named in their order: the current one, the program's, the
// installed one.
TEST_F(RunEndToEnd, MissingOrDamagedKernelFileEndsTheRunBeforeAnyOpenClCall) {
  const std::filesystem::path programFolder = UseProgramCopy();
  ProgramResult result = Run({}, {"QUILLOTRON_SHIM_AS_GPU=1", "QUILLOTRON_SHIM_TRACE=1"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(LogLines(result.output),
            (std::vector<std::string>{
                "\tError 85: Cannot open file brcdiff.ogr (looked in " + std::filesystem::canonical(folder_).string() +
                    ", " + std::filesystem::canonical(programFolder).string() + " and " QUILLOTRON_DATA_FOLDER ")",
                "Testing incomplete!"}));

  std::string file = ReadFile(kKernelFile);
  for (size_t offset : {size_t{0}, size_t{5}, size_t{8}, file.size() / 2, file.size() - 1}) {
    std::string damaged = file;
    damaged[offset] = static_cast<char>(damaged[offset] ^ 0x10);
    std::ofstream(folder_ / kKernelProgramFileName, std::ios::binary) << damaged;
    result = Run({}, {"QUILLOTRON_SHIM_AS_GPU=1", "QUILLOTRON_SHIM_TRACE=1"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(RunLines(result.output),
              (std::vector<std::string>{"\tError 87: Error in input file brcdiff.ogr (in " +
                                            std::filesystem::canonical(folder_).string() + ")",
                                        "Testing incomplete!"}))
        << "offset " << offset;
  }
}

// A copy of the program with its file beside it runs from any folder; a
// file in the current folder still comes first.
TEST_F(RunEndToEnd, TheKernelFileBesideTheProgramIsFoundFromAnyFolder) {
  const std::filesystem::path programFolder = UseProgramCopy();
  std::filesystem::copy_file(kKernelFile, programFolder / kKernelProgramFileName);
  auto kernelFileLine = [](const std::string& output) {
    for (const std::string& line : LogLines(output))
      if (line.starts_with("Kernel program file: ")) return line.substr(0, line.find(" (SHA-256"));
    return std::string();
  };
  ProgramResult result = Run({"--plan", "quick"}, kSmallGpu);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(kernelFileLine(result.output),
            "Kernel program file: " + (std::filesystem::canonical(programFolder) / kKernelProgramFileName).string());
  UseKernelFile();
  result = Run({"--plan", "quick"}, kSmallGpu);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(kernelFileLine(result.output),
            "Kernel program file: " + (std::filesystem::canonical(folder_) / kKernelProgramFileName).string());
}

// A kernel program file packed from a changed source passes every checksum
// of the file, yet is refused where the search finds it, naming the file and
// both digests, and is used only when --kernel-file names it; the log and the
// start event name the file used. The program's own file, the one the
// build packed, is named with the digest sha256sum gives it.
TEST_F(RunEndToEnd, OnlyTheProgramsOwnKernelFileIsUsedUnlessOneIsNamed) {
  auto sha256sum = [&](const std::string& file) {
    return testing_support::RunProgram({"/usr/bin/sha256sum", file}, {}, folder_.string()).output.substr(0, 64);
  };
  const std::string own = sha256sum(kKernelFile);
  UseKernelSource(ReadFile(kKernelSource) + "\n// changed\n");
  const std::string foreign = sha256sum(kKernelProgramFileName);
  ASSERT_EQ(own.size(), 64u);
  ASSERT_NE(foreign, own);
  const std::string path = std::filesystem::canonical(folder_).string() + "/brcdiff.ogr";

  ProgramResult result = Run({"--plan", "quick", "--json", "refused.jsonl"}, kSmallGpu);
  EXPECT_EQ(result.status, 2);
  const std::string refusal = "Error 86: Kernel program file " + path + " is not the program's own (SHA-256 " +
                              foreign + ", the program's own is " + own + ")";
  EXPECT_EQ(RunLines(result.output), (std::vector<std::string>{"\t" + refusal, "Testing incomplete!"}))
      << result.output;
  testkit::JsonLinesCheck refused = Events("refused.jsonl");
  EXPECT_EQ(testkit::EventNames(refused), (std::vector<std::string>{"error", "end"}));
  if (refused.events.size() == 2) {
    EXPECT_EQ(refused.events[0]["code"], 86);
    EXPECT_EQ(refused.events[0]["message"], refusal.substr(10));
    EXPECT_EQ(refused.events[1]["exitStatus"], 2);
  }

  result = Run({"--plan", "quick", "--json", "named.jsonl", "--kernel-file", "brcdiff.ogr"}, kSmallGpu);
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<std::string> lines = RunLines(result.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Kernel program file: " + path + " (SHA-256 " + foreign +
                          "), named by --kernel-file: not the program's own");
  testkit::JsonLinesCheck named = Events("named.jsonl");
  ASSERT_FALSE(named.events.empty());
  EXPECT_EQ(named.events[0]["kernelFile"],
            (nlohmann::json{{"path", path}, {"sha256", foreign}, {"own", false}}));

  std::filesystem::remove(folder_ / kKernelProgramFileName);
  UseKernelFile();
  result = Run({"--plan", "quick", "--json", "own.jsonl"}, kSmallGpu);
  EXPECT_EQ(result.status, 0) << result.output;
  lines = RunLines(result.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Kernel program file: " + path + " (SHA-256 " + own + ")");
  testkit::JsonLinesCheck found = Events("own.jsonl");
  ASSERT_FALSE(found.events.empty());
  EXPECT_EQ(found.events[0]["kernelFile"], (nlohmann::json{{"path", path}, {"sha256", own}, {"own", true}}));
}

TEST_F(RunEndToEnd, KernelSourceWithoutCopyBlocksReleasesWhatItMadeInReverse) {
  std::string source = ReadFile(kKernelSource);
  size_t at = source.find("kernel void CopyBlocks(");
  ASSERT_NE(at, std::string::npos);
  source.replace(at, 23, "kernel void CopyBlockz(");
  UseKernelSource(source);
  ProgramResult result =
      Run({"--kernel-file", kKernelProgramFileName}, {"QUILLOTRON_SHIM_AS_GPU=1", "QUILLOTRON_SHIM_TRACE=1"});
  EXPECT_EQ(result.status, 2);
  std::vector<std::string> lines = RunLines(result.output);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "\tError 150: Failed to create CopyBlocks kernel!"), lines.end())
      << result.output;
  // The worker's calls and the printed records come on separate streams, so
  // the releases are found after the failed creation, not after the line.
  auto failed = std::find(lines.begin(), lines.end(), "shim: clCreateKernel CopyBlocks");
  ASSERT_NE(failed, lines.end()) << result.output;
  std::vector<std::string> releases;
  for (auto line = failed; line != lines.end(); ++line) {
    if (line->starts_with("shim: clRelease")) releases.push_back(line->substr(6));
  }
  EXPECT_EQ(releases, (std::vector<std::string>{"clReleaseKernel StridingBitsCheck", "clReleaseKernel StridingBits",
                                                "clReleaseKernel RandomFillCheck", "clReleaseKernel RandomFill",
                                                "clReleaseProgram", "clReleaseContext"}));
  EXPECT_EQ(lines.back(), "Testing incomplete!");
}

TEST_F(RunEndToEnd, KernelSourceThatDoesNotCompile) {
  UseKernelSource(ReadFile(kKernelSource) + "\nkernel void Broken( {\n");
  ProgramResult result = Run({"--kernel-file", kKernelProgramFileName}, kSmallGpu);
  EXPECT_EQ(result.status, 2);
  // The compiler may say more on standard error before the run's lines.
  std::vector<std::string> lines = RunLines(result.output);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"\tError 5: Error: OpenCL program compilation failed!", "Testing incomplete!"}));
}

TEST_F(RunEndToEnd, InterruptStopsTheRunAtTheNextPass) {
  UseKernelFile();
  std::vector<std::string> arguments = {kCli, "run"};
  Subprocess process(arguments, Environment(kSmallGpu), folder_.string());
  ASSERT_TRUE(process.WaitFor("[test 1/8 pass 2/4]")) << process.Output();
  process.Signal(SIGINT);
  EXPECT_EQ(process.Wait(), 3) << process.Output();
  // A stopped run ends with its closing lines and no verdict.
  std::vector<std::string> lines = LogLines(process.Output());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "\t\tStopped by user.");
  EXPECT_EQ(lines[lines.size() - 2], "End execution");
  EXPECT_TRUE(lines.back().starts_with("Total time:  ")) << process.Output();
  EXPECT_NE(process.Output().find("quillotron-cli: stopping at the start of the next pass"), std::string::npos);
}

// Every stop ends the run as stopped, exit status 3, with its end: SIGTERM
// repeated is the same stop (a batch system sends it to every process
// again), and one during start-up, in the OpenCL discovery, stops the run
// before its first pass ran. A second Ctrl+C forces the end at once, even
// with the worker stuck in a wait that never ends.
TEST_F(RunEndToEnd, EveryStopEndsTheRunAsStopped) {
  struct Case {
    const char* name;
    bool duringStartUp;
    std::vector<int> signals;  // each sent once the program has told the one before
    std::vector<std::string> shimSettings;
    const char* lastLine;  // its beginning
    const char* message;   // of the end event, "" for none
  };
  // Wait 40 is in the second pass: the first begins after the claim's fills
  // and the launches before it, about 12 waits, the second after about 30.
  std::vector<std::string> hungForEver = kSmallGpu;
  hungForEver.push_back("QUILLOTRON_SHIM_HANG=33");
  const Case cases[] = {
      {"SIGTERM twice", false, {SIGTERM, SIGTERM}, kSmallGpu, "Total time:  ", ""},
      {"SIGTERM during start-up", true, {SIGTERM}, kSmallGpu, "Total time:  ", ""},
      {"SIGHUP", false, {SIGHUP}, kSmallGpu, "Total time:  ", ""},
      {"Ctrl+C twice in a hung wait", false, {SIGINT, SIGINT}, hungForEver,
       "Stopped, forced to end at once by a second Ctrl+C.", "forced to end at once by a second Ctrl+C"},
  };
  UseKernelFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Subprocess process({kCli, "run", "--loops", "0", "--hang-timeout", "0", "--json", "run.jsonl"},
                       Environment(c.shimSettings), folder_.string());
    if (c.duringStartUp) {
      ASSERT_TRUE(testkit::WaitForHandler(process.Pid(), SIGTERM));
    } else {
      ASSERT_TRUE(process.WaitFor("[test 1/8 pass 2/4]")) << process.Output();
    }
    for (int signal : c.signals) {
      process.Signal(signal);
      process.WaitFor("quillotron-cli: stopping at the start of the next pass");
    }
    EXPECT_EQ(process.Wait(), 3) << process.Output();
    const std::vector<std::string> lines = LogLines(process.Output());
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with(c.lastLine)) << process.Output();
    EXPECT_EQ(c.duringStartUp, process.Output().find("Test time:") == std::string::npos) << process.Output();

    const testkit::JsonLinesCheck check = Events();
    ASSERT_FALSE(check.events.empty());
    const nlohmann::json& end = check.events.back();
    EXPECT_EQ(end["event"], "end");
    EXPECT_EQ(end["outcome"], "stopped");
    EXPECT_EQ(end["exitStatus"], 3);
    EXPECT_EQ(end.value("message", ""), c.message);
  }
}

// A device that never finishes a kernel ends the run as hung, at once: the
// 14th wait, after the results buffer's two writes, the launches before the
// claim, the four chunks' fills and reach probes, the wait for the first
// writes and the first pass's fills, is its first check, of one 16 MiB chunk.
TEST_F(RunEndToEnd, AHungDeviceEndsTheRunWithinItsHangTimeout) {
  UseKernelFile();
  std::vector<std::string> settings = kSmallGpu;
  settings.push_back("QUILLOTRON_SHIM_HANG=14");
  const auto began = std::chrono::steady_clock::now();
  ProgramResult result = Run({"--hang-timeout", "2", "--json", "run.jsonl"}, settings);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));
  EXPECT_EQ(result.status, 2) << result.output;
  const std::vector<std::string> lines = LogLines(result.output);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "\t\tError 474: The device did not finish the randomFillCheck kernel within 3 s!");
  EXPECT_EQ(lines.back(), "Testing incomplete!");

  const testkit::JsonLinesCheck check = Events();
  ASSERT_EQ(testkit::EventNames(check), (std::vector<std::string>{"start", "loop", "error", "end"}));
  EXPECT_EQ(check.events[2]["code"], 474);
  EXPECT_EQ(check.events[2]["hung"], true);
  EXPECT_EQ(check.events[3]["outcome"], "incomplete");
  EXPECT_EQ(check.events[3]["exitStatus"], 2);
  EXPECT_EQ(check.events[3]["hung"], true);
}

// A driver stuck in a call of its own, past any limit inside the process
// (the shim's block: the clFinish after the 14th wait's marker never
// returns), or one that crashes the process: the supervising parent gives
// the run its end, alone or among --devices, as hung past the hang limit
// (5 s and 1 s for the 64 MiB) and a grace of 30 s, or incomplete with the
// signal.
TEST_F(RunEndToEnd, ADriverThatBlocksOrCrashesInAnyCallStillGetsItsEnd) {
  UseKernelFile();
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* setting;
    std::string message;
    bool hung;
  };
  const std::string killed =
      "the test of this device wrote nothing for 36 s, longer than a hung device may take to end itself, and was "
      "killed";
  const std::string crashed = "the test of this device ended by signal 11 (Segmentation fault)";
  const Case cases[] = {
      {"blocked, one device", {}, "QUILLOTRON_SHIM_BLOCK=14", killed, true},
      {"blocked, --devices", {"--devices", "1:1"}, "QUILLOTRON_SHIM_BLOCK=14", killed, true},
      {"crashed, one device", {}, "QUILLOTRON_SHIM_CRASH=14", crashed, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> settings = kSmallGpu;
    settings.push_back(c.setting);
    // A limit that the waits before the block keep to on a busy machine.
    std::vector<std::string> arguments = {"--hang-timeout", "5", "--json", "run.jsonl"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ProgramResult result = Run(arguments, settings);
    EXPECT_EQ(result.status, 2) << c.what << "\n" << result.output;
    const std::vector<std::string> lines = LogLines(result.output);
    if (c.arguments.empty()) {
      ASSERT_GE(lines.size(), 2u) << c.what;
      EXPECT_EQ(lines[lines.size() - 2], c.message) << c.what;
      EXPECT_EQ(lines.back(), "Testing incomplete!") << c.what;
    } else {
      EXPECT_NE(result.output.find("[1:1] " + c.message + "\n"), std::string::npos) << result.output;
    }
    const testkit::JsonLinesCheck check = Events();
    ASSERT_FALSE(check.events.empty()) << c.what;
    const auto& end = check.events.back();
    EXPECT_EQ(end["event"], "end") << c.what;
    EXPECT_EQ(end["outcome"], "incomplete") << c.what;
    EXPECT_EQ(end["exitStatus"], 2) << c.what;
    EXPECT_EQ(end["message"], c.message) << c.what;
    EXPECT_EQ(end.value("hung", false), c.hung) << c.what;
    EXPECT_EQ(end["testedBytes"], 64u << 20) << c.what;
  }
}

// The log's reader goes away at the first line (a pipe into a program that
// ended, as tee does when its ssh session drops): the run goes on to its
// end, its JSON Lines and its exit status, and says once that the log is
// lost.
TEST_F(RunEndToEnd, TheLogsReaderGoingAwayLeavesTheRunToItsEnd) {
  UseKernelFile();
  ProgramResult result = testing_support::RunProgram(
      {"/bin/bash", "-c", "\"$0\" run --plan quick --json run.jsonl | head -n 1 >/dev/null; echo \"status ${PIPESTATUS[0]}\"",
       kCli},
      Environment(kSmallGpu), folder_.string());
  EXPECT_NE(result.output.find("status 0\n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("quillotron-cli: the log can no longer be written (Broken pipe); the run goes on "
                               "without it\n"),
            std::string::npos)
      << result.output;
  const testkit::JsonLinesCheck check = Events();
  ASSERT_FALSE(check.events.empty());
  EXPECT_EQ(check.events.back()["event"], "end");
  EXPECT_EQ(check.events.back()["outcome"], "ok");
}

// A bit flipped after the first fill of chunk 0 fails the pass's first check;
// the 14th wait is that check's, the 15th and 16th read its records and its
// tally, and the 17th, which never ends, the re-read of the failing byte.
// The mismatch is told as the run's failure before the run ends as hung, so
// that the hang hides nothing: no re-read, no 474 after the fault.
TEST_F(RunEndToEnd, ARereadTheDeviceNeverAnswersEndsTheRunHungAfterTheMismatch) {
  UseKernelFile();
  std::vector<std::string> settings = kSmallGpu;
  settings.push_back("QUILLOTRON_SHIM_CORRUPT=chunk=0,offset=4660,bit=3,mode=flip,kernel=RandomFill");
  settings.push_back("QUILLOTRON_SHIM_HANG=17");
  ProgramResult result = Run({"--hang-timeout", "2", "--json", "run.jsonl"}, settings);
  EXPECT_EQ(result.status, 1) << result.output;
  const std::vector<std::string> lines = LogLines(result.output);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(lines[lines.size() - 3].starts_with("\t\tError at: 00001234h (at 0 MiB)")) << result.output;
  EXPECT_TRUE(std::regex_match(lines[lines.size() - 2],
                               std::regex("\t\tChunk 0 of 4: 1 address, 1 bad word at 0x00001234 in all tested memory; "
                                          "word expected 0x[0-9A-F]{8}, found 0x[0-9A-F]{8} \\(XOR 0x00000008\\); "
                                          "failing bits: 3 \\(1\\)")))
      << lines[lines.size() - 2];
  EXPECT_EQ(lines.back(), "Outcome: FAILED!");

  const testkit::JsonLinesCheck check = Events();
  ASSERT_EQ(testkit::EventNames(check), (std::vector<std::string>{"start", "loop", "fault", "end"}));
  EXPECT_FALSE(check.events[2].contains("reread"));
  EXPECT_EQ(check.events[3]["outcome"], "failed");
  EXPECT_EQ(check.events[3]["hung"], true);
}

// One injected fault, and the test procedure whose kernel it follows.
struct FaultCase {
  const char* kernel;
  const char* mode;
  // The header of the pass that must report it, or its beginning.
  const char* failingPass;
  // What the chunk line ends with: the random access test, whose check
  // writes the chunk, reads nothing back.
  const char* reread;
};

void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.kernel << " " << fault.mode; }

std::string FaultName(const ::testing::TestParamInfo<FaultCase>& info) {
  return std::string(info.param.kernel) + "_" + info.param.mode;
}

class RunFindsFault : public RunEndToEnd, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RunFindsFault, AtItsExactAddressWithTheRightBytes) {
  const FaultCase& fault = GetParam();
  std::random_device entropy;
  std::mt19937 random(entropy());
  std::uint32_t chunk = random() % 4;
  std::uint32_t offset = random() % kChunkBytes;
  std::uint32_t bit = random() % 8;
  std::string corrupt = "QUILLOTRON_SHIM_CORRUPT=chunk=" + std::to_string(chunk) + ",offset=" +
                        std::to_string(offset) + ",bit=" + std::to_string(bit) + ",mode=" + fault.mode +
                        ",kernel=" + fault.kernel;
  SCOPED_TRACE(corrupt);
  std::printf("fault: %s\n", corrupt.c_str());

  UseKernelFile();
  std::vector<std::string> settings = kSmallGpu;
  settings.push_back(corrupt);
  ProgramResult result = Run({}, settings);
  EXPECT_EQ(result.status, 1) << result.output;

  std::vector<std::string> lines = LogLines(result.output);
  std::smatch report;
  const std::regex reportLine("\t\tError at: ([0-9A-F]{8})h \\(at (\\d+) MiB\\)   expected:([01]{8})b  found:([01]{8})b");
  auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, report, reportLine); });
  ASSERT_NE(line, lines.end()) << result.output;
  std::regex_match(*line, report, reportLine);
  EXPECT_TRUE((line - 1)->starts_with(std::string("\t[test ") + fault.failingPass)) << *(line - 1);
  EXPECT_EQ(std::stoul(report[1].str(), nullptr, 16), offset);
  EXPECT_EQ(std::stoul(report[2].str()), offset >> 20);
  auto expected = std::stoul(report[3].str(), nullptr, 2);
  auto found = std::stoul(report[4].str(), nullptr, 2);
  unsigned mask = 1u << bit;
  EXPECT_EQ(expected ^ found, mask);
  if (std::string(fault.mode) == "stuck1") {
    EXPECT_NE(found & mask, 0u);
  }
  if (std::string(fault.mode) == "stuck0") {
    EXPECT_EQ(found & mask, 0u);
  }
  // The fault changes one word in one of the pass's iterations (see below):
  // one address, and its word holds the bytes of the report line.
  ASSERT_NE(line + 1, lines.end());
  const std::regex chunkLine("\t\tChunk " + std::to_string(chunk) + " of 4: 1 address, 1 bad word at " +
                             Hex(std::uint64_t{chunk} * kChunkBytes + offset) +
                             " in all tested memory; word expected 0x([0-9A-F]{8}), found 0x([0-9A-F]{8}) \\(XOR " +
                             Hex(1u << (8 * (offset % 4) + bit)) + "\\); failing bits: " +
                             std::to_string(8 * (offset % 4) + bit) + " \\(1\\)" + fault.reread);
  std::smatch words;
  ASSERT_TRUE(std::regex_match(*(line + 1), words, chunkLine)) << *(line + 1);
  EXPECT_EQ((std::stoul(words[1].str(), nullptr, 16) >> (8 * (offset % 4))) & 0xFF, expected);
  EXPECT_EQ((std::stoul(words[2].str(), nullptr, 16) >> (8 * (offset % 4))) & 0xFF, found);
  EXPECT_EQ(lines.back(), "Outcome: FAILED!");
}

constexpr const char* kStored = "; re-read: stored";

// Every procedure leaves both values in every bit within a pass (the random
// accesses leave the memory as filled), so its first pass finds the fault:
// a flip once, a stuck bit in the one iteration whose data wants the other
// value.
INSTANTIATE_TEST_SUITE_P(EachTestProcedure, RunFindsFault,
                         ::testing::Values(FaultCase{"RandomFill", "flip", "1/8 pass 1/4]", kStored},
                                           FaultCase{"RandomFill", "stuck0", "1/8 pass 1/4]", kStored},
                                           FaultCase{"RandomFill", "stuck1", "1/8 pass 1/4]", kStored},
                                           FaultCase{"CopyBlocks", "flip", "2/8 pass 1/2]", kStored},
                                           FaultCase{"CopyBlocks", "stuck0", "2/8 pass 1/2]", kStored},
                                           FaultCase{"CopyBlocks", "stuck1", "2/8 pass 1/2]", kStored},
                                           FaultCase{"StridingBits", "flip", "3/8 pass 1/6]", kStored},
                                           FaultCase{"StridingBits", "stuck0", "3/8 pass 1/6]", kStored},
                                           FaultCase{"StridingBits", "stuck1", "3/8 pass 1/6]", kStored},
                                           FaultCase{"RandomAccessAndCheck", "flip", "4/8 pass 1/5]", ""},
                                           FaultCase{"RandomAccessAndCheck", "stuck0", "4/8 pass 1/5]", ""},
                                           FaultCase{"RandomAccessAndCheck", "stuck1", "4/8 pass 1/5]", ""}),
                         FaultName);

// A fault, and what reading the failing byte back after the check tells of it.
struct RereadCase {
  const char* name;
  const char* setting;  // after chunk, offset and bit
  const char* line;     // the end of the chunk line: its bit's count and the re-read
  const char* reread;   // the fault event's "reread"
  bool holdsExpected;   // whether the byte read back is the expected one, else the found one
};

void PrintTo(const RereadCase& fault, std::ostream* out) { *out << fault.name; }

class RunRereadsFault : public RunEndToEnd, public ::testing::WithParamInterface<RereadCase> {};

TEST_P(RunRereadsFault, TellsAStoredFaultFromAWrongRead) {
  const RereadCase& fault = GetParam();
  std::random_device entropy;
  std::mt19937 random(entropy());
  const std::string corrupt = "QUILLOTRON_SHIM_CORRUPT=chunk=" + std::to_string(random() % 4) + ",offset=" +
                              std::to_string(random() % kChunkBytes) + ",bit=" + std::to_string(random() % 8) +
                              "," + fault.setting;
  SCOPED_TRACE(corrupt);
  std::printf("fault: %s\n", corrupt.c_str());

  UseKernelFile();
  std::vector<std::string> settings = kSmallGpu;
  settings.push_back(corrupt);
  ProgramResult result = Run({"--json", "run.jsonl"}, settings);
  EXPECT_EQ(result.status, 1) << result.output;
  const std::vector<std::string> lines = LogLines(result.output);
  const auto error = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& line) { return line.starts_with("\t\tError at: "); });
  ASSERT_NE(error, lines.end()) << result.output;
  EXPECT_TRUE((error - 1)->starts_with("\t[test 1/8 pass 1/4]")) << *(error - 1);
  ASSERT_NE(error + 1, lines.end());
  EXPECT_TRUE((error + 1)->starts_with("\t\tChunk ")) << *(error + 1);
  EXPECT_TRUE((error + 1)->ends_with(fault.line)) << *(error + 1);

  const testkit::JsonLinesCheck check = Events();
  const auto event = std::find_if(check.events.begin(), check.events.end(),
                                  [](const nlohmann::json& line) { return line["event"] == "fault"; });
  ASSERT_NE(event, check.events.end());
  EXPECT_EQ((*event)["reread"], fault.reread);
  EXPECT_EQ((*event)["rereadByte"], (*event)[fault.holdsExpected ? "expected" : "found"]);
}

// A stuck bit is wrong in the iteration whose data wants the other value, and
// still is when read back; a bit wrong only while a check reads it is wrong
// in both iterations' checks, and right again when read back.
INSTANTIATE_TEST_SUITE_P(
    StoredAndReadTime, RunRereadsFault,
    ::testing::Values(RereadCase{"stuck", "mode=stuck0,kernel=RandomFill", " (1); re-read: stored", "stored", false},
                      RereadCase{"readTime", "mode=readtime,kernel=RandomFillCheck", " (2); re-read: read error",
                                 "readError", true}),
    [](const ::testing::TestParamInfo<RereadCase>& info) { return std::string(info.param.name); });

// The distinct failing bytes the fault event names: a stuck bit is one
// address, however often the pass's checks meet it; a stretch that reads all
// zeros is many, each named once, in rising order, all within it, and the
// chunk line counts them as the event does.
TEST_F(RunEndToEnd, TheFaultEventNamesEachDistinctFailingByteOnce) {
  const std::uint32_t from = 5 * kChunkBytes / 8 + 12;
  // Wider than the share of memory one work-group checks, so that several
  // groups each name their lowest failing byte in it.
  const std::uint32_t span = 4u << 20;
  const struct {
    const char* name;
    std::string setting;
    bool many;
  } cases[] = {
      {"stuck bit", "chunk=2,offset=" + std::to_string(from) + ",bit=5,mode=stuck0,kernel=RandomFill", false},
      {"dead stretch",
       "chunk=2,offset=" + std::to_string(from) + ",mode=zero,bytes=" + std::to_string(span) + ",kernel=RandomFill",
       true},
  };
  UseKernelFile();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> settings = kSmallGpu;
    settings.push_back("QUILLOTRON_SHIM_CORRUPT=" + c.setting);
    ProgramResult result = Run({"--json", "run.jsonl"}, settings);
    EXPECT_EQ(result.status, 1) << result.output;
    const testkit::JsonLinesCheck check = Events();
    ASSERT_TRUE(check.problems.empty()) << ::testing::PrintToString(check.problems);
    const auto event = std::find_if(check.events.begin(), check.events.end(),
                                    [](const nlohmann::json& line) { return line["event"] == "fault"; });
    ASSERT_NE(event, check.events.end());
    const nlohmann::json& addresses = (*event)["addresses"];
    const auto count = (*event)["addressCount"].get<std::uint32_t>();
    EXPECT_FALSE(event->contains("addressesCut"));
    ASSERT_EQ(addresses.size(), std::min<std::size_t>(count, 256));
    if (!c.many) {
      EXPECT_EQ(count, 1u);
      EXPECT_EQ(addresses[0], (nlohmann::json{{"chunk", 2},
                                              {"chunkOffset", from},
                                              {"testedOffset", 2ull * kChunkBytes + from},
                                              {"expected", (*event)["expected"]},
                                              {"found", (*event)["found"]}}));
      EXPECT_EQ((*event)["expectedWord"].get<std::uint32_t>() ^ (*event)["foundWord"].get<std::uint32_t>(), 1u << 5);
    } else {
      EXPECT_GT(count, 1u);
      EXPECT_EQ(addresses[0]["testedOffset"], (*event)["testedOffset"]);
      for (std::size_t i = 0; i < addresses.size(); ++i) {
        const nlohmann::json& address = addresses[i];
        SCOPED_TRACE(address.dump());
        EXPECT_EQ(address["chunk"], 2);
        EXPECT_GE(address["chunkOffset"].get<std::uint32_t>(), from);
        EXPECT_LT(address["chunkOffset"].get<std::uint32_t>(), from + span);
        EXPECT_EQ(address["testedOffset"], 2ull * kChunkBytes + address["chunkOffset"].get<std::uint64_t>());
        EXPECT_EQ(address["found"], 0);
        if (i > 0) {
          EXPECT_GT(address["testedOffset"], addresses[i - 1]["testedOffset"]);
        }
      }
    }
    const std::vector<std::string> lines = Lines(result.output);
    const auto chunkLine = std::find_if(lines.begin(), lines.end(),
                                        [](const std::string& line) { return line.starts_with("\t\tChunk 2 of 4: "); });
    ASSERT_NE(chunkLine, lines.end()) << result.output;
    std::smatch counted;
    ASSERT_TRUE(std::regex_search(*chunkLine, counted, std::regex("^\t\tChunk 2 of 4: ([0-9,]+) address(es)?, ")))
        << *chunkLine;
    EXPECT_EQ(std::regex_replace(counted[1].str(), std::regex(","), ""), std::to_string(count));
  }
}

// The parent of process `pid`, from /proc; 0 when it cannot be read.
pid_t ParentOf(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may hold blanks; the state and the parent follow it.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

// One device, one run: a second run on PoCL's device, while a first tests
// it, ends at once, exit status 4, naming the process that tests it (the
// first run's, or a child of it that it tests the device in); once the
// first has ended, the device is free again.
TEST_F(RunEndToEnd, ASecondRunOnTheSameDeviceIsRefusedNamingTheFirst) {
  UseKernelFile();
  Subprocess first({kCli, "run", "--all-devices", "--memory-limit", "64", "--loops", "0", "--json", "first.jsonl"},
                   Environment({}), folder_.string());
  ASSERT_TRUE(first.WaitFor("[test 1/8 pass 2/4]")) << first.Output();

  const ProgramResult second = Run({"--all-devices", "--memory-limit", "64", "--json", "run.jsonl"});
  EXPECT_EQ(second.status, 4) << second.output;
  const std::smatch named = [&] {
    std::smatch match;
    std::regex_search(second.output, match,
                      std::regex("quillotron-cli: the device .+ is being tested by another run \\(process ([0-9]+)\\); "
                                 "one run per device \\(its lock: .+\\.lock\\)\n"));
    return match;
  }();
  ASSERT_FALSE(named.empty()) << second.output;
  const pid_t holder = std::stoi(named[1].str());
  EXPECT_TRUE(holder == first.Pid() || ParentOf(holder) == first.Pid()) << holder << " " << first.Pid();
  EXPECT_EQ(second.output.find("Initializing"), std::string::npos) << second.output;
  const testkit::JsonLinesCheck check = Events();
  ASSERT_EQ(check.events.size(), 1u);
  EXPECT_EQ(check.events.back()["outcome"], "incomplete");
  EXPECT_EQ(check.events.back()["exitStatus"], 4);
  EXPECT_NE(check.events.back()["message"].get<std::string>().find("(process " + named[1].str() + ")"),
            std::string::npos);

  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 3) << first.Output();
  const ProgramResult third = Run({"--all-devices", "--memory-limit", "64", "--plan", "quick"});
  EXPECT_EQ(third.status, 0) << third.output;
}

}  // namespace
}  // namespace quillotron
