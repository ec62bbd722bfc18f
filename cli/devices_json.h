#pragma once

// The devices as JSON, for scripts: `quillotron-cli devices --json`, and
// the card's identity wherever a device is described in JSON.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "device/discovery.h"
#include "run/card_health.h"

namespace quillotron {

// Adds "pciBusId", "uuid" and "boardName" to a device's object, each only
// when the driver told it.
void AddIdentity(nlohmann::ordered_json& device, const DeviceIdentity& identity);

// The card's health as JSON, under the names of the `health` event: "source"
// ("nvml", "amdgpu") and each reading the source knows, none of the others.
nlohmann::ordered_json HealthJson(const CardHealth& health);

// What the card at a PCI address says of its memory now, read once and
// fully; none when no source knows it.
using CardHealthLookup = std::function<std::optional<CardHealth>(const std::string& pciBusId)>;

// Every device a run may be given, one object per line in the order
// `run --devices` numbers them: {"id":"1:2","platform":...,"name":...,
// "type":"GPU","globalMemory":...,"pciBusId":...,"uuid":...,"health":{...}};
// "health" only for a card that `health` knows by its PCI address.
std::string DevicesJson(const std::vector<PlatformInfo>& suitable, const CardHealthLookup& health = {});

}  // namespace quillotron
