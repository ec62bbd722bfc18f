#pragma once

// The values the command line's options take, read from their text: each
// reader returns nothing for text that is not such a value, so that the
// parser can name the option and the text.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillotron {

// Digits only, from `min` to `max`: no sign, no blanks, no fraction.
std::optional<std::uint64_t> ReadWholeNumber(const std::string& text, std::uint64_t min, std::uint64_t max);

// Days, hours, minutes and seconds, each at most once and in that order,
// each a whole number with its unit: "90s", "30m", "8h", "2h30m", "1h0m5s",
// "7d". More
// than zero and at most a hundred years, which no burn-in needs.
std::optional<std::chrono::seconds> ReadDuration(const std::string& text);

// The duration as ReadDuration takes it, largest unit first: "2h30m", "7d".
std::string DurationText(std::chrono::seconds duration);

// A --memory-limit: a size in MiB, or a share of the device's global memory
// that only the chosen device can turn into bytes.
struct MemoryLimit {
  std::uint64_t mib = 0;      // the size, where `percent` is 0
  std::uint32_t percent = 0;  // 1 to 100: the share
  auto operator<=>(const MemoryLimit&) const = default;
};

// What a --memory-limit's text says, or, in `problem`, what is wrong with
// it, to follow the quoted text. The text is MiB alone ("1024"), MiB, GiB or
// TiB with their letter in either case ("512M", "16g", "1T"), at least 32
// MiB in all, or a share ("90%") from 1 to 100 per cent.
struct MemoryLimitReading {
  std::optional<MemoryLimit> limit;
  std::string problem;
};
MemoryLimitReading ReadMemoryLimit(const std::string& text);

// The limit as ReadMemoryLimit takes it back: "1024" or "90%".
std::string MemoryLimitText(const MemoryLimit& limit);

// The limit in bytes on a device of `globalMemSize` bytes; a share rounds
// down to a whole MiB, as the other forms are, and is never 0 (no limit).
std::uint64_t MemoryLimitBytes(const MemoryLimit& limit, std::uint64_t globalMemSize);

// A device as `devices` numbers the suitable ones: platform and device, both
// counted from 1; or, with platform and device 0, the card's PCI address or
// UUID (`id`, as NormalDeviceId gives it), which only discovery can turn
// into numbers.
struct DeviceChoice {
  int platform;
  int device;
  std::string id = {};
  auto operator<=>(const DeviceChoice&) const = default;
};

// "1:3", the device's name in prefixes, JSON and the summary; or its id.
std::string DeviceChoiceText(const DeviceChoice& choice);

// "1:1,1:3,0000:65:00.0": one or more devices, each named once, in the
// order given.
std::optional<std::vector<DeviceChoice>> ReadDeviceList(const std::string& text);

}  // namespace quillotron
