#include "device/amdgpu_sysfs_format.h"

#include <charconv>
#include <limits>
#include <vector>

namespace quillotron {

namespace {

// Below the coldest and far above the hottest that a working sensor reads:
// a value outside is no temperature.
constexpr std::int64_t kLowestMillidegrees = -273150;
constexpr std::int64_t kHighestMillidegrees = 1000000;

// Lines without their line feeds; the last line's feed may be missing.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Decimal digits alone, no sign, no space.
template <typename Number>
std::optional<Number> Digits(std::string_view text, int base = 10) {
  Number value{};
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> Hexadecimal(std::string_view text) {
  if (!text.starts_with("0x")) return std::nullopt;
  return Digits<std::uint64_t>(text.substr(2), 16);
}

std::string_view WithoutOneLineFeed(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

}  // namespace

MemoryErrorCounts ParseUmcErrorCount(std::string_view text) {
  std::optional<std::uint64_t> ue, ce, de;
  for (std::string_view line : Lines(text)) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) return {};
    const std::string_view key = line.substr(0, colon);
    std::optional<std::uint64_t>* field = key == "ue" ? &ue : key == "ce" ? &ce : key == "de" ? &de : nullptr;
    const std::optional<std::uint64_t> value = Digits<std::uint64_t>(line.substr(colon + 2));
    // A key twice, or a count that is no number, makes the whole file doubtful.
    if (!field || field->has_value() || !value) return {};
    *field = value;
  }
  MemoryErrorCounts counts;
  counts.corrected = ce;
  if (ue) {
    const std::uint64_t deferred = de.value_or(0);
    counts.uncorrected = deferred > std::numeric_limits<std::uint64_t>::max() - *ue
                             ? std::numeric_limits<std::uint64_t>::max()
                             : *ue + deferred;
  }
  return counts;
}

std::optional<BadPages> ParseBadPages(std::string_view text) {
  BadPages pages;
  for (std::string_view line : Lines(text)) {
    const std::size_t first = line.find(" : ");
    const std::size_t second = first == std::string_view::npos ? first : line.find(" : ", first + 3);
    if (second == std::string_view::npos) return std::nullopt;
    const std::string_view state = line.substr(second + 3);
    if (!Hexadecimal(line.substr(0, first)) || !Hexadecimal(line.substr(first + 3, second - first - 3)) ||
        (state != "R" && state != "P" && state != "F"))
      return std::nullopt;
    ++pages.count;
    if (state == "P") pages.anyPending = true;
  }
  return pages;
}

std::optional<std::uint32_t> ParseCurrentClockMHz(std::string_view text) {
  std::optional<std::uint32_t> current;
  for (std::string_view line : Lines(text)) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) return std::nullopt;
    // Levels are numbered; newer drivers name a deep-sleep level "S".
    const std::string_view level = line.substr(0, colon);
    if (level != "S" && !Digits<unsigned>(level)) return std::nullopt;
    std::string_view rest = line.substr(colon + 2);
    const bool marked = rest.ends_with(" *");
    if (marked) rest.remove_suffix(2);
    while (rest.ends_with(' ')) rest.remove_suffix(1);
    if (!rest.ends_with("Mhz") && !rest.ends_with("MHz")) return std::nullopt;
    rest.remove_suffix(3);
    const std::optional<std::uint32_t> megahertz = Digits<std::uint32_t>(rest);
    if (!megahertz) return std::nullopt;
    if (!marked) continue;
    // Two levels marked current: neither can be believed.
    if (current) return std::nullopt;
    current = megahertz;
  }
  return current;
}

std::optional<double> ParseMillidegrees(std::string_view text) {
  text = WithoutOneLineFeed(text);
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const std::optional<std::int64_t> magnitude = Digits<std::int64_t>(text);
  if (!magnitude) return std::nullopt;
  const std::int64_t millidegrees = negative ? -*magnitude : *magnitude;
  if (millidegrees < kLowestMillidegrees || millidegrees > kHighestMillidegrees) return std::nullopt;
  return static_cast<double>(millidegrees) / 1000.0;
}

std::string_view ParseLabel(std::string_view text) { return WithoutOneLineFeed(text); }

}  // namespace quillotron
