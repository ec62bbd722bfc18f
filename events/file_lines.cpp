#include "events/file_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

#include "events/event_line.h"

namespace quillotron {

namespace {

// A descriptor of a regular file opened for reading, or -1 with the reason.
int OpenRegularFile(const std::string& path, FileLines& result) {
  std::string& problem = result.problem;
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    result.missing = errno == ENOENT;
    problem = std::strerror(errno);
    return -1;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    problem = std::strerror(errno);
  } else if (S_ISDIR(status.st_mode)) {
    problem = "a folder, not a file";
  } else if (!S_ISREG(status.st_mode)) {
    problem = "not a regular file";
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

FileLines ReadFileLines(const std::string& path, std::uint64_t mostBytes,
                        const std::function<void(std::string_view line, bool whole, std::uint64_t number)>& take) {
  FileLines result;
  const int fd = OpenRegularFile(path, result);
  if (fd < 0) return result;
  std::vector<char> block(1 << 16);
  std::string line;
  bool tooLong = false;
  std::uint64_t number = 0, read = 0;
  auto give = [&] {
    ++number;
    std::string_view text = line;
    if (number == 1 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    take(tooLong ? std::string_view() : text, !tooLong, number);
    line.clear();
    tooLong = false;
  };
  while (read < mostBytes) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), mostBytes - read));
    const ssize_t got = ::read(fd, block.data(), wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.problem = std::strerror(errno);
      ::close(fd);
      return result;
    }
    if (got == 0) break;
    read += static_cast<std::uint64_t>(got);
    for (std::string_view rest(block.data(), static_cast<std::size_t>(got)); !rest.empty();) {
      const std::size_t end = rest.find('\n');
      const std::string_view piece = rest.substr(0, end);
      if (!tooLong) {
        if (line.size() + piece.size() > kMostLineBytes) {
          tooLong = true;
          line.clear();
        } else {
          line += piece;
        }
      }
      if (end == std::string_view::npos) break;
      give();
      rest.remove_prefix(end + 1);
    }
  }
  if (read == mostBytes) {
    char more = 0;
    result.cut = ::read(fd, &more, 1) > 0;
  }
  ::close(fd);
  if (!line.empty() || tooLong) give();
  return result;
}

}  // namespace quillotron
