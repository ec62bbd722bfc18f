#include "report/report_page_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <random>

namespace quillotron {

namespace {

namespace fs = std::filesystem;

// A name no other writer picks: this process's id, a count within it and a
// random part, beside the page so that the rename stays in one file system.
std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> count{0};
  const fs::path page(path);
  std::string name = ".";
  name += page.filename().string();
  for (const std::string& part :
       {std::to_string(::getpid()), std::to_string(count++), std::to_string(std::random_device()())}) {
    name += '.';
    name += part;
  }
  name += ".tmp";
  return (page.parent_path() / name).string();
}

int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

int WritePageWhole(const std::string& path, std::string_view page) {
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    temporary = TemporaryName(path);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  int error = WriteAll(fd, page);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

bool PageIsAnInput(const std::string& path, const std::vector<std::string>& inputs) {
  struct stat page {}, folder {};
  const bool pageExists = ::lstat(path.c_str(), &page) == 0;
  const fs::path parent = fs::path(path).parent_path();
  const bool folderKnown = ::stat(parent.empty() ? "." : parent.c_str(), &folder) == 0;
  const bool readAsRun = fs::path(path).extension() == ".jsonl";
  for (const std::string& input : inputs) {
    struct stat status {};
    if (::stat(input.c_str(), &status) != 0) continue;
    if (pageExists && SameFile(page, status)) return true;
    if (S_ISDIR(status.st_mode) && folderKnown && readAsRun && SameFile(folder, status)) return true;
  }
  return false;
}

}  // namespace quillotron
