#pragma once

// The card's health as NVIDIA's NVML tells it, for the card at a PCI
// address.

#include <memory>
#include <string>

#include "device/card_health_reader.h"
#include "device/nvml_api.h"

namespace quillotron {

// The reader of the card at `pciBusId` ("0000:65:00.0"), from `library` as
// the dynamic loader finds it. None when the library is absent or NVML does
// not know the card; when NVML would not start or could not open the card,
// none and one line in `note` that says why.
std::unique_ptr<CardHealthReader> OpenNvmlHealth(const std::string& pciBusId, std::string& note,
                                                 const char* library = nvml::kNvmlLibrary);

}  // namespace quillotron
