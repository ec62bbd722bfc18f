#pragma once

// The lines a run ends with, after its execution log and one empty line:
// the device, the plan, the memory tested, the loops and passes, the
// failing passes and distinct addresses, the diagnosis, the bandwidth, the
// wall time and, for a clean run of many loops or of a duration, what its
// clean time rules out. Folded from the run's events, as the report is.

#include <cstdint>
#include <optional>
#include <string>

#include "events/device_summary.h"

namespace quillotron {

// The mean time between faults that a clean time `milliseconds` rules out
// with 95 % probability: a third of it (the rule of three: no event in a
// time T puts the rate below 3/T at that confidence).
std::uint64_t RuledOutMilliseconds(std::uint64_t milliseconds);

// "1 address (0x1234 (chunk 0 + 0x1234)), bit 5 stuck at 0, in 102 of 102
// passes"; empty for a run without failing addresses.
std::string AddressesText(const DeviceSummary& report);

// "bit 5 stuck at 0", "bits 3, 4 stuck at 1, bit 7 flipping": the wrong
// bits of one address's word.
std::string WrongBitsText(const FailingAddress& address);

// "Diagnosis: single cell, 1 address" and a line break, for a status that
// has room for one line; empty for a run without a fault.
std::string DiagnosisLine(const DeviceSummary& report);

// The summary's lines, each ending in a line break. `deviceId` is the
// device's "P:D".
std::string EndSummaryText(const DeviceSummary& report, const std::string& deviceId);

}  // namespace quillotron
