// quillotron-cli run --devices: PoCL's processor device twice
// (POCL_DEVICES="pthread pthread"), both made small GPUs by the
// fault-injection shim, each tested in a child process of its own.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/cli_run_fixture.h"

namespace quillotron {
namespace {

using nlohmann::json;
using testing_support::ProgramResult;
using testing_support::Subprocess;
using testkit::JsonLinesCheck;
using testkit::kCli;
using testkit::kSmallGpu;
using testkit::Lines;

const std::vector<std::string> kDevices = {"1:1", "1:2"};

std::vector<std::string> TwoSmallGpus(std::vector<std::string> more = {}) {
  std::vector<std::string> settings = kSmallGpu;
  settings.push_back("POCL_DEVICES=pthread pthread");
  settings.insert(settings.end(), more.begin(), more.end());
  return settings;
}

// The parent's output: each device's lines without their prefix, and the
// summary table that follows them.
struct SplitOutput {
  std::map<std::string, std::vector<std::string>> devices;
  std::vector<std::string> summary;
  std::vector<std::string> unprefixed;  // before the summary: none may be
};

SplitOutput Split(const std::string& output) {
  SplitOutput split;
  for (const std::string& line : Lines(output)) {
    if (line.starts_with("Device ") || !split.summary.empty()) {
      split.summary.push_back(line);
      continue;
    }
    const bool prefixed = line.starts_with("[") && line.find("] ") != std::string::npos;
    if (!prefixed) {
      split.unprefixed.push_back(line);
      continue;
    }
    const size_t close = line.find("] ");
    split.devices[line.substr(1, close - 1)].push_back(line.substr(close + 2));
  }
  return split;
}

// The summary's row for `device`, its words split at blanks.
std::vector<std::string> SummaryRow(const SplitOutput& split, const std::string& device) {
  for (const std::string& line : split.summary) {
    if (!line.starts_with(device + " ")) continue;
    std::vector<std::string> words;
    std::istringstream stream(line);
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
  }
  return {};
}

class ManyDevicesRun : public testkit::CliRunTest {};

TEST_F(ManyDevicesRun, BothDevicesRunAtOnceEachLinePrefixedAndEndOk) {
  UseKernelFile();
  ProgramResult result = Run({"--devices", "all", "--json", "run.jsonl"}, TwoSmallGpus());
  ASSERT_EQ(result.status, 0) << result.output;
  const SplitOutput split = Split(result.output);
  EXPECT_TRUE(split.unprefixed.empty()) << ::testing::PrintToString(split.unprefixed);
  ASSERT_EQ(split.devices.size(), 2u) << result.output;
  for (const std::string& device : kDevices) {
    const std::vector<std::string>& lines = split.devices.at(device);
    ASSERT_FALSE(lines.empty()) << device;
    EXPECT_EQ(lines.back(), "All tests OK.") << device;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("\t[test "); }),
              51)
        << device;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Device selected #: " + device.substr(2)), lines.end()) << device;
  }
  ASSERT_FALSE(split.summary.empty());
  EXPECT_TRUE(split.summary.front().starts_with("Device  Outcome ")) << split.summary.front();
  EXPECT_EQ(split.summary.back(), "Verdict: OK: 2 devices passed");

  // Every line names its device; each device's events run from its start to
  // its end.
  const JsonLinesCheck check = Events();
  std::map<std::string, std::vector<std::string>> events;
  std::map<std::string, json> starts;
  for (const json& event : check.events) {
    const json& device = event["event"] == "start" ? event["device"]["id"] : event["device"];
    ASSERT_TRUE(device.is_string()) << event;
    events[device.get<std::string>()].push_back(event["event"].get<std::string>());
    if (event["event"] == "start") starts[device.get<std::string>()] = event;
  }
  // The table's tested GiB and share are the start event's testedBytes
  // against the device's global memory.
  for (const std::string& device : kDevices) {
    const std::vector<std::string> row = SummaryRow(split, device);
    ASSERT_EQ(row.size(), 7u) << result.output;
    const double tested = starts[device]["testedBytes"].get<double>();
    char gib[32];
    char share[16];
    std::snprintf(gib, sizeof gib, "%.2f", tested / (1ull << 30));
    std::snprintf(share, sizeof share, "%.0f%%", tested / starts[device]["device"]["globalMemory"].get<double>() * 100);
    EXPECT_EQ(row, (std::vector<std::string>{device, "OK", "0", "0", row[4], gib, share}));
  }
  std::vector<std::string> expected = {"start", "loop"};
  expected.insert(expected.end(), 51, "pass");
  expected.push_back("end");
  for (const std::string& device : kDevices) EXPECT_EQ(events[device], expected) << device;
}

