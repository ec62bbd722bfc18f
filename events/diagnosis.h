#pragma once

// What a run's faults point to, as one rule over its fold: the distinct
// failing addresses and the bits each had wrong, the bit histogram, the
// regions with bad words and the re-read of the lowest failing bytes
// (docs/fault-detection.md, "Diagnosis"). The summary, the `end` event, the
// report and the window all say what this says.

#include <optional>
#include <string>

#include "events/device_summary.h"

namespace quillotron {

enum class DiagnosisKind { SingleCell, DataBit, Region, Scattered };

struct Diagnosis {
  DiagnosisKind kind;
  // The faults as a reader names them, and what to do about them: one
  // sentence each.
  std::string finding;
  std::string advice;
  // True when a re-read found a failing byte still wrong (stored in the
  // memory), false when every re-read found the expected byte again (seen
  // only on reading); none when no failing pass re-read its byte.
  std::optional<bool> stored;
};

// The most addresses a bad cell shows as, the bad words one of them may
// count in a pass (the checks of a pass read a word many times), the share
// of the wrong bits one or two bit positions must carry for a data line,
// and the least share of the words of the failing regions a dense span has
// failed.
inline constexpr std::uint64_t kCellAddresses = 4;
inline constexpr std::uint64_t kCellWordsPerPass = 64;
inline constexpr double kDataBitShare = 0.9;
inline constexpr double kDenseSpanShare = 0.001;

// None for a run without a fault.
std::optional<Diagnosis> Diagnose(const DeviceSummary& report);

// "singleCell", "dataBit", "region" or "scattered": the `diagnosis` of the
// JSON outputs.
const char* DiagnosisName(DiagnosisKind kind);

// "single cell", "data bit", "region", "scattered": as a line names it.
const char* DiagnosisWords(DiagnosisKind kind);

}  // namespace quillotron
