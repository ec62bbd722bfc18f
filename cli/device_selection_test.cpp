#include "cli/device_selection.h"

#include <gtest/gtest.h>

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
    bool usage;
  } cases[] = {
      {{{1, 1}, {2, 3}}, {{1, 1}, {2, 3}}, "", false},
      // A card named by its id runs where 'all' runs it.
      {{{0, 0, "0000:65:00.0"}}, {{2, 1}}, "", false},
      {{{0, 0, "12345678-9abc-def0-0123-456789abcdef"}}, {{2, 2}}, "", false},
      {{{0, 0, "0000:c1:00.0"}, {1, 1}}, {{2, 2}, {1, 1}}, "", false},
      {{{0, 0, "0000:66:00.0"}}, {}, "--devices: no suitable device has the id 0000:66:00.0", true},
      {{{2, 1}, {0, 0, "0000:65:00.0"}}, {}, "--devices names device 2:1 twice", true},
      {{{3, 1}}, {}, "there is no device 3:1", false},
  };
  for (const auto& c : cases) {
    const DeviceSelection selection = SelectDevices(Machine(), false, c.listed);
    EXPECT_EQ(selection.devices, c.chosen) << c.problem;
    EXPECT_EQ(selection.problem, c.problem);
    EXPECT_EQ(selection.usage, c.usage) << c.problem;
  }
  EXPECT_NE(SelectDevices(Machine(), false, {{9, 9}}).choices.find("  (2:2) GPU (PCI 0000:c1:00.0)\n"),
            std::string::npos);
}

}  // namespace
}  // namespace quillotron
