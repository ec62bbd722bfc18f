#pragma once

// Which devices `run --devices` starts: every suitable card once, or the
// ones listed by number, PCI address or UUID.
//
// A card that several platforms list (ROCm and Mesa's drivers on one AMD
// card, or an ICD file installed twice) is tested once under 'all': on the
// platform of its maker, the first whose vendor names the maker that the
// device names as its vendor, else on the first platform in the driver's
// order. Entries are one card only when they tell the same PCI address or
// UUID (SameCard); devices without either are never merged.
//
// Where 'all' keeps a discrete GPU, it leaves out every GPU whose memory is
// the host's (an integrated one, an APU): a run there claims the host's RAM
// and tests the DIMMs, not a card, while the machine swaps beside it. A
// processor's device is no GPU and stays; a list names what it names.

#include <optional>
#include <string>
#include <vector>

#include "cli/option_values.h"
#include "device/discovery.h"

namespace quillotron {

struct DeviceSelection {
  std::vector<DeviceChoice> devices;  // by number, in the order to start them
  // The one line saying which entries 'all' skipped and why; empty when none.
  std::string skipped;
  // The one line saying which GPUs on the host's memory 'all' left out for
  // a discrete GPU; empty when none.
  std::string leftOut;
  // Why nothing can start, with the choices there are, when a listed device
  // is not there or is listed twice; empty otherwise.
  std::string problem;
  std::string choices;
};

DeviceSelection SelectDevices(const std::vector<PlatformInfo>& suitable, bool everyDevice,
                              const std::vector<DeviceChoice>& listed);

// The device a numbered choice of SelectDevices names.
const DeviceInfo& DeviceOf(const std::vector<PlatformInfo>& suitable, const DeviceChoice& choice);

}  // namespace quillotron
