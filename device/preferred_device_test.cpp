#include "device/preferred_device.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "testing/fake_opencl_fixture.h"

namespace quillotron {
namespace {

// What a platform's devices are: 'd' a discrete GPU, 'i' an integrated one
// (its memory the host's), 'c' a processor.
struct PreferenceCase {
  const char* name;
  std::vector<std::string> platforms;  // one string of device letters each
  std::vector<int> defaults;           // each platform's default device
  std::optional<int> platformNumber;   // --platform, from 1
  PreferredChoice expected;
};

void PrintTo(const PreferenceCase& c, std::ostream* out) { *out << c.name; }

class PreferredDeviceTest : public fakecl::FakeOpenClTest, public ::testing::WithParamInterface<PreferenceCase> {};

TEST_P(PreferredDeviceTest, TakesADiscreteGpuOverOneOnTheHostsMemory) {
  const PreferenceCase& c = GetParam();
  std::vector<PlatformInfo> platforms;
  for (size_t p = 0; p < c.platforms.size(); ++p) {
    fakecl::PlatformSpec described;
    described.devices.clear();
    for (char kind : c.platforms[p]) {
      fakecl::DeviceSpec device;
      device.type = kind == 'c' ? CL_DEVICE_TYPE_CPU : CL_DEVICE_TYPE_GPU;
      device.hostUnifiedMemory = kind == 'd' ? CL_FALSE : CL_TRUE;
      described.devices.push_back(device);
    }
    if (p == 0) {
      fakecl::machine().platforms[0] = described;
    } else {
      fakecl::machine().platforms.push_back(described);
    }
  }
  for (size_t p = 0; p < c.platforms.size(); ++p) {
    PlatformInfo platform;
    platform.defaultDeviceIndex = c.defaults[p];
    for (size_t d = 0; d < c.platforms[p].size(); ++d) {
      DeviceInfo device;
      device.id = fakecl::DeviceHandle(static_cast<int>(p), static_cast<int>(d));
      device.type = c.platforms[p][d] == 'c' ? CL_DEVICE_TYPE_CPU : CL_DEVICE_TYPE_GPU;
      platform.devices.push_back(device);
    }
    platforms.push_back(platform);
  }
  const PreferredChoice choice = PreferredDevice(platforms, c.platformNumber);
  EXPECT_EQ(choice.platform, c.expected.platform);
  EXPECT_EQ(choice.device, c.expected.device);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, PreferredDeviceTest,
    ::testing::Values(
        PreferenceCase{"DiscreteDefaultStays", {"dd"}, {1}, std::nullopt, {0, 1}},
        PreferenceCase{"IntegratedDefaultGivesWayInItsPlatform", {"id"}, {0}, std::nullopt, {0, 1}},
        // A laptop: Intel's platform with the integrated GPU listed first,
        // NVIDIA's with the discrete one second.
        PreferenceCase{"IntegratedDefaultGivesWayToAnotherPlatform", {"i", "d"}, {0, 0}, std::nullopt, {1, 0}},
        // --platform 1 keeps the choice within that platform.
        PreferenceCase{"ChosenPlatformKeepsItsIntegratedGpu", {"i", "d"}, {0, 0}, 1, {0, 0}},
        PreferenceCase{"OnlyIntegrated", {"ii"}, {0}, std::nullopt, {0, 0}},
        // A processor device (--all-devices) is not a GPU on the host's memory.
        PreferenceCase{"ProcessorDefaultStays", {"c", "d"}, {0, 0}, std::nullopt, {0, 0}},
        PreferenceCase{"NoSuchPlatform", {"d"}, {0}, 3, {2, 0}}),
    [](const ::testing::TestParamInfo<PreferenceCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quillotron