TEST_F(ManyDevicesRun, AFaultOnOneDeviceFailsThatOneOnly) {
  UseKernelFile();
  ProgramResult result =
      Run({"--devices", "1:1,1:2", "--json", "run.jsonl"},
          TwoSmallGpus({"QUILLOTRON_SHIM_CORRUPT=chunk=2,offset=65536,bit=5,mode=flip,kernel=RandomFill,device=2"}));
  EXPECT_EQ(result.status, 1) << result.output;
  const SplitOutput split = Split(result.output);
  ASSERT_EQ(split.devices.size(), 2u) << result.output;
  EXPECT_EQ(split.devices.at("1:1").back(), "All tests OK.");
  EXPECT_EQ(split.devices.at("1:2").back(), "Outcome: FAILED!");
  EXPECT_NE(std::find_if(split.devices.at("1:2").begin(), split.devices.at("1:2").end(),
                         [](const std::string& line) { return line.starts_with("\t\tError at: 00010000h"); }),
            split.devices.at("1:2").end())
      << result.output;
  EXPECT_EQ(SummaryRow(split, "1:1")[1], "OK");
  const std::vector<std::string> failed = SummaryRow(split, "1:2");
  ASSERT_EQ(failed.size(), 7u) << result.output;
  EXPECT_EQ(std::vector<std::string>(failed.begin(), failed.begin() + 4),
            (std::vector<std::string>{"1:2", "FAILED", "1", "1"}));
  EXPECT_EQ(split.summary.back(), "Verdict: FAILED: memory fault on 1:2; 1 of 2 devices OK");

  const JsonLinesCheck check = Events();
  std::map<std::string, json> ends;
  for (const json& event : check.events) {
    if (event["event"] == "fault") {
      EXPECT_EQ(event["device"], "1:2");
    }
    if (event["event"] == "end") ends[event["device"].get<std::string>()] = event;
  }
  EXPECT_EQ(ends["1:1"]["outcome"], "ok");
  EXPECT_EQ(ends["1:2"]["outcome"], "failed");
  EXPECT_EQ(ends["1:2"]["failingPasses"], 1);
}

// Device 2 hangs in its first check; its own process ends it as hung while
// device 1 runs the plan to its end.
TEST_F(ManyDevicesRun, AHungDeviceEndsAsHungAndTheOtherFinishes) {
  UseKernelFile();
  ProgramResult result = Run({"--devices", "all", "--hang-timeout", "2", "--json", "run.jsonl"},
                             TwoSmallGpus({"QUILLOTRON_SHIM_HANG=14,device=2"}));
  EXPECT_EQ(result.status, 2) << result.output;
  const SplitOutput split = Split(result.output);
  ASSERT_EQ(split.devices.size(), 2u) << result.output;
  EXPECT_EQ(split.devices.at("1:1").back(), "All tests OK.");
  EXPECT_EQ(split.devices.at("1:2").back(), "Testing incomplete!");
  EXPECT_EQ(SummaryRow(split, "1:2").at(1), "incomplete") << result.output;

  const JsonLinesCheck check = Events();
  std::map<std::string, std::vector<json>> ends;
  for (const json& event : check.events) {
    if (event["event"] == "error") {
      EXPECT_EQ(event["device"], "1:2");
      EXPECT_EQ(event["hung"], true);
    }
    if (event["event"] == "end") ends[event["device"].get<std::string>()].push_back(event);
  }
  ASSERT_EQ(ends["1:1"].size(), 1u);
  ASSERT_EQ(ends["1:2"].size(), 1u);
  EXPECT_EQ(ends["1:1"][0]["outcome"], "ok");
  EXPECT_FALSE(ends["1:1"][0].contains("hung"));
  EXPECT_EQ(ends["1:2"][0]["outcome"], "incomplete");
  EXPECT_EQ(ends["1:2"][0]["hung"], true);
}

