#include "cli/devices_json.h"

namespace quillotron {

void AddIdentity(nlohmann::ordered_json& device, const DeviceIdentity& identity) {
  if (!identity.pciBusId.empty()) device["pciBusId"] = identity.pciBusId;
  if (!identity.uuid.empty()) device["uuid"] = identity.uuid;
  if (!identity.boardName.empty()) device["boardName"] = identity.boardName;
}

nlohmann::ordered_json HealthJson(const CardHealth& health) {
  nlohmann::ordered_json json{{"source", health.source == HealthSource::Nvml ? "nvml" : "amdgpu"}};
  auto add = [&json](const char* name, const auto& reading) {
    if (reading) json[name] = *reading;
  };
  add("errorCorrection", health.errorCorrection);
  add("temperatureC", health.temperatureC);
  add("memoryTemperatureC", health.memoryTemperatureC);
  add("memoryClockMHz", health.memoryClockMHz);
  add("correctedErrors", health.correctedErrors);
  add("uncorrectedErrors", health.uncorrectedErrors);
  if (health.remappedRows) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::object();
    auto addRow = [&rows](const char* name, const auto& reading) {
      if (reading) rows[name] = *reading;
    };
    addRow("corrected", health.remappedRows->corrected);
    addRow("uncorrected", health.remappedRows->uncorrected);
    addRow("pending", health.remappedRows->pending);
    addRow("failed", health.remappedRows->failed);
    json["remappedRows"] = rows;
  }
  add("retiredPagesPending", health.retiredPagesPending);
  add("badPages", health.badPages);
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
