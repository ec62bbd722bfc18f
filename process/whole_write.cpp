#include "process/whole_write.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quillotron {

namespace {

// After a failed write of a line that began at `start` of a regular file and
// of which `written` bytes went out: the file without them. A file that has
// grown past them (another writer appends to it) is left as it is.
void CutBack(int fd, off_t start, std::size_t written) {
  struct stat status{};
  if (start < 0 || written == 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return;
  if (status.st_size != start + static_cast<off_t>(written)) return;
  if (ftruncate(fd, start) == 0) (void)lseek(fd, start, SEEK_SET);
}

}  // namespace

int WriteWhole(int fd, std::string_view text) {
  // -1 for a pipe or a terminal, which cannot be cut back.
  const off_t start = lseek(fd, 0, SEEK_CUR);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes for a non-empty request is an error POSIX leaves
    // without errno; it is taken as an I/O error.
    const int error = n < 0 ? errno : EIO;
    CutBack(fd, start, written);
    return error;
  }
  return 0;
}

int WriteWhole(std::FILE* stream, std::string_view text) {
  errno = 0;
  if (std::fflush(stream) != 0) return errno != 0 ? errno : EIO;
  const int fd = fileno(stream);
  if (fd < 0) return EBADF;
  return WriteWhole(fd, text);
}

}  // namespace quillotron
