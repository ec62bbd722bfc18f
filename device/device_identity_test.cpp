/*
 * Checks the conversions and comparisons behind a device's identity on values built by hand, so no
 * test needs an OpenCL device or a driver. Raw driver layouts and typed ids must both come out as
 * the same lower-case text, because HasId and SameCard are then tried on ids in that form. The
 * tests share no state and can run in any order.
 */
#include "device/device_identity.h"

#include <CL/cl_ext.h>
#include <gtest/gtest.h>

#include <cstring>

namespace quillotron {
namespace {

// Copies the object's bytes as they lie in memory, padding included, the form in which a driver
// query hands back a struct. T must be trivially copyable for memcpy to be valid.
template <typename T>
std::vector<unsigned char> BytesOf(const T& value) {
  std::vector<unsigned char> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

TEST(DeviceIdentity, ReadsThePciAddressFromEachDriversLayout) {
  EXPECT_EQ(PciBusIdFromKhr(BytesOf(cl_device_pci_bus_info_khr{1, 0x65, 0, 0})), "0001:65:00.0");
  EXPECT_EQ(PciBusIdFromKhr({1, 2, 3}), "") << "a value of the wrong size";
  // NVIDIA packs device and function into the slot: 0x1b is device 3, function 3.
  EXPECT_EQ(PciBusIdFromNv(0x3b, 0x1b, 0), "0000:3b:03.3");
  cl_device_topology_amd topology{};
  topology.pcie.type = CL_DEVICE_TOPOLOGY_TYPE_PCIE_AMD;
  topology.pcie.bus = static_cast<cl_char>(0xc1);  // above 127: negative as a char
  topology.pcie.device = 0;
  topology.pcie.function = 1;
  EXPECT_EQ(PciBusIdFromAmdTopology(BytesOf(topology)), "0000:c1:00.1");
  // raw and pcie are members of one union and both begin with type, so this changes only the type:
  // bus, device and function still hold c1:00.1, and the empty result below comes from the type
  // alone.
  topology.raw.type = 2;
  EXPECT_EQ(PciBusIdFromAmdTopology(BytesOf(topology)), "") << "not a PCIe topology";
}

TEST(DeviceIdentity, PrintsTheUuidInItsUsualFormAndAllZerosAsUnknown) {
  EXPECT_EQ(UuidText({0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}),
            "12345678-9abc-def0-0123-456789abcdef");
  EXPECT_EQ(UuidText({}), "");
}

TEST(DeviceIdentity, FindsAnExtensionOnlyAsAWholeName) {
  // The list ends in a space, so the last name must be found with a separator behind it too.
  EXPECT_TRUE(ListsExtension("cl_khr_fp64 cl_khr_pci_bus_info ", "cl_khr_pci_bus_info"));
  EXPECT_FALSE(ListsExtension("cl_khr_pci_bus_info_extra", "cl_khr_pci_bus_info"));
  EXPECT_FALSE(ListsExtension("", "cl_khr_device_uuid"));
}

TEST(DeviceIdentity, TakesIdsAsPeopleTypeThem) {
  const struct {
    const char* text;
    std::optional<std::string> id;
  } cases[] = {
      {"0000:65:00.0", "0000:65:00.0"},
      {"65:00.0", "0000:65:00.0"},
      {"0000:C1:1F.7", "0000:c1:1f.7"},
      {"GPU-12345678-9ABC-def0-0123-456789abcdef", "12345678-9abc-def0-0123-456789abcdef"},
      {"12345678-9abc-def0-0123-456789abcdef", "12345678-9abc-def0-0123-456789abcdef"},
      {"0000:65:20.0", std::nullopt},  // no device 32 on a bus
      {"0000:65:00.8", std::nullopt},  // no function 8
      {"1:2", std::nullopt},
      {"12345678-9abc-def0-0123-456789abcdeg", std::nullopt},
      {"", std::nullopt},
  };
  // Streams the typed text so that a failure tells which row broke.
  for (const auto& c : cases) EXPECT_EQ(NormalDeviceId(c.text), c.id) << c.text;
}

TEST(DeviceIdentity, TakesTwoEntriesForOneCardOnlyWhenTheyTellTheSameId) {
  const DeviceIdentity none;
  const DeviceIdentity pci{"0000:65:00.0", "", ""};
  const DeviceIdentity pciAndUuid{"0000:65:00.0", "12345678-9abc-def0-0123-456789abcdef", ""};
  const DeviceIdentity otherPciSameUuid{"0000:66:00.0", "12345678-9abc-def0-0123-456789abcdef", ""};
  const DeviceIdentity uuid{"", "12345678-9abc-def0-0123-456789abcdef", ""};
  EXPECT_FALSE(SameCard(none, none)) << "devices without an identity are never merged";
  EXPECT_TRUE(SameCard(pci, pciAndUuid));
  EXPECT_FALSE(SameCard(pciAndUuid, otherPciSameUuid)) << "the address decides when both tell one";
  // One side has no address, so the equal UUIDs decide.
  EXPECT_TRUE(SameCard(uuid, pciAndUuid));
  // One tells only an address and the other only a UUID: with nothing in common to compare, they
  // stay two cards.
  EXPECT_FALSE(SameCard(pci, uuid));
  EXPECT_TRUE(HasId(pciAndUuid, "0000:65:00.0"));
  EXPECT_TRUE(HasId(pciAndUuid, "12345678-9abc-def0-0123-456789abcdef"));
  // An empty id must not match the empty fields of a device without an identity.
  EXPECT_FALSE(HasId(none, ""));
}

}  // namespace
}  // namespace quillotron
