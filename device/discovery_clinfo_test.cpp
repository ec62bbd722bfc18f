// Discovery on this machine's real OpenCL implementation must find exactly
// what clinfo reports for the same platforms and devices.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "device/discovery.h"

namespace quillotron {
namespace {

// clinfo --raw first lists each platform's properties as "  CL_NAME  value"
// lines, each platform opening with its name; then, platform by platform,
// a "[SUFFIX/*]" section with the platform's name and its device count,
// followed by each device's "[SUFFIX/n]  CL_NAME  value" lines. Both come in
// the loader's order. Several platforms may share a suffix (rusticl and
// Clover are both MESA), so devices are kept by the platform's place.
struct ClinfoReport {
  std::vector<std::map<std::string, std::string>> platforms;
  struct DeviceSection {
    std::string deviceCount;
    std::map<std::string, std::map<std::string, std::string>> devices;  // by "n"
  };
  std::vector<DeviceSection> sections;

  const std::string& Platform(size_t p, const std::string& key) { return platforms.at(p)[key]; }
  const std::string& Device(size_t p, size_t d, const std::string& key) {
    return sections.at(p).devices[std::to_string(d)][key];
  }
};

// Splits "KEY   value with  spaces" after any leading blanks.
std::pair<std::string, std::string> KeyAndValue(const std::string& text) {
  size_t keyStart = text.find_first_not_of(' ');
  if (keyStart == std::string::npos) return {};
  size_t keyEnd = text.find(' ', keyStart);
  std::string key = text.substr(keyStart, keyEnd - keyStart);
  size_t valueStart = keyEnd == std::string::npos ? std::string::npos : text.find_first_not_of(' ', keyEnd);
  return {key, valueStart == std::string::npos ? "" : text.substr(valueStart)};
}

ClinfoReport RunClinfo() {
  ClinfoReport report;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen("clinfo --raw 2>/dev/null", "r"), pclose);
  if (!pipe) return report;
  std::string output;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0;) output.append(chunk, n);

  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("  CL_PLATFORM_")) {
      auto [key, value] = KeyAndValue(line);
      if (key == "CL_PLATFORM_NAME") report.platforms.emplace_back();
      if (!report.platforms.empty()) report.platforms.back()[key] = value;
      continue;
    }
    if (!line.starts_with('[')) continue;
    size_t close = line.find(']');
    if (close == std::string::npos) continue;
    std::string prefix = line.substr(1, close - 1);
    auto [key, value] = KeyAndValue(line.substr(close + 1));
    size_t slash = prefix.rfind('/');
    if (slash == std::string::npos) continue;
    std::string place = prefix.substr(slash + 1);
    // The loader's own section ([OCLICD/*]) names no platform.
    if (place == "*") {
      if (key == "CL_PLATFORM_NAME") report.sections.emplace_back();
      if (key == "#DEVICES" && !report.sections.empty()) report.sections.back().deviceCount = value;
      continue;
    }
    if (!report.sections.empty()) report.sections.back().devices[place][key] = value;
  }
  return report;
}

std::string TypeText(std::uint64_t type) {
  const std::pair<std::uint64_t, const char*> names[] = {
      {CL_DEVICE_TYPE_DEFAULT, "CL_DEVICE_TYPE_DEFAULT"},
      {CL_DEVICE_TYPE_CPU, "CL_DEVICE_TYPE_CPU"},
      {CL_DEVICE_TYPE_GPU, "CL_DEVICE_TYPE_GPU"},
      {CL_DEVICE_TYPE_ACCELERATOR, "CL_DEVICE_TYPE_ACCELERATOR"},
  };
  std::string text;
  for (auto [bit, name] : names) {
    if ((type & bit) == 0) continue;
    if (!text.empty()) text += " | ";
    text += name;
  }
  return text;
}

std::string Joined(const std::vector<std::uint32_t>& values) {
  std::string text;
  for (std::uint32_t value : values) {
    if (!text.empty()) text += ' ';
    text += std::to_string(value);
  }
  return text;
}

std::string Bool(bool value) { return value ? "CL_TRUE" : "CL_FALSE"; }

