#include "common/number_format.h"

#include <cstdio>

namespace quillotron {

std::string FormatBinary8(std::uint8_t value) {
  std::string text(9, 'b');
  for (int bit = 0; bit < 8; ++bit) text[7 - bit] = ((value >> bit) & 1U) != 0 ? '1' : '0';
  return text;
}

std::string FormatHex8(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(9, 'h');
  for (int digit = 0; digit < 8; ++digit) text[7 - digit] = kDigits[(value >> (4 * digit)) & 0xFU];
  return text;
}

std::string FormatUnsigned(std::uint32_t value) { return std::to_string(value); }

std::string FormatSigned(std::int32_t value) {
  if (value >= 0) return FormatUnsigned(static_cast<std::uint32_t>(value));
  // The magnitude is taken in unsigned arithmetic, where INT32_MIN has one.
  std::string text(1, '-');
  text += FormatUnsigned(0U - static_cast<std::uint32_t>(value));
  return text;
}

std::string FormatHex(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string FormatHexPadded(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
  return text;
}

std::string FormatPlace(std::uint64_t testedOffset, std::uint64_t chunk, std::uint64_t chunkOffset) {
  return FormatHex(testedOffset) + " (chunk " + std::to_string(chunk) + " + " + FormatHex(chunkOffset) + ")";
}

std::string FormatThousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string FormatFixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string FormatBytes(std::uint64_t bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  int unit = 0;
  double value = static_cast<double>(bytes);
  while (value >= 1024 && unit < 6) {
    value /= 1024;
    ++unit;
  }
  const bool whole = unit == 0 || value >= 100 || value == static_cast<double>(static_cast<std::uint64_t>(value));
  return FormatFixed(value, whole ? 0 : 1) + " " + units[unit];
}

std::string FormatDuration(std::uint64_t milliseconds) {
  const std::uint64_t seconds = milliseconds / 1000;
  char text[64];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%llu h %02llu min", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60));
  } else if (seconds >= 60) {
    std::snprintf(text, sizeof text, "%llu min %02llu s", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
  } else {
    return FormatFixed(static_cast<double>(milliseconds) / 1000, 1) + " s";
  }
  return text;
}

}  // namespace quillotron