TEST_F(ManyDevicesRun, InterruptStopsEveryDevice) {
  UseKernelFile();
  Subprocess process({kCli, "run", "--devices", "all", "--loops", "0"}, Environment(TwoSmallGpus()), folder_.string());
  for (const std::string& device : kDevices)
    ASSERT_TRUE(process.WaitFor("[" + device + "] \t[test 1/8 pass 2/4]")) << process.Output();
  process.Signal(SIGINT);
  EXPECT_EQ(process.Wait(), 3) << process.Output();
  const SplitOutput split = Split(process.Output());
  for (const std::string& device : kDevices) {
    const std::vector<std::string>& lines = split.devices.at(device);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "\t\tStopped by user."), lines.end()) << process.Output();
    EXPECT_TRUE(lines.back().starts_with("Total time:  ")) << process.Output();
    EXPECT_EQ(SummaryRow(split, device)[1], "stopped") << process.Output();
  }
}

// The child process that tests `device` ("--device 2"), among the children
// of `parent`.
pid_t ChildTesting(pid_t parent, const std::string& device) {
  const std::string children = testkit::ReadFile("/proc/" + std::to_string(parent) + "/task/" +
                                                 std::to_string(parent) + "/children");
  std::istringstream pids(children);
  for (pid_t pid; pids >> pid;) {
    const std::string commandLine = testkit::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    if (commandLine.find(std::string("--device\0", 9) + device + '\0') != std::string::npos) return pid;
  }
  return -1;
}

