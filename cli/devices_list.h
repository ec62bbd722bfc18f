#pragma once

// The devices a run may be given, one line each, for a person choosing one
// (`quillotron-cli devices --list`): the id `run --devices` takes, the
// device's name, its memory, and the card's PCI address and UUID where the
// driver tells them.

#include <string>
#include <vector>

#include "device/discovery.h"

namespace quillotron {

// "1:2: NVIDIA A100 80GB PCIe (80 GiB, PCI 0000:65:00.0, UUID 1234…)\n" for
// each device, in the order `run --devices` numbers them.
std::string DevicesList(const std::vector<PlatformInfo>& suitable);

}  // namespace quillotron
