#include "process/file_replacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "process/whole_write.h"

namespace quillotron {

namespace {

// Enough names for a folder where every one tried so far was taken, by
// chance or by someone who plants files.
constexpr int kNameTries = 32;

struct TemporaryFile {
  int fd = -1;
  std::string name;
  int error = 0;
};

// Beside the file, hidden and not ending in the file's own suffix, so that
// node_exporter never reads it half written. O_EXCL with O_NOFOLLOW makes
// only a file that was not there, never one that a link points to; a name
// that is taken is given up for another.
TemporaryFile CreateTemporaryBeside(const std::string& path, const NameRandom& random) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  TemporaryFile file;
  for (int tries = 0; tries < kNameTries; ++tries) {
    char letters[17];
    std::snprintf(letters, sizeof letters, "%016llx", static_cast<unsigned long long>(random()));
    file.name = folder + "." + base + "." + letters + ".tmp";
    file.fd = open(file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file.fd >= 0) return file;
    file.error = errno;
    if (file.error != EEXIST) break;
  }
  file.name.clear();
  return file;
}

}  // namespace

std::uint64_t SystemRandom() {
  std::uint64_t value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) return value;
  // Without the kernel's randomness (too early at boot), a name still
  // differs between runs; O_EXCL keeps it safe, the retries keep it going.
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<std::uint64_t>(now) * 0x9e3779b97f4a7c15ULL ^ static_cast<std::uint64_t>(getpid());
}

FileText ReadRegularFile(const std::string& path, std::size_t limit) {
  FileText file;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    file.error = errno;
    return file;
  }
  struct stat status{};
  if (fstat(fd, &status) != 0) {
    file.error = errno;
  } else if (S_ISDIR(status.st_mode)) {
    file.error = EISDIR;
  } else if (!S_ISREG(status.st_mode)) {
    file.error = EINVAL;
  } else if (static_cast<std::uint64_t>(status.st_size) > limit) {
    file.error = EFBIG;
  }
  // A file that grows while it is read stops at the limit all the same.
  char chunk[65536];
  while (file.error == 0) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno != EINTR) file.error = errno;
      continue;
    }
    file.text.append(chunk, static_cast<size_t>(n));
    if (file.text.size() > limit) file.error = EFBIG;
  }
  close(fd);
  if (file.error != 0) file.text.clear();
  return file;
}

int ReplaceFile(const std::string& path, const std::string& text, const NameRandom& random) {
  const TemporaryFile temporary = CreateTemporaryBeside(path, random);
  if (temporary.fd < 0) return temporary.error;
  int error = WriteWhole(temporary.fd, text);
  if (error == 0 && fsync(temporary.fd) != 0) error = errno;
  if (close(temporary.fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.name.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) unlink(temporary.name.c_str());
  return error;
}

int ProbeFolder(const std::string& path, const NameRandom& random) {
  const TemporaryFile temporary = CreateTemporaryBeside(path, random);
  if (temporary.fd < 0) return temporary.error;
  close(temporary.fd);
  unlink(temporary.name.c_str());
  return 0;
}

FileLock::FileLock(const std::string& path) {
  // O_NONBLOCK: a pipe planted at the name opens at once, then is refused.
  const std::string name = path + ".lock";
  fd_ = open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  struct stat status{};
  if (fstat(fd_, &status) != 0) {
    error_ = errno;
  } else if (!S_ISREG(status.st_mode)) {
    error_ = EINVAL;
  }
  // Polled rather than waited for, so that a writer stuck with the lock
  // (stopped, or hung on a dead disk) holds up this run only so long.
  for (int waited = 0; error_ == 0; waited += 10) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error_ = errno;
    } else if (waited >= kLockPatienceMilliseconds) {
      error_ = EWOULDBLOCK;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  close(fd_);
  fd_ = -1;
}

FileLock::~FileLock() {
  // Closing the last descriptor releases the lock.
  if (fd_ >= 0) close(fd_);
}

}  // namespace quillotron
