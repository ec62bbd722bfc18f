#include "cli/device_selection.h"

#include <gtest/gtest.h>

#include "testing/fake_opencl_fixture.h"

namespace quillotron {
namespace {

DeviceInfo Card(std::string vendor, std::string pci, std::string uuid = "") {
  DeviceInfo device;
  device.name = "GPU";
  device.vendor = std::move(vendor);
  device.identity = {std::move(pci), std::move(uuid), ""};
  return device;
}

PlatformInfo Platform(std::string vendor, std::vector<DeviceInfo> devices) {
  PlatformInfo platform;
  platform.vendor = std::move(vendor);
  platform.devices = std::move(devices);
  return platform;
}

// Mesa's drivers first, as the loader may order them, then AMD's own, both
// with the same two cards; a processor's device without identity on each.
std::vector<PlatformInfo> Machine() {
  return {Platform("Mesa", {Card("AMD", "0000:65:00.0"), Card("AMD", "", "12345678-9abc-def0-0123-456789abcdef"),
                            Card("Cpu Vendor", "")}),
          Platform("Advanced Micro Devices, Inc.",
                   {Card("Advanced Micro Devices, Inc.", "0000:65:00.0"),
                    Card("Advanced Micro Devices, Inc.", "0000:c1:00.0", "12345678-9abc-def0-0123-456789abcdef"),
                    Card("Cpu Vendor", "")})};
}

TEST(DeviceSelection, TestsEachCardOnceOnItsMakersPlatform) {
  const DeviceSelection selection = SelectDevices(Machine(), true, {});
  EXPECT_EQ(selection.devices, (std::vector<DeviceChoice>{{1, 3}, {2, 1}, {2, 2}, {2, 3}}))
      << "devices without identity are never merged";
  EXPECT_EQ(selection.skipped,
            "each card is tested once: skipped 1:1 (PCI 0000:65:00.0, tested as 2:1); 1:2 (UUID "
            "12345678-9abc-def0-0123-456789abcdef, tested as 2:2)");
  EXPECT_TRUE(selection.problem.empty());
}

TEST(DeviceSelection, KeepsTheFirstEntryWhenNoPlatformIsTheMakers) {
  const std::vector<PlatformInfo> twice = {Platform("The pocl project", {Card("NVIDIA Corporation", "0000:65:00.0")}),
                                           Platform("The pocl project", {Card("NVIDIA Corporation", "0000:65:00.0")})};
  const DeviceSelection selection = SelectDevices(twice, true, {});
  EXPECT_EQ(selection.devices, (std::vector<DeviceChoice>{{1, 1}}));
  EXPECT_EQ(selection.skipped, "each card is tested once: skipped 2:1 (PCI 0000:65:00.0, tested as 1:1)");
}

TEST(DeviceSelection, ChoosesListedDevicesByNumberOrId) {
  const struct {
    std::vector<DeviceChoice> listed;
    std::vector<DeviceChoice> chosen;
    std::string problem;
  } cases[] = {
      {{{1, 1}, {2, 3}}, {{1, 1}, {2, 3}}, ""},
      // A card named by its id runs where 'all' runs it.
      {{{0, 0, "0000:65:00.0"}}, {{2, 1}}, ""},
      {{{0, 0, "12345678-9abc-def0-0123-456789abcdef"}}, {{2, 2}}, ""},
      {{{0, 0, "0000:c1:00.0"}, {1, 1}}, {{2, 2}, {1, 1}}, ""},
      {{{0, 0, "0000:66:00.0"}}, {}, "--devices: no suitable device has the id 0000:66:00.0"},
      {{{2, 1}, {0, 0, "0000:65:00.0"}}, {}, "--devices names device 2:1 twice"},
      {{{3, 1}}, {}, "there is no device 3:1"},
  };
  for (const auto& c : cases) {
    const DeviceSelection selection = SelectDevices(Machine(), false, c.listed);
    EXPECT_EQ(selection.devices, c.chosen) << c.problem;
    EXPECT_EQ(selection.problem, c.problem);
  }
  EXPECT_NE(SelectDevices(Machine(), false, {{9, 9}}).choices.find("  (2:2) GPU (PCI 0000:c1:00.0)\n"),
            std::string::npos);
}

// 'd' a discrete GPU, 'i' a GPU on the host's memory, 'c' a processor; one
// string of letters per platform, each device named after its place.
std::vector<PlatformInfo> MachineOf(const std::vector<std::string>& platforms) {
  fakecl::machine().platforms.clear();
  std::vector<PlatformInfo> suitable;
  for (size_t p = 0; p < platforms.size(); ++p) {
    fakecl::PlatformSpec described;
    described.devices.clear();
    PlatformInfo platform = Platform("Vendor", {});
    for (size_t d = 0; d < platforms[p].size(); ++d) {
      const char kind = platforms[p][d];
      fakecl::DeviceSpec spec;
      spec.type = kind == 'c' ? CL_DEVICE_TYPE_CPU : CL_DEVICE_TYPE_GPU;
      spec.hostUnifiedMemory = kind == 'i' ? CL_TRUE : CL_FALSE;
      described.devices.push_back(spec);
      DeviceInfo device = Card("Vendor", "");
      device.id = fakecl::DeviceHandle(static_cast<int>(p), static_cast<int>(d));
      device.type = spec.type;
      device.name = std::string(1, kind) + std::to_string(p + 1) + std::to_string(d + 1);
      platform.devices.push_back(device);
    }
    fakecl::machine().platforms.push_back(described);
    suitable.push_back(platform);
  }
  return suitable;
}

class DeviceSelectionOnHostMemory : public fakecl::FakeOpenClTest {};

TEST_F(DeviceSelectionOnHostMemory, AllLeavesOutGpusOnTheHostsMemoryWhenADiscreteOneIsThere) {
  const struct {
    std::vector<std::string> platforms;
    std::vector<DeviceChoice> chosen;
    std::string leftOut;
  } cases[] = {
      {{"id"}, {{1, 2}}, "a discrete GPU is tested, not one whose memory is the host's: skipped 1:1 (i11)"},
      // A discrete GPU of another platform counts; processors stay.
      {{"ic", "d"},
       {{1, 2}, {2, 1}},
       "a discrete GPU is tested, not one whose memory is the host's: skipped 1:1 (i11)"},
      {{"iid"}, {{1, 3}}, "a discrete GPU is tested, not one whose memory is the host's: skipped 1:1 (i11); 1:2 (i12)"},
      // Without a discrete GPU, every device is tested as before.
      {{"ic"}, {{1, 1}, {1, 2}}, ""},
      {{"dcd"}, {{1, 1}, {1, 2}, {1, 3}}, ""},
  };
  for (const auto& c : cases) {
    const std::vector<PlatformInfo> suitable = MachineOf(c.platforms);
    const DeviceSelection selection = SelectDevices(suitable, true, {});
    EXPECT_EQ(selection.devices, c.chosen) << ::testing::PrintToString(c.platforms);
    EXPECT_EQ(selection.leftOut, c.leftOut) << ::testing::PrintToString(c.platforms);
    EXPECT_EQ(selection.skipped, "");
  }
  // A list names what it names.
  const std::vector<PlatformInfo> suitable = MachineOf({"id"});
  EXPECT_EQ(SelectDevices(suitable, false, {{1, 1}, {1, 2}}).devices, (std::vector<DeviceChoice>{{1, 1}, {1, 2}}));
  EXPECT_EQ(SelectDevices(suitable, false, {{1, 1}}).leftOut, "");
}

}  // namespace
}  // namespace quillotron