// A driver that crashes takes only its own device's process down.
TEST_F(ManyDevicesRun, ADeviceWhoseProcessDiesCountsAsAnErrorAndTheOtherGoesOn) {
  UseKernelFile();
  Subprocess process({kCli, "run", "--devices", "all", "--json", "run.jsonl"}, Environment(TwoSmallGpus()),
                     folder_.string());
  for (const std::string& device : kDevices)
    ASSERT_TRUE(process.WaitFor("[" + device + "] \t[test 1/8 pass 2/4]")) << process.Output();
  const pid_t second = ChildTesting(process.Pid(), "2");
  ASSERT_GT(second, 0);
  kill(second, SIGKILL);
  EXPECT_EQ(process.Wait(), 2) << process.Output();
  const SplitOutput split = Split(process.Output());
  EXPECT_EQ(split.devices.at("1:1").back(), "All tests OK.");
  EXPECT_EQ(split.devices.at("1:2").back(), "the test of this device ended by signal 9 (Killed)");
  EXPECT_EQ(SummaryRow(split, "1:1")[1], "OK");
  EXPECT_EQ(SummaryRow(split, "1:2")[1], "incomplete");

  const JsonLinesCheck check = Events();
  ASSERT_FALSE(check.events.empty());
  std::map<std::string, json> ends;
  for (const json& event : check.events) {
    if (event["event"] == "end") ends[event["device"].get<std::string>()] = event;
  }
  EXPECT_EQ(ends["1:1"]["exitStatus"], 0);
  EXPECT_EQ(ends["1:2"]["outcome"], "incomplete");
  EXPECT_EQ(ends["1:2"]["exitStatus"], 2);
  EXPECT_EQ(ends["1:2"]["message"], "the test of this device ended by signal 9 (Killed)");
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::istringstream pids(testkit::ReadFile("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                                            "/children"));
  std::vector<pid_t> children;
  for (pid_t pid; pids >> pid;) children.push_back(pid);
  return children;
}

bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Each device's end events, by device.
std::map<std::string, std::vector<json>> EndsByDevice(const JsonLinesCheck& check) {
  std::map<std::string, std::vector<json>> ends;
  for (const json& event : check.events) {
    if (event["event"] == "end") ends[event["device"].get<std::string>()].push_back(event);
  }
  return ends;
}

void ExpectEveryDeviceStoppedOnce(const JsonLinesCheck& check) {
  const std::map<std::string, std::vector<json>> ends = EndsByDevice(check);
  for (const std::string& device : kDevices) {
    ASSERT_EQ(ends.count(device), 1u) << device;
    ASSERT_EQ(ends.at(device).size(), 1u) << device;
    EXPECT_EQ(ends.at(device)[0]["outcome"], "stopped") << ends.at(device)[0];
    EXPECT_EQ(ends.at(device)[0]["exitStatus"], 3) << ends.at(device)[0];
  }
}

// Device 2 waits for ever in a kernel that never ends (no hang timeout):
// the first Ctrl+C stops device 1 at its next pass, the second forces
// device 2 to end, its process killed and its end written by the parent.
// Wait 40 is in the second pass: the first begins after the claim's fills
// and the launches before it, about 12 waits, the second after about 30.
TEST_F(ManyDevicesRun, ASecondInterruptForcesTheDeviceThatCannotStop) {
  UseKernelFile();
  Subprocess process({kCli, "run", "--devices", "all", "--loops", "0", "--hang-timeout", "0", "--json", "run.jsonl"},
                     Environment(TwoSmallGpus({"QUILLOTRON_SHIM_HANG=33,device=2"})), folder_.string());
  for (const std::string& device : kDevices)
    ASSERT_TRUE(process.WaitFor("[" + device + "] \t[test 1/8 pass 2/4]")) << process.Output();
  process.Signal(SIGINT);
  // Device 1 has stopped once its end is in the file.
  bool firstEnded = false;
  for (int tries = 0; !firstEnded && tries < 30000; ++tries) {
    usleep(1000);
    firstEnded = testkit::ReadFile(folder_ / "run.jsonl").find(R"({"event":"end","device":"1:1")") != std::string::npos;
  }
  ASSERT_TRUE(firstEnded) << process.Output();
  process.Signal(SIGINT);
  EXPECT_EQ(process.Wait(), 3) << process.Output();
  const SplitOutput split = Split(process.Output());
  EXPECT_EQ(split.devices.at("1:2").back(), "the test of this device was forced to end at once by a second Ctrl+C");
  const std::map<std::string, std::vector<json>> ends = EndsByDevice(Events());
  ASSERT_EQ(ends.at("1:2").size(), 1u);
  EXPECT_EQ(ends.at("1:2")[0]["outcome"], "stopped");
  EXPECT_EQ(ends.at("1:2")[0]["exitStatus"], 3);
  ASSERT_EQ(ends.at("1:1").size(), 1u);
  EXPECT_EQ(ends.at("1:1")[0]["outcome"], "stopped");
  EXPECT_FALSE(ends.at("1:1")[0].contains("message"));
}

// What a batch system does at a job's time limit, or systemd at a stop:
// SIGTERM to every process of the job at once, the parent and each child,
// and again. Each device still ends as stopped, with its own end.
TEST_F(ManyDevicesRun, SigtermToEveryProcessStopsEveryDeviceWithItsOwnEnd) {
  UseKernelFile();
  for (int times : {1, 2}) {
    SCOPED_TRACE(std::to_string(times) + " SIGTERM");
    Subprocess process({kCli, "run", "--devices", "all", "--loops", "0", "--json", "run.jsonl"},
                       Environment(TwoSmallGpus()), folder_.string());
    for (const std::string& device : kDevices)
      ASSERT_TRUE(process.WaitFor("[" + device + "] \t[test 1/8 pass 2/4]")) << process.Output();
    const std::vector<pid_t> children = ChildrenOf(process.Pid());
    ASSERT_EQ(children.size(), 2u);
    for (int i = 0; i < times; ++i) {
      process.Signal(SIGTERM);
      for (pid_t child : children) kill(child, SIGTERM);
    }
    EXPECT_EQ(process.Wait(), 3) << process.Output();
    const SplitOutput split = Split(process.Output());
    for (const std::string& device : kDevices) {
      const std::vector<std::string>& lines = split.devices.at(device);
      EXPECT_NE(std::find(lines.begin(), lines.end(), "\t\tStopped by user."), lines.end()) << process.Output();
      EXPECT_EQ(SummaryRow(split, device).at(1), "stopped") << process.Output();
    }
    ExpectEveryDeviceStoppedOnce(Events());
    for (pid_t child : children) EXPECT_TRUE(Gone(child)) << child;
  }
}

// The children are told to stop while they still discover OpenCL, before
// any handler of theirs could be installed but for the mask they start with.
TEST_F(ManyDevicesRun, SigtermDuringStartUpStopsEveryDeviceWithItsOwnEnd) {
  UseKernelFile();
  Subprocess process({kCli, "run", "--devices", "all", "--loops", "0", "--json", "run.jsonl"},
                     Environment(TwoSmallGpus()), folder_.string());
  std::vector<pid_t> children;
  for (int tries = 0; children.size() < 2 && tries < 30000; ++tries) {
    usleep(1000);
    children = ChildrenOf(process.Pid());
  }
  ASSERT_EQ(children.size(), 2u) << process.Output();
  process.Signal(SIGTERM);
  for (pid_t child : children) kill(child, SIGTERM);
  EXPECT_EQ(process.Wait(), 3) << process.Output();
  EXPECT_EQ(process.Output().find("pass 2/4]"), std::string::npos) << process.Output();
  ExpectEveryDeviceStoppedOnce(Events());
  for (pid_t child : children) EXPECT_TRUE(Gone(child)) << child;
}

// The driver brings device 2's process down early in a run without end:
// that device's end is written at once, while device 1 goes on.
TEST_F(ManyDevicesRun, ACrashIsToldAtOnceWhileTheOtherDeviceGoesOn) {
  UseKernelFile();
  Subprocess process({kCli, "run", "--devices", "all", "--loops", "0", "--json", "run.jsonl"},
                     Environment(TwoSmallGpus({"QUILLOTRON_SHIM_CRASH=15,device=2"})), folder_.string());
  ASSERT_TRUE(process.WaitFor("[1:2] the test of this device ended by signal 11 (Segmentation fault)\n"))
      << process.Output();
  const size_t told = process.Output().size();
  ASSERT_TRUE(process.WaitFor("[1:1] \t[test 2/8 pass 1/")) << process.Output();
  process.Signal(SIGINT);
  EXPECT_EQ(process.Wait(), 2) << process.Output();
  EXPECT_NE(process.Output().find("[1:1] \tTest time:", told), std::string::npos) << process.Output();

  const JsonLinesCheck check = Events();
  const std::map<std::string, std::vector<json>> ends = EndsByDevice(check);
  ASSERT_EQ(ends.at("1:2").size(), 1u);
  EXPECT_EQ(ends.at("1:2")[0]["outcome"], "incomplete");
  EXPECT_EQ(ends.at("1:2")[0]["message"], "the test of this device ended by signal 11 (Segmentation fault)");
  ASSERT_EQ(ends.at("1:1").size(), 1u);
  EXPECT_EQ(ends.at("1:1")[0]["outcome"], "stopped");
  // Device 1 ran passes after device 2's end was written.
  bool crashEnded = false;
  size_t passesAfter = 0;
  for (const json& event : check.events) {
    if (event["event"] == "end" && event["device"] == "1:2") crashEnded = true;
    if (crashEnded && event["event"] == "pass") ++passesAfter;
  }
  EXPECT_GT(passesAfter, 0u);
}

// A driver that crashes the process as it exits, after the device's own
// end: that end stands, alone, and the crash is noted in the log.
TEST_F(ManyDevicesRun, ACrashAfterItsEndLeavesTheDeviceItsOwnEndAlone) {
  UseKernelFile();
  ProgramResult result = Run({"--devices", "all", "--memory-limit", "32", "--json", "run.jsonl"},
                             TwoSmallGpus({"QUILLOTRON_SHIM_CRASH=exit,device=2"}));
  EXPECT_EQ(result.status, 0) << result.output;
  const SplitOutput split = Split(result.output);
  const std::vector<std::string>& lines = split.devices.at("1:2");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "All tests OK."), lines.end()) << result.output;
  EXPECT_EQ(lines.back(), "the test of this device ended by signal 11 (Segmentation fault) after its end");
  EXPECT_EQ(SummaryRow(split, "1:2").at(1), "OK");
  const std::map<std::string, std::vector<json>> ends = EndsByDevice(Events());
  for (const std::string& device : kDevices) {
    ASSERT_EQ(ends.at(device).size(), 1u) << device;
    EXPECT_EQ(ends.at(device)[0]["outcome"], "ok") << device;
  }
}

