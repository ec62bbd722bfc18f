#include "testing/fault_injection/device_identity_model.h"

#include <CL/cl_ext.h>
#include <gtest/gtest.h>

#include <string>

#include "device/device_identity.h"

namespace quillotron::shim {
namespace {

std::string Text(const std::optional<std::vector<unsigned char>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end() - 1) : "(none)";
}

// What the program reads of a modelled device is what the model was given.
TEST(DeviceIdentityModel, AnswersAsEachDriverStyleDoes) {
  const auto models = ReadIdentityModels(
      "1:1,style=nv,pci=0000:3b:03.3,uuid=12345678-9abc-def0-0123-456789abcdef;"
      "1:2,style=amd,pci=0000:c1:00.1,board=Radeon Pro W6800;2:1,style=khr,pci=0001:65:00.0");
  ASSERT_TRUE(models);
  ASSERT_EQ(models->size(), 3u);
  const IdentityModel& nv = *FindIdentityModel(*models, 1, 1);
  EXPECT_EQ(Text(ModelledAnswer(nv, CL_DEVICE_EXTENSIONS, "cl_khr_fp64")),
            "cl_khr_fp64 cl_nv_device_attribute_query cl_khr_device_uuid");
  const auto bus = ModelledAnswer(nv, 0x4008, "");
  const auto slot = ModelledAnswer(nv, 0x4009, "");
  ASSERT_TRUE(bus && slot && bus->size() == 4 && slot->size() == 4);
  EXPECT_EQ(PciBusIdFromNv((*bus)[0], (*slot)[0], 0), "0000:3b:03.3");
  EXPECT_FALSE(ModelledAnswer(nv, CL_DEVICE_PCI_BUS_INFO_KHR, "")) << "not an extension of its style";
  const auto uuid = ModelledAnswer(nv, CL_DEVICE_UUID_KHR, "");
  ASSERT_TRUE(uuid && uuid->size() == 16);
  std::array<unsigned char, 16> uuidBytes{};
  std::copy(uuid->begin(), uuid->end(), uuidBytes.begin());
  EXPECT_EQ(UuidText(uuidBytes), "12345678-9abc-def0-0123-456789abcdef");

  const IdentityModel& amd = *FindIdentityModel(*models, 1, 2);
  EXPECT_EQ(PciBusIdFromAmdTopology(*ModelledAnswer(amd, CL_DEVICE_TOPOLOGY_AMD, "")), "0000:c1:00.1");
  EXPECT_EQ(Text(ModelledAnswer(amd, CL_DEVICE_BOARD_NAME_AMD, "")), "Radeon Pro W6800");
  EXPECT_FALSE(ModelledAnswer(amd, CL_DEVICE_UUID_KHR, "")) << "no uuid given";

  const IdentityModel& khr = *FindIdentityModel(*models, 2, 1);
  EXPECT_EQ(PciBusIdFromKhr(*ModelledAnswer(khr, CL_DEVICE_PCI_BUS_INFO_KHR, "")), "0001:65:00.0");
  EXPECT_EQ(FindIdentityModel(*models, 2, 2), nullptr);
}

TEST(DeviceIdentityModel, RefusesEntriesItCannotRead) {
  for (const char* text : {"", "1:1", "1:1,style=intel", "0:1,style=khr", "1:1,style=khr,pci=0000:65:20.0",
                           "1:1,style=khr,uuid=1234", "1:1,style=khr,colour=red"})
    EXPECT_FALSE(ReadIdentityModels(text)) << text;
}

}  // namespace
}  // namespace quillotron::shim
