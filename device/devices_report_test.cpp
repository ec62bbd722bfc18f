#include "device/devices_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace quillotron {
namespace {

// 2026-12-15 10:00:00 UTC
constexpr std::time_t kNoon = 1797328800;

class DevicesReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }

  static DeviceInfo Gpu() {
    DeviceInfo gpu;
    gpu.name = "Radeon RX";
    gpu.vendor = "AMD";
    gpu.version = "OpenCL 1.2 AMD-APP";
    gpu.driverVersion = "3.14 ";
    gpu.type = 4;
    gpu.maxThreadN = 256;
    gpu.threadDim = {1024, 1024, 64};
    gpu.memBits = 64;
    gpu.globalMemSize = 4294967296;
    gpu.maxAllocSize = 1073741823;
    gpu.allocAlignment = 128;
    gpu.profile = "FULL_PROFILE";
    gpu.available = true;
    gpu.eccSupport = false;
    gpu.cacheLineBytes = 64;
    gpu.deviceClockMHz = 1100;
    gpu.computeUnits = 36;
    return gpu;
  }
};

TEST_F(DevicesReportTest, NoPlatformGivesSixLines) {
  EXPECT_EQ(BuildDevicesReport({}, {}, kNoon),
            "Quillotron v1.2\n"
            "time: 2026-12-15 10:00:00 +0000\n"
            "OpenCL platform count: 0\n"
            "=============================\n"
            "=============================\n"
            "Suitable platforms count: 0\n");
}

TEST_F(DevicesReportTest, ListsEveryPlatformAndDeviceThenTheSuitableOnes) {
  PlatformInfo amd;
  amd.name = "AMD Accelerated Parallel Processing";
  amd.vendor = "Advanced Micro Devices, Inc.";
  amd.version = "OpenCL 2.0 AMD-APP (1800.8)";
  amd.profile = "FULL_PROFILE";
  DeviceInfo cpu = Gpu();
  cpu.name = "AMD Ryzen";
  cpu.type = 2;
  cpu.threadDim = {};
  cpu.hasError = true;
  cpu.errorText = "Could not get device info item value. ";
  cpu.eccSupport = true;
  cpu.available = false;
  amd.devices = {Gpu(), cpu};
  amd.defaultDeviceIndex = 1;

  PlatformInfo empty;
  empty.name = "Empty";
  empty.hasError = true;
  empty.errorText = "Cant find any OpenCL devices.";
  empty.vendor = "Nobody";
  empty.version = "OpenCL 1.1";
  empty.profile = "EMBEDDED_PROFILE";

  PlatformInfo suitableAmd = amd;
  suitableAmd.devices = {Gpu()};
  suitableAmd.defaultDeviceIndex = 0;

  EXPECT_EQ(BuildDevicesReport({amd, empty}, {suitableAmd}, kNoon),
            "Quillotron v1.2\n"
            "time: 2026-12-15 10:00:00 +0000\n"
            "OpenCL platform count: 2\n"
            "=============================\n"
            "AMD Accelerated Parallel Processing\n"
            "\tAdvanced Micro Devices, Inc.\n"
            "\tOpenCL 2.0 AMD-APP (1800.8)\n"
            "\tFULL_PROFILE\n"
            "\t ===Devices===\n"
            "\tRadeon RX\n"
            "\t\tAMD\n"
            "\t\tOpenCL 1.2 AMD-APP\n"
            "\t\t3.14 \n"
            "\t\tFULL_PROFILE\n"
            "\t\tdevice type      : GPU\n"
            "\t\tmaxThreadN       : 256\n"
            "\t\tthreadDimN       : 3\n"
            "\t\tthreadDim        : (1024,1024,64)\n"
            "\t\tmemBits          : 64\n"
            "\t\tglobalMemSize MiB: 4096\n"
            "\t\tmaxAllocSize  MiB: 1023\n"
            "\t\tmallocAllignment : 128\n"
            "\t\tcacheLineBytes   : 64\n"
            "\t\tavailable        : YES\n"
            "\t\tecc support      : NO\n"
            "\t\tdeviceClockMHz   : 1100\n"
            "\t\tcomputeUnits     : 36\n"
            "\tAMD Ryzen\n"
            "\t\tdefault device\n"
            "\t\tError: Could not get device info item value. \n"
            "\t\tAMD\n"
            "\t\tOpenCL 1.2 AMD-APP\n"
            "\t\t3.14 \n"
            "\t\tFULL_PROFILE\n"
            "\t\tdevice type      : CPU\n"
            "\t\tmaxThreadN       : 256\n"
            "\t\tthreadDimN       : 0\n"
            "\t\tthreadDim        : ()\n"
            "\t\tmemBits          : 64\n"
            "\t\tglobalMemSize MiB: 4096\n"
            "\t\tmaxAllocSize  MiB: 1023\n"
            "\t\tmallocAllignment : 128\n"
            "\t\tcacheLineBytes   : 64\n"
            "\t\tavailable        : NO\n"
            "\t\tecc support      : YES\n"
            "\t\tdeviceClockMHz   : 1100\n"
            "\t\tcomputeUnits     : 36\n"
            "Empty\n"
            "\tError: Cant find any OpenCL devices.\n"
            "\tNobody\n"
            "\tOpenCL 1.1\n"
            "\tEMBEDDED_PROFILE\n"
            "\t ===Devices===\n"
            "=============================\n"
            "Suitable platforms count: 1\n"
            "AMD Accelerated Parallel Processing (OpenCL 2.0 AMD-APP (1800.8))\n"
            "\tRadeon RX\n");
}

TEST_F(DevicesReportTest, NumbersAreWrittenInFull) {
  PlatformInfo platform;
  platform.name = "P";
  DeviceInfo device = Gpu();
  device.globalMemSize = 0xFFFFFFFFFFFFFFFF;
  device.maxAllocSize = 1048575;
  device.allocAlignment = -4;
  device.maxThreadN = 0xFFFFFFFF;
  device.threadDim = {0xFFFFFFFF};
  platform.devices = {device};
  platform.defaultDeviceIndex = -1;
  std::string report = BuildDevicesReport({platform}, {}, kNoon);
  for (const char* line : {"\t\tglobalMemSize MiB: 17592186044415\n", "\t\tmaxAllocSize  MiB: 0\n",
                           "\t\tmallocAllignment : -4\n", "\t\tmaxThreadN       : 4294967295\n",
                           "\t\tthreadDim        : (4294967295)\n"}) {
    EXPECT_NE(report.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(report.find("default device"), std::string::npos);
}

TEST_F(DevicesReportTest, TimeCarriesTheLocalOffset) {
  setenv("TZ", "XST-5:30", 1);
  tzset();
  std::string report = BuildDevicesReport({}, {}, kNoon);
  EXPECT_NE(report.find("time: 2026-12-15 15:30:00 +0530\n"), std::string::npos) << report;
}

}  // namespace
}  // namespace quillotron
