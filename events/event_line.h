#pragma once

// One line of a result file as the report reads it: a JSON object within the
// sizes a run writes, or nothing. The fleet's reader keeps the same rules
// (docs/report.md, "What is read").

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillotron {

// The longest text a run writes is a driver's build log in an error event,
// at most 16 MiB (device/program_build.cpp), and its line the longest line;
// quillotron-fleet's reader takes the same.
inline constexpr std::size_t kMostLineBytes = 32 << 20;
inline constexpr std::size_t kMostTextBytes = 16 << 20;
// No list a run writes is longer than its chunks, nor nested deeper than a
// fault's map (event, map, entry, badWords).
inline constexpr std::size_t kMostListEntries = 1024;
inline constexpr std::size_t kMostDepth = 8;

// The object of `line`, or none when it is not one JSON object, holds
// invalid UTF-8 (a byte order mark too: only a file's first line may begin
// with one, and the file's reader takes it off), a key twice in one object,
// an integer beyond 64 bits, or a text, a list, a nesting or the line
// itself past the sizes above.
std::optional<nlohmann::json> ParseEventLine(std::string_view line);

}  // namespace quillotron
