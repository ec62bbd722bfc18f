#pragma once

// Text for the report page: escaped, since device names, messages and file
// names come from drivers and files, and the page's number formats.

#include <cstdint>
#include <string>
#include <string_view>

namespace quillotron {

// `text` safe inside an HTML or SVG element and inside an attribute's
// quotes: & < > " ' as entities, control characters (C0 but tab and line
// feed, DEL, C1) and each byte that is not part of valid UTF-8 (a file's
// name may hold any) as U+FFFD.
std::string EscapeMarkup(std::string_view text);

// "512 MiB", "1.5 GiB", "900 B": binary units, at most one decimal.
std::string FormatBytes(std::uint64_t bytes);

// "1 h 02 min", "3 min 05 s", "12.3 s".
std::string FormatDuration(std::uint64_t milliseconds);

// A decimal with `digits` digits after the point.
std::string FormatFixed(double value, int digits);

}  // namespace quillotron
