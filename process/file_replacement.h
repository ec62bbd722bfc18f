#pragma once

// Files that other programs read while we replace them, in folders where
// others may have left anything: the metrics file for node_exporter and the
// files beside it. A file is read only when it is a regular file of bounded
// size, opened without waiting for a pipe's writer; a new one is made under
// a name nobody could have planted in advance, and never through a link.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quillotron {

// Where the random part of a temporary file's name comes from; the tests
// give names of their own.
using NameRandom = std::function<std::uint64_t()>;
std::uint64_t SystemRandom();

struct FileText {
  // 0, or ENOENT (absent), EISDIR (a folder), EINVAL (a pipe, a device or a
  // socket), EFBIG (larger than the limit) or the errno of opening or
  // reading it.
  int error = 0;
  std::string text;
};

// `path`'s text when it is a regular file of at most `limit` bytes.
FileText ReadRegularFile(const std::string& path, std::size_t limit);

// Writes `text` to a new hidden file beside `path` and renames it onto
// `path`, so that a reader sees the old file or the new one, whole. Returns
// 0 or the errno of the step that failed; the temporary file never stays
// behind.
int ReplaceFile(const std::string& path, const std::string& text, const NameRandom& random = SystemRandom);

// Whether a file can be made in `path`'s folder: 0, or the errno that
// making one there gave. Nothing is left behind.
int ProbeFolder(const std::string& path, const NameRandom& random = SystemRandom);

// An exclusive lock that every writer of `path` takes before it reads the
// file and until it has replaced it: an flock on `path` + ".lock", a file
// that stays (the rename gives `path` a new inode each time, so a lock on
// `path` itself would lock nothing). A holder that keeps the lock for
// longer than kLockPatience is waited for no more.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // 0 once held, or the errno of opening or locking the lock file
  // (EWOULDBLOCK when another writer held it throughout).
  int Error() const { return error_; }

  static constexpr int kLockPatienceMilliseconds = 10000;

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace quillotron
