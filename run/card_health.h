#pragma once

// What a card says of its own memory, as its driver's management interface
// reports it: the error counters its ECC keeps, the state of its repairs
// (remapped rows, retired or bad pages) and its temperatures and memory
// clock. Every reading is optional: a card, driver or source that does not
// know one leaves it unknown, never zero.

#include <cstdint>
#include <optional>

namespace quillotron {

// Where the readings came from: NVIDIA's NVML, or amdgpu's sysfs files.
enum class HealthSource { Nvml, Amdgpu };

// When in the run they were read: before the memory is claimed, after a
// pass, or at the end.
enum class HealthWhen { Start, Pass, End };

// NVIDIA's row remapping: rows remapped for corrected and for uncorrectable
// errors, a remap waiting for the next GPU reset, and a remap that failed.
struct RemappedRows {
  std::optional<std::uint64_t> corrected = std::nullopt;
  std::optional<std::uint64_t> uncorrected = std::nullopt;
  std::optional<bool> pending = std::nullopt;
  std::optional<bool> failed = std::nullopt;

  friend bool operator==(const RemappedRows&, const RemappedRows&) = default;
};

// Every reading defaults to unknown by name, so that a designated
// initializer may give only those it knows.
struct CardHealth {
  HealthSource source = HealthSource::Nvml;
  // Whether the card's ECC is on.
  std::optional<bool> errorCorrection = std::nullopt;
  // The GPU's own sensor (NVML), or amdgpu's edge or junction sensor.
  std::optional<double> temperatureC = std::nullopt;
  // The memory's sensor, where the card has one (amdgpu's `mem`).
  std::optional<double> memoryTemperatureC = std::nullopt;
  std::optional<std::uint32_t> memoryClockMHz = std::nullopt;
  // Errors counted since the driver last loaded (NVML's volatile counters,
  // amdgpu's umc_err_count `ce` and `ue`).
  std::optional<std::uint64_t> correctedErrors = std::nullopt;
  std::optional<std::uint64_t> uncorrectedErrors = std::nullopt;
  std::optional<RemappedRows> remappedRows = std::nullopt;
  // Pages retired by the driver but not yet out of use (NVML), or bad pages
  // flagged pending (amdgpu).
  std::optional<bool> retiredPagesPending = std::nullopt;
  // amdgpu's list of bad pages, counted.
  std::optional<std::uint64_t> badPages = std::nullopt;

  friend bool operator==(const CardHealth&, const CardHealth&) = default;
};

}  // namespace quillotron
