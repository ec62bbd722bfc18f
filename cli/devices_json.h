#pragma once

// The devices as JSON, for scripts: `quillotron-cli devices --json`, and
// the card's identity wherever a device is described in JSON.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "device/discovery.h"

namespace quillotron {

// Adds "pciBusId", "uuid" and "boardName" to a device's object, each only
// when the driver told it.
void AddIdentity(nlohmann::ordered_json& device, const DeviceIdentity& identity);

// Every device a run may be given, one object per line in the order
// `run --devices` numbers them: {"id":"1:2","platform":...,"name":...,
// "type":"GPU","globalMemory":...,"pciBusId":...,"uuid":...}.
std::string DevicesJson(const std::vector<PlatformInfo>& suitable);

}  // namespace quillotron