// The events go to a pipe of one page whose reader does not read until the
// stop has come, so that the parent waits to write when it comes: every
// line still parses, and each device has its one end.
TEST_F(ManyDevicesRun, ASlowReaderAndASigtermLoseNoLine) {
  UseKernelFile();
  Subprocess process(
      {"/bin/sh", "-c",
       "{ \"$0\" run --devices all --loops 0 --json - 2>run.log; echo $? >status; } | "
       "{ until [ -e read ]; do sleep 0.1; done; cat >run.jsonl; }",
       kCli},
      Environment(TwoSmallGpus()), folder_.string());
  // The program, among the shell's descendants.
  pid_t cli = -1;
  for (int tries = 0; cli < 0 && tries < 30000; ++tries) {
    usleep(1000);
    std::vector<pid_t> family = ChildrenOf(process.Pid());
    for (size_t i = 0; i < family.size() && cli < 0; ++i) {
      const std::string commandLine = testkit::ReadFile("/proc/" + std::to_string(family[i]) + "/cmdline");
      if (commandLine.starts_with(kCli + '\0') && commandLine.find("--devices") != std::string::npos) cli = family[i];
      for (pid_t pid : ChildrenOf(family[i])) family.push_back(pid);
    }
  }
  ASSERT_GT(cli, 0);
  const std::string proc = "/proc/" + std::to_string(cli);
  const int pipe = open((proc + "/fd/1").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(pipe, 0);
  EXPECT_EQ(fcntl(pipe, F_SETPIPE_SZ, 4096), 4096);
  close(pipe);
  bool blocked = false;
  for (int tries = 0; !blocked && tries < 30000; ++tries) {
    usleep(1000);
    blocked = testkit::ReadFile(proc + "/wchan").ends_with("pipe_write");
  }
  EXPECT_TRUE(blocked) << testkit::ReadFile(proc + "/wchan");
  const std::vector<pid_t> children = ChildrenOf(cli);
  kill(cli, SIGTERM);
  for (pid_t child : children) kill(child, SIGTERM);
  // The signal comes while the parent waits in its write.
  usleep(200000);
  std::ofstream(folder_ / "read").put('\n');
  EXPECT_EQ(process.Wait(), 0) << process.Output();
  EXPECT_EQ(testkit::ReadFile(folder_ / "status"), "3\n") << testkit::ReadFile(folder_ / "run.log");
  ExpectEveryDeviceStoppedOnce(Events());
}

// Whether by number or by id, a device that is not there is a usage error
// found before any output file is opened: the last run's file stays whole.
TEST_F(ManyDevicesRun, ADeviceThatIsNotThereStartsNothingAndLeavesTheFilesAlone) {
  UseKernelFile();
  const std::string previous = R"({"event":"end","outcome":"ok","exitStatus":0})" "\n";
  for (const auto& [devices, problem] : {std::pair{"1:1,1:3", "there is no device 1:3"},
                                         std::pair{"1:1,0000:99:00.0", "--devices: no suitable device has the id "
                                                                       "0000:99:00.0"}}) {
    std::ofstream(folder_ / "run.jsonl") << previous;
    ProgramResult result = Run({"--devices", devices, "--json", "run.jsonl"}, TwoSmallGpus());
    EXPECT_EQ(result.status, 64) << result.output;
    EXPECT_NE(result.output.find(std::string(problem) + "; the choices are:\n  (1:1) "), std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("Quillotron v"), std::string::npos) << result.output;
    EXPECT_EQ(ReadFile(folder_ / "run.jsonl"), previous) << devices;
  }
}

}  // namespace
}  // namespace quillotron