TEST(DiscoveryOnThisMachine, MatchesWhatClinfoReports) {
  std::vector<PlatformInfo> platforms = DiscoverPlatforms(false).platforms;
  if (platforms.empty()) GTEST_SKIP() << "no OpenCL platform on this machine";
  ClinfoReport clinfo = RunClinfo();
  ASSERT_EQ(clinfo.platforms.size(), platforms.size()) << "clinfo --raw gave no matching platform list";
  ASSERT_EQ(clinfo.sections.size(), platforms.size());

  for (size_t p = 0; p < platforms.size(); ++p) {
    const PlatformInfo& platform = platforms[p];
    SCOPED_TRACE(platform.name);
    // A platform may rightly have no device: rusticl until RUSTICL_ENABLE
    // names a driver, Clover without an AMD GPU.
    if (platform.devices.empty()) {
      EXPECT_EQ(platform.errorText, "Cant find any OpenCL devices.");
    } else {
      EXPECT_FALSE(platform.hasError) << platform.errorText;
    }
    EXPECT_EQ(platform.name, clinfo.Platform(p, "CL_PLATFORM_NAME"));
    EXPECT_EQ(platform.vendor, clinfo.Platform(p, "CL_PLATFORM_VENDOR"));
    EXPECT_EQ(platform.version, clinfo.Platform(p, "CL_PLATFORM_VERSION"));
    EXPECT_EQ(platform.profile, clinfo.Platform(p, "CL_PLATFORM_PROFILE"));
    ASSERT_EQ(std::to_string(platform.devices.size()), clinfo.sections[p].deviceCount);

    for (size_t d = 0; d < platform.devices.size(); ++d) {
      const DeviceInfo& device = platform.devices[d];
      SCOPED_TRACE(device.name);
      auto expect = [&](const std::string& key) { return clinfo.Device(p, d, key); };
      EXPECT_FALSE(device.hasError) << device.errorText;
      EXPECT_EQ(device.name, expect("CL_DEVICE_NAME"));
      EXPECT_EQ(device.vendor, expect("CL_DEVICE_VENDOR"));
      EXPECT_EQ(device.version, expect("CL_DEVICE_VERSION"));
      EXPECT_EQ(device.driverVersion, expect("CL_DRIVER_VERSION"));
      EXPECT_EQ(device.profile, expect("CL_DEVICE_PROFILE"));
      EXPECT_EQ(TypeText(device.type), expect("CL_DEVICE_TYPE"));
      EXPECT_EQ(std::to_string(device.maxThreadN), expect("CL_DEVICE_MAX_WORK_GROUP_SIZE"));
      EXPECT_EQ(std::to_string(device.threadDim.size()), expect("CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS"));
      EXPECT_EQ(Joined(device.threadDim), expect("CL_DEVICE_MAX_WORK_ITEM_SIZES"));
      EXPECT_EQ(std::to_string(device.memBits), expect("CL_DEVICE_ADDRESS_BITS"));
      EXPECT_EQ(std::to_string(device.globalMemSize), expect("CL_DEVICE_GLOBAL_MEM_SIZE"));
      EXPECT_EQ(std::to_string(device.maxAllocSize), expect("CL_DEVICE_MAX_MEM_ALLOC_SIZE"));
      EXPECT_EQ(std::to_string(device.allocAlignment * 8), expect("CL_DEVICE_MEM_BASE_ADDR_ALIGN"));
      EXPECT_EQ(Bool(device.available), expect("CL_DEVICE_AVAILABLE"));
      EXPECT_EQ(Bool(device.eccSupport), expect("CL_DEVICE_ERROR_CORRECTION_SUPPORT"));
      // clinfo leaves the line size out for a device without a global
      // memory cache (rusticl's llvmpipe), which reports 0.
      const bool noCache = expect("CL_DEVICE_GLOBAL_MEM_CACHE_TYPE") == "CL_NONE";
      const std::string& cacheLine = expect("CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE");
      EXPECT_EQ(std::to_string(device.cacheLineBytes), cacheLine.empty() && noCache ? std::string("0") : cacheLine);
      EXPECT_EQ(std::to_string(device.deviceClockMHz), expect("CL_DEVICE_MAX_CLOCK_FREQUENCY"));
      EXPECT_EQ(std::to_string(device.computeUnits), expect("CL_DEVICE_MAX_COMPUTE_UNITS"));
    }
  }
}

}  // namespace
}  // namespace quillotron
