#include "cli/devices_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillotron {
namespace {

PlatformInfo Platform() {
  PlatformInfo platform;
  platform.name = "Cards";
  DeviceInfo card;
  card.name = "GPU";
  card.type = CL_DEVICE_TYPE_GPU;
  card.globalMemSize = 1024;
  card.identity.pciBusId = "0000:65:00.0";
  DeviceInfo unknown = card;
  unknown.identity.pciBusId = "0000:b3:00.0";
  DeviceInfo plain = card;
  plain.identity.pciBusId.clear();
  platform.devices = {card, unknown, plain};
  return platform;
}

TEST(DevicesJson, EachCardASourceKnowsTellsItsHealthAndOnlyWhatItKnows) {
  std::vector<std::string> asked;
  const std::string lines = DevicesJson({Platform()}, [&asked](const std::string& pciBusId) -> std::optional<CardHealth> {
    asked.push_back(pciBusId);
    if (pciBusId != "0000:65:00.0") return std::nullopt;
    CardHealth health;
    health.errorCorrection = true;
    health.temperatureC = 41;
    health.correctedErrors = 3;
    health.uncorrectedErrors = 0;
    health.remappedRows = RemappedRows{2, 0, false, std::nullopt};
    return health;
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"0000:65:00.0", "0000:b3:00.0"}));
  EXPECT_EQ(lines,
            "{\"id\":\"1:1\",\"platform\":\"Cards\",\"name\":\"GPU\",\"type\":\"GPU\",\"globalMemory\":1024,"
            "\"pciBusId\":\"0000:65:00.0\",\"health\":{\"source\":\"nvml\",\"errorCorrection\":true,"
            "\"temperatureC\":41.0,\"correctedErrors\":3,\"uncorrectedErrors\":0,\"remappedRows\":{\"corrected\":2,"
            "\"uncorrected\":0,\"pending\":false}}}\n"
            "{\"id\":\"1:2\",\"platform\":\"Cards\",\"name\":\"GPU\",\"type\":\"GPU\",\"globalMemory\":1024,"
            "\"pciBusId\":\"0000:b3:00.0\"}\n"
            "{\"id\":\"1:3\",\"platform\":\"Cards\",\"name\":\"GPU\",\"type\":\"GPU\",\"globalMemory\":1024}\n");
  EXPECT_EQ(DevicesJson({Platform()}), DevicesJson({Platform()}, [](const std::string&) {
              return std::optional<CardHealth>();
            }));
}

TEST(DevicesJson, AmdgpuHealthNamesItsSourceAndBadPages) {
  CardHealth health;
  health.source = HealthSource::Amdgpu;
  health.memoryTemperatureC = 70.5;
  health.memoryClockMHz = 1000;
  health.badPages = 2;
  health.retiredPagesPending = true;
  EXPECT_EQ(HealthJson(health).dump(), "{\"source\":\"amdgpu\",\"memoryTemperatureC\":70.5,\"memoryClockMHz\":1000,"
                                       "\"retiredPagesPending\":true,\"badPages\":2}");
}

}  // namespace
}  // namespace quillotron
