#include "cli/devices_json.h"

#include "cli/health_json.h"

namespace quillotron {

void AddIdentity(nlohmann::ordered_json& device, const DeviceIdentity& identity) {
  if (!identity.pciBusId.empty()) device["pciBusId"] = identity.pciBusId;
  if (!identity.uuid.empty()) device["uuid"] = identity.uuid;
  if (!identity.boardName.empty()) device["boardName"] = identity.boardName;
}

nlohmann::ordered_json HealthJson(const CardHealth& health) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  AddCardHealth(json, health);
  return json;
}

std::string DevicesJson(const std::vector<PlatformInfo>& suitable, const CardHealthLookup& health) {
  std::string lines;
  for (size_t p = 0; p < suitable.size(); ++p) {
    for (size_t d = 0; d < suitable[p].devices.size(); ++d) {
      const DeviceInfo& device = suitable[p].devices[d];
      nlohmann::ordered_json line{{"id", std::to_string(p + 1) + ":" + std::to_string(d + 1)},
                                  {"platform", suitable[p].name},
                                  {"name", device.name},
                                  {"type", DeviceTypeName(device.type & ~CL_DEVICE_TYPE_DEFAULT)},
                                  {"globalMemory", device.globalMemSize}};
      AddIdentity(line, device.identity);
      if (health && !device.identity.pciBusId.empty()) {
        if (const std::optional<CardHealth> reading = health(device.identity.pciBusId))
          line["health"] = HealthJson(*reading);
      }
      lines += line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    }
  }
  return lines;
}

}  // namespace quillotron
