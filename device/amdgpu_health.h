#pragma once

// The card's health as amdgpu's files under sysfs tell it, for the card at
// a PCI address.

#include <filesystem>
#include <memory>
#include <string>

#include "device/card_health_reader.h"

namespace quillotron {

// The reader of the card at `pciBusId` ("0000:65:00.0", lower case), under
// `sysfs` (/sys, or where a container mounts the host's). None unless
// `<sysfs>/bus/pci/devices/<pciBusId>` is a folder whose `driver` link names
// amdgpu: the files below have other meanings, or none, under other drivers.
std::unique_ptr<CardHealthReader> OpenAmdgpuHealth(const std::filesystem::path& sysfs, const std::string& pciBusId);

}  // namespace quillotron
