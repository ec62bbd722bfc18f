// Two runs in one process, on this machine's OpenCL devices: one after the
// other and at the same time, one thread each. Each must tell exactly the
// log and the events it tells alone, which it can only if nothing of a run
// is shared. The test command runs it on PoCL with two devices
// (POCL_DEVICES="pthread pthread"); elsewhere it needs two devices of one
// platform and is skipped without them.

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "run/run_options.h"
#include "runner/test_run.h"
#include "testing/recording_receiver.h"
#include "testing/recording_run_events.h"

namespace quillotron {
namespace {

// What a run told, but for the times it measured.
struct Told {
  std::vector<std::string> lines;
  std::vector<std::string> events;
  std::vector<std::uint64_t> passBytes;
  int result = 0;

  friend bool operator==(const Told&, const Told&) = default;
};

void PrintTo(const Told& told, std::ostream* out) {
  for (const std::string& line : told.lines) *out << "\n  " << line;
  *out << "\n  result " << told.result;
}

// A run of the quick plan on 64 MiB from a fixed seed.
RunOptions QuickRun() {
  RunOptions options;
  options.plan = PlanChoice::Quick;
  options.seed = 20270102;
  options.memoryLimit = std::uint64_t{64} << 20;
  options.kernelFile = QUILLOTRON_KERNEL_FILE;
  return options;
}

// "Test time:  12 ms" and "Total time:  340 ms" as "Test time" and "Total
// time": what the run measured, which differs from one run to the next.
std::string WithoutTime(const std::string& line) {
  for (const std::string_view timed : {"Test time:  ", "Total time:  "}) {
    if (line.starts_with(timed) && line.ends_with(" ms")) return std::string(timed.substr(0, timed.size() - 3));
  }
  return line;
}

// Records one run's log and events on its own receiver and recorder, to be
// run on any thread.
class RecordedRun {
 public:
  explicit RecordedRun(cl_device_id device) : run_(QuickRun(), device, &receiver_), events_(run_.Context()) {}

  void Run() { result_ = run_.Run(); }

  Told WhatItTold() const {
    Told told;
    for (const ProgressMessage& record : receiver_.Records()) {
      told.lines.push_back(std::to_string(record.level) + " " + std::to_string(record.outcome) + " " +
                           WithoutTime(record.text));
    }
    told.events = events_.sequence;
    for (const PassEnd& pass : events_.passEnds) told.passBytes.push_back(pass.bytes);
    told.result = result_;
    return told;
  }

 private:
  testkit::RecordingReceiver receiver_;
  TestRun run_;
  testkit::RecordingRunEvents events_;
  int result_ = -1;
};

Told Alone(cl_device_id device) {
  RecordedRun run(device);
  run.Run();
  return run.WhatItTold();
}

// The first platform with two devices or more, and two of them.
std::vector<cl_device_id> TwoDevices() {
  cl_uint platformCount = 0;
  if (clGetPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS) return {};
  std::vector<cl_platform_id> platforms(platformCount);
  if (clGetPlatformIDs(platformCount, platforms.data(), nullptr) != CL_SUCCESS) return {};
  for (cl_platform_id platform : platforms) {
    cl_uint count = 0;
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count) != CL_SUCCESS || count < 2) continue;
    std::vector<cl_device_id> devices(count);
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, devices.data(), nullptr) != CL_SUCCESS) continue;
    devices.resize(2);
    return devices;
  }
  return {};
}

class RunsSideBySide : public ::testing::Test {
 protected:
  void SetUp() override {
    devices_ = TwoDevices();
    if (devices_.size() < 2) {
      // The test command's own run of this test has the two devices.
      ASSERT_EQ(std::getenv("QUILLOTRON_TWO_DEVICES"), nullptr) << "no platform with two devices";
      GTEST_SKIP() << "no platform with two devices";
    }
    aloneFirst_ = Alone(devices_[0]);
    aloneSecond_ = Alone(devices_[1]);
    ASSERT_EQ(aloneFirst_.result, 0);
    ASSERT_EQ(aloneSecond_.result, 0);
    // Every pass of the plan ran and was told.
    ASSERT_EQ(aloneFirst_.passBytes.size(), 2u);
  }

  std::vector<cl_device_id> devices_;
  Told aloneFirst_;
  Told aloneSecond_;
};

TEST_F(RunsSideBySide, OneAfterTheOtherEachTellsWhatItTellsAlone) {
  RecordedRun first(devices_[0]);
  RecordedRun second(devices_[1]);
  first.Run();
  second.Run();
  EXPECT_EQ(first.WhatItTold(), aloneFirst_);
  EXPECT_EQ(second.WhatItTold(), aloneSecond_);
}

TEST_F(RunsSideBySide, AtTheSameTimeOnTwoDevicesEachTellsWhatItTellsAlone) {
  RecordedRun first(devices_[0]);
  RecordedRun second(devices_[1]);
  std::thread one([&] { first.Run(); });
  std::thread other([&] { second.Run(); });
  one.join();
  other.join();
  EXPECT_EQ(first.WhatItTold(), aloneFirst_);
  EXPECT_EQ(second.WhatItTold(), aloneSecond_);
}

}  // namespace
}  // namespace quillotron
