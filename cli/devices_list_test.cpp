#include "cli/devices_list.h"

#include <gtest/gtest.h>

namespace quillotron {
namespace {

// Numbered as `run --devices` numbers them, across platforms; what the
// driver does not tell is left out, and a name cannot break the line.
TEST(DevicesList, EachDeviceIsOneLineWithTheIdARunTakes) {
  DeviceInfo card;
  card.name = "NVIDIA A100 80GB PCIe";
  card.globalMemSize = 80ull << 30;
  card.identity.pciBusId = "0000:65:00.0";
  card.identity.uuid = "12345678-9abc-def0-0123-456789abcdef";
  DeviceInfo processor;
  processor.name = "pthread\ncpu";
  processor.globalMemSize = 1536ull << 20;
  PlatformInfo first;
  first.devices = {card};
  PlatformInfo second;
  second.devices = {card, processor};
  second.devices[0].identity.uuid.clear();
  EXPECT_EQ(DevicesList({first, second}),
            "1:1: NVIDIA A100 80GB PCIe (80 GiB, PCI 0000:65:00.0, UUID 12345678-9abc-def0-0123-456789abcdef)\n"
            "2:1: NVIDIA A100 80GB PCIe (80 GiB, PCI 0000:65:00.0)\n"
            "2:2: pthread\\x0acpu (1.5 GiB)\n");
  EXPECT_EQ(DevicesList({}), "");
}

}  // namespace
}  // namespace quillotron
