// quillotron-cli run --devices: PoCL's processor device twice
// (POCL_DEVICES="pthread pthread"), both made small GPUs by the
// fault-injection shim, each tested in a child process of its own.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <csignal>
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
    EXPECT_EQ(SummaryRow(split, device), (std::vector<std::string>{device, "OK", "0", "0", SummaryRow(split, device).back()}));
  }
  ASSERT_FALSE(split.summary.empty());
  EXPECT_TRUE(split.summary.front().starts_with("Device  Outcome ")) << split.summary.front();

  // Every line names its device; each device's events run from its start to
  // its end.
  const JsonLinesCheck check = Events();
  std::map<std::string, std::vector<std::string>> events;
  for (const json& event : check.events) {
    const json& device = event["event"] == "start" ? event["device"]["id"] : event["device"];
    ASSERT_TRUE(device.is_string()) << event;
    events[device.get<std::string>()].push_back(event["event"].get<std::string>());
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
  ASSERT_EQ(failed.size(), 5u) << result.output;
  EXPECT_EQ(std::vector<std::string>(failed.begin(), failed.begin() + 4),
            (std::vector<std::string>{"1:2", "FAILED", "1", "1"}));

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

TEST_F(ManyDevicesRun, ADeviceThatIsNotThereStartsNothing) {
  UseKernelFile();
  ProgramResult result = Run({"--devices", "1:1,1:3", "--json", "run.jsonl"}, TwoSmallGpus());
  EXPECT_EQ(result.status, 4) << result.output;
  EXPECT_NE(result.output.find("there is no device 1:3; the choices are:\n  (1:1) "), std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("Quillotron v"), std::string::npos) << result.output;
  const JsonLinesCheck check = Events();
  ASSERT_EQ(check.events.size(), 1u);
  EXPECT_EQ(check.events[0]["message"], "there is no device 1:3");
}

}  // namespace
}  // namespace quillotron
