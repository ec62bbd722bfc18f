#pragma once

// The text of amdgpu's sysfs files, read strictly: a file that is not in
// the form the driver writes gives nothing, never a guess, since anything
// may stand at those names (another driver's files, a made-up tree, a file
// cut short).

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillotron {

struct MemoryErrorCounts {
  std::optional<std::uint64_t> corrected;
  std::optional<std::uint64_t> uncorrected;

  friend bool operator==(const MemoryErrorCounts&, const MemoryErrorCounts&) = default;
};

// ras/umc_err_count: "ue: N", "ce: N" and, from newer drivers, "de: N", one
// a line. Deferred errors are uncorrectable ones whose data the card
// poisoned instead of failing at once, so they count as uncorrectable.
MemoryErrorCounts ParseUmcErrorCount(std::string_view text);

struct BadPages {
  std::uint64_t count = 0;
  // A page the driver has not yet taken out of use ("P").
  bool anyPending = false;

  friend bool operator==(const BadPages&, const BadPages&) = default;
};

// ras/gpu_vram_bad_pages: a line a page, "0x00000001 : 0x00001000 : R",
// the page's number, its size and its state: R reserved, P pending, F the
// driver failed to reserve it.
std::optional<BadPages> ParseBadPages(std::string_view text);

// pp_dpm_mclk: a line a clock level, "1: 1000Mhz *", the current one marked.
std::optional<std::uint32_t> ParseCurrentClockMHz(std::string_view text);

// A hwmon temp*_input: millidegrees Celsius, as degrees.
std::optional<double> ParseMillidegrees(std::string_view text);

// A hwmon temp*_label: "edge", "junction", "mem".
std::string_view ParseLabel(std::string_view text);

}  // namespace quillotron
