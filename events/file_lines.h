#pragma once

// The lines of a file that another program wrote, read without trusting it:
// only a regular file is read (a FIFO would block, a device never end), at
// most a given number of bytes of it, a line at most kMostLineBytes long.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quillotron {

struct FileLines {
  // Empty when the file was read; else why not ("not a regular file", or the
  // system's message), and no line was given.
  std::string problem;
  bool missing = false;  // there is no such file
  // The file was longer than the bytes asked for; the rest was not read.
  bool cut = false;
};

// Gives each line of `path`, without its line feed, with its number from 1;
// a line longer than kMostLineBytes comes as `whole` false, without its text.
// A UTF-8 byte order mark at the very start of the file is skipped.
FileLines ReadFileLines(const std::string& path, std::uint64_t mostBytes,
                        const std::function<void(std::string_view line, bool whole, std::uint64_t number)>& take);

}  // namespace quillotron
