#pragma once

// The number formats of every line the program writes: the run's progress
// lines, the mismatch report, the Devices Log, the run's summary and its
// report page.

#include <cstdint>
#include <string>

namespace quillotron {

// "01010101b": the eight bits, most significant first, then 'b'.
std::string FormatBinary8(std::uint8_t value);

// "00001A2Bh": exactly eight upper-case hexadecimal digits, then 'h'.
std::string FormatHex8(std::uint32_t value);

// "0x1A2B": upper-case hexadecimal, no leading zeros.
std::string FormatHex(std::uint64_t value);

// "0x00001A2B", "0x122DFFFFF": upper-case hexadecimal of at least eight
// digits, as a 32-bit word is written.
std::string FormatHexPadded(std::uint64_t value);

// "0x22DFFFFF (chunk 2 + 0x2DFFFFF)": a byte by its offset within all
// tested memory, then by its chunk and offset within it.
std::string FormatPlace(std::uint64_t testedOffset, std::uint64_t chunk, std::uint64_t chunkOffset);

// "2,359,296": decimal with a comma between each group of three digits.
std::string FormatThousands(std::uint64_t value);

// A decimal with `digits` digits after the point.
std::string FormatFixed(double value, int digits);

// "512 MiB", "1.5 GiB", "900 B": binary units, at most one decimal.
std::string FormatBytes(std::uint64_t bytes);

// "1 h 02 min", "3 min 05 s", "12.3 s".
std::string FormatDuration(std::uint64_t milliseconds);

// Decimal without sign or leading zeros; "0" for zero.
std::string FormatUnsigned(std::uint32_t value);

// Decimal with a leading '-' for negative values.
std::string FormatSigned(std::int32_t value);

}  // namespace quillotron
