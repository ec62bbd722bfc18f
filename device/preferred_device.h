#pragma once

// The device that `run` takes when not told which. On a laptop the first
// suitable GPU can be the integrated one, whose memory is the host's: a run
// there tests the DIMMs, not a graphics card. Where a discrete GPU is among
// the suitable devices, the run takes that one instead.

#include <optional>
#include <vector>

#include "device/discovery.h"

namespace quillotron {

struct PreferredChoice {
  int platform = 0;  // from 0
  int device = 0;    // from 0
};

// A GPU whose memory is the host's (CL_DEVICE_HOST_UNIFIED_MEMORY), and a
// GPU with memory of its own. A processor's device is neither; a GPU whose
// memory kind cannot be read counts as discrete, as before.
bool IsHostMemoryGpu(const DeviceInfo& device);
bool IsDiscreteGpu(const DeviceInfo& device);

// `platform`: the one given with --platform (from 1, as given), if any. Without it,
// platform 0's default device, unless that device's memory is the host's
// and a suitable GPU of any platform has memory of its own: then the first
// of those. With it, the same within that platform. A device whose memory
// kind cannot be read counts as discrete, as before.
PreferredChoice PreferredDevice(const std::vector<PlatformInfo>& platforms, std::optional<int> platformNumber);

}  // namespace quillotron
