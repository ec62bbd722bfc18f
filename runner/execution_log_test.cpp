#include "runner/execution_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace quillotron {
namespace {

TEST(ExecutionLog, RunHeaderIsTenLines) {
  setenv("TZ", "UTC", 1);
  tzset();
  PlatformInfo platform;
  platform.name = "AMD Accelerated Parallel Processing";
  platform.version = "OpenCL 2.0 AMD-APP";
  DeviceInfo device;
  device.name = "Radeon";
  device.version = "OpenCL 1.2";
  device.driverVersion = "3.14 ";
  EXPECT_EQ(RunHeader(platform, device, 0, 2, 1797328800),
            "====================================================\n"
            "Quillotron v1.2\n"
            "Platform name   :AMD Accelerated Parallel Processing\n"
            "Platform version:OpenCL 2.0 AMD-APP\n"
            "Device name     :Radeon\n"
            "Device version  :OpenCL 1.2\n"
            "Driver version  :3.14 \n"
            "Platform selected #: 1\n"
            "Device selected #: 3\n"
            "Time: 2026-12-15 10:00:00 +0000\n");
}

// A driver's escape sequence or line break would recolour the terminal or
// forge a line of the log; the header's own line breaks stay.
TEST(ExecutionLog, RunHeaderEscapesTheDriversControlCharacters) {
  PlatformInfo platform;
  platform.name = "Evil\x1b[2J";
  platform.version = "OpenCL 3.0\r";
  DeviceInfo device;
  device.name = "GPU\nAll tests OK.";
  device.version = "OpenCL\a 1.2";
  device.driverVersion = std::string("1\0", 2) + "\x7f";
  const std::string header = RunHeader(platform, device, 0, 0, 0);
  EXPECT_NE(header.find("Platform name   :Evil\\x1b[2J\n"
                        "Platform version:OpenCL 3.0\\x0d\n"
                        "Device name     :GPU\\x0aAll tests OK.\n"
                        "Device version  :OpenCL\\x07 1.2\n"
                        "Driver version  :1\\x00\\x7f\n"),
            std::string::npos)
      << header;
  EXPECT_EQ(std::count(header.begin(), header.end(), '\n'), 10);
}

TEST(ExecutionLog, RecordsAreIndentedByLevelAndOnlyLoggedAboveLevelZero) {
  struct Case {
    ProgressMessage record;
    const char* line;
  };
  const Case cases[] = {
      {{true, true, 1, OutcomeNone, "Initializing"}, "Initializing\n"},
      {{true, false, 3, OutcomeNone, "Error 5040: x"}, "\t\tError 5040: x\n"},
      {{false, true, 2, OutcomeNone, "screen only"}, ""},
      {{true, true, 0, OutcomeNone, "level 0"}, ""},
      {{true, true, -1, OutcomeNone, "negative"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LogLine(c.record), c.line) << c.record.text;
}

TEST(ExecutionLog, ClosingTextFollowsTheOutcome) {
  EXPECT_EQ(ClosingText(OutcomeNone), "");
  EXPECT_EQ(ClosingText(OutcomeOk), "");
  EXPECT_EQ(ClosingText(OutcomeFailed), "Outcome: FAILED!\n");
  EXPECT_EQ(ClosingText(OutcomeError), "Testing incomplete!\n");
  EXPECT_EQ(ClosingText(OutcomeStopped), "");
}

}  // namespace
}  // namespace quillotron
