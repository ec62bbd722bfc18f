#pragma once

// Every line the program writes (the execution log, the JSON Lines, the
// progress line, the driver's detail of an error) goes out through here, so
// that a line is never torn: a signal that arrives while the write waits on
// a full pipe (Ctrl+C and SIGTERM are caught without SA_RESTART, to wake the
// waits they must end) and a write that takes only part of the line both
// leave the rest to be written, not lost.

#include <cstdio>
#include <string_view>

namespace quillotron {

// Writes all of `text` to `fd`, again after EINTR and after a short write.
// Returns 0, or the errno of a write that failed for another reason. A
// regular file is then cut back to where the line began, when nothing but
// this line was written after that point, so that it holds only whole lines.
int WriteWhole(int fd, std::string_view text);

// The same for a stream: what stdio may hold of it is flushed first, and
// `text` goes to the stream's file past stdio's buffer, whose own writes
// give up on EINTR.
int WriteWhole(std::FILE* stream, std::string_view text);

}  // namespace quillotron
