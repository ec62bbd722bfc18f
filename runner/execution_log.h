#pragma once

// How a run appears in the execution log: its header, each logged record
// indented by one tab per level below the top, and the closing line that a
// failed or incomplete run ends with. The desktop view and the command line
// write the same text.

#include <ctime>
#include <string>

#include "device/discovery.h"
#include "run/progress_message.h"

namespace quillotron {

// The ten header lines written when a run is confirmed; `platformIndex` and
// `deviceIndex` count from 0. The driver's names and versions come with their
// control characters escaped, so that one can neither break the header's
// lines nor reach the terminal.
std::string RunHeader(const PlatformInfo& platform, const DeviceInfo& device, int platformIndex, int deviceIndex,
                      std::time_t now);

// What a record adds to the log: nothing unless it is logged at a level
// above 0.
std::string LogLine(const ProgressMessage& record);

// "Outcome: FAILED!\n" after a mismatch, "Testing incomplete!\n" after an
// error, nothing otherwise.
std::string ClosingText(std::int32_t outcome);

}  // namespace quillotron
