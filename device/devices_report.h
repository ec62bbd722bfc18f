#pragma once

// The Devices Log: a plain-text report of every platform and device that
// discovery found, followed by the short list of suitable ones.

#include <ctime>
#include <string>
#include <vector>

#include "device/discovery.h"

namespace quillotron {

// The report of what `discovery` found, stamped now.
std::string BuildDevicesReport(const Discovery& discovery);

// The same for given lists and time. Every line ends with a line feed.
std::string BuildDevicesReport(const std::vector<PlatformInfo>& all, const std::vector<PlatformInfo>& suitable,
                               std::time_t now);

}  // namespace quillotron
