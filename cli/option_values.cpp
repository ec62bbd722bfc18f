#include "cli/option_values.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "device/device_identity.h"
#include "device/discovery.h"

namespace quillotron {

namespace {

// A hundred years of seconds: far below what a millisecond count of 64 bits
// holds, so that the run's arithmetic on the duration cannot overflow.
constexpr std::uint64_t kLongestDurationSeconds = 100ull * 366 * 24 * 3600;

constexpr std::uint64_t kMostMiB = std::numeric_limits<std::uint64_t>::max() >> 20;
// Below the least a suitable device allocates at once the claim would end in
// error 410 after the discovery: the reading names the least at once.
constexpr std::uint64_t kLeastMiB = kMinAllocSize >> 20;

struct SizeUnit {
  char letter;
  std::uint64_t mib;
  const char* name;
};
constexpr SizeUnit kSizeUnits[] = {{'M', 1, "MiB"}, {'G', 1024, "GiB"}, {'T', 1024 * 1024, "TiB"}};

}  // namespace

std::optional<std::uint64_t> ReadWholeNumber(const std::string& text, std::uint64_t min, std::uint64_t max) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || text.front() < '0' || text.front() > '9' || error != std::errc{} || stop != end ||
      value < min || value > max)
    return std::nullopt;
  return value;
}

std::optional<std::chrono::seconds> ReadDuration(const std::string& text) {
  constexpr std::pair<char, std::uint64_t> kUnits[] = {{'d', 86400}, {'h', 3600}, {'m', 60}, {'s', 1}};
  std::uint64_t total = 0;
  size_t unit = 0;  // the next unit allowed: each at most once, largest first
  size_t at = 0;
  if (text.empty()) return std::nullopt;
  while (at < text.size()) {
    size_t digits = at;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == at || digits == text.size()) return std::nullopt;
    while (unit < std::size(kUnits) && kUnits[unit].first != text[digits]) ++unit;
    if (unit == std::size(kUnits)) return std::nullopt;
    auto count = ReadWholeNumber(text.substr(at, digits - at), 0, kLongestDurationSeconds);
    if (!count) return std::nullopt;
    total += *count * kUnits[unit].second;
    if (total > kLongestDurationSeconds) return std::nullopt;
    ++unit;
    at = digits + 1;
  }
  if (total == 0) return std::nullopt;
  return std::chrono::seconds(total);
}

std::string DurationText(std::chrono::seconds duration) {
  std::int64_t seconds = duration.count();
  std::string text;
  if (seconds >= 86400) text += std::to_string(seconds / 86400) + "d";
  if (seconds % 86400 >= 3600) text += std::to_string(seconds % 86400 / 3600) + "h";
  if (seconds % 3600 >= 60) text += std::to_string(seconds % 3600 / 60) + "m";
  if (seconds % 60 != 0 || seconds == 0) text += std::to_string(seconds % 60) + "s";
  return text;
}

MemoryLimitReading ReadMemoryLimit(const std::string& text) {
  constexpr std::uint64_t kAny = std::numeric_limits<std::uint64_t>::max();
  if (text.ends_with('%')) {
    const std::optional<std::uint64_t> percent = ReadWholeNumber(text.substr(0, text.size() - 1), 0, kAny);
    if (!percent) return {{}, "is not a whole number of per cent"};
    if (*percent < 1 || *percent > 100) return {{}, "is out of range: 1 to 100 % of the device's memory"};
    return {MemoryLimit{0, static_cast<std::uint32_t>(*percent)}, {}};
  }
  SizeUnit unit = kSizeUnits[0];
  std::string digits = text;
  for (const SizeUnit& named : kSizeUnits) {
    if (!text.empty() && (text.back() == named.letter || text.back() == named.letter - 'A' + 'a')) {
      unit = named;
      digits.pop_back();
    }
  }
  const std::optional<std::uint64_t> count = ReadWholeNumber(digits, 0, kAny);
  if (!count) return {{}, std::string("is not a whole number of ") + unit.name};
  // Checked before the product, which could wrap.
  if (*count > kMostMiB / unit.mib || *count * unit.mib < kLeastMiB)
    return {{},
            "is out of range: " + std::to_string(kLeastMiB) + " to " + std::to_string(kMostMiB) +
                " MiB (a run claims at least " + std::to_string(kLeastMiB) + " MiB)"};
  return {MemoryLimit{*count * unit.mib, 0}, {}};
}

std::string MemoryLimitText(const MemoryLimit& limit) {
  if (limit.percent != 0) return std::to_string(limit.percent) + "%";
  return std::to_string(limit.mib);
}

std::uint64_t MemoryLimitBytes(const MemoryLimit& limit, std::uint64_t globalMemSize) {
  if (limit.percent == 0) return limit.mib << 20;
  // In MiB, so that the product stays far below what 64 bits hold; at least
  // 1 MiB, as 0 would be no limit at all, and the claim refuses so little.
  return std::max<std::uint64_t>((globalMemSize >> 20) * limit.percent / 100, 1) << 20;
}

std::string DeviceChoiceText(const DeviceChoice& choice) {
  if (!choice.id.empty()) return choice.id;
  return std::to_string(choice.platform) + ":" + std::to_string(choice.device);
}

std::optional<std::vector<DeviceChoice>> ReadDeviceList(const std::string& text) {
  constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  std::vector<DeviceChoice> choices;
  size_t at = 0;
  while (true) {
    size_t comma = std::min(text.find(',', at), text.size());
    std::string item = text.substr(at, comma - at);
    DeviceChoice choice{0, 0};
    if (std::optional<std::string> id = NormalDeviceId(item)) {
      choice.id = *id;
    } else {
      size_t colon = item.find(':');
      if (colon == std::string::npos) return std::nullopt;
      auto platform = ReadWholeNumber(item.substr(0, colon), 1, kMost);
      auto device = ReadWholeNumber(item.substr(colon + 1), 1, kMost);
      if (!platform || !device) return std::nullopt;
      choice = {static_cast<int>(*platform), static_cast<int>(*device)};
    }
    if (std::find(choices.begin(), choices.end(), choice) != choices.end()) return std::nullopt;
    choices.push_back(choice);
    if (comma == text.size()) return choices;
    at = comma + 1;
  }
}

}  // namespace quillotron
