#pragma once

// The number formats of every line the program writes: the run's progress
// lines, the mismatch report and the Devices Log.

#include <cstdint>
#include <string>

namespace quillotron {

// "01010101b": the eight bits, most significant first, then 'b'.
std::string FormatBinary8(std::uint8_t value);

// "00001A2Bh": exactly eight upper-case hexadecimal digits, then 'h'.
std::string FormatHex8(std::uint32_t value);

// Decimal without sign or leading zeros; "0" for zero.
std::string FormatUnsigned(std::uint32_t value);

// Decimal with a leading '-' for negative values.
std::string FormatSigned(std::int32_t value);

}  // namespace quillotron
