#pragma once

// The card's own word on its memory, read from the first source that knows
// the card by its PCI address: NVIDIA's NVML, loaded at run time, then
// amdgpu's files under sysfs.

#include <filesystem>
#include <memory>
#include <string>

#include "run/card_health.h"

namespace quillotron {

class CardHealthReader {
 public:
  virtual ~CardHealthReader() = default;
  virtual HealthSource Source() const = 0;
  // What the card says now. Without `full`, only what is cheap to ask, for
  // the reading after each pass (temperatures, clock, error counters); with
  // it, the repair state and bad pages too. What the source does not know
  // stays unknown.
  virtual CardHealth Read(bool full) = 0;
};

struct HealthSources {
  // Where sysfs is: /sys, or the host's as a container mounts it.
  std::filesystem::path sysfs = "/sys";
};

// The reader of the card at `pciBusId` ("0000:65:00.0"), or none when no
// source knows it. A source that fails to start (NVML's init) leaves one
// line in `note` and the next source is asked.
std::unique_ptr<CardHealthReader> OpenCardHealth(const std::string& pciBusId, const HealthSources& sources,
                                                 std::string& note);

}  // namespace quillotron
