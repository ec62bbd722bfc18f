#include "cli/device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace quillotron {

namespace {

// Well below NAME_MAX (255) with the prefix and the suffix.
constexpr std::size_t kMostKeyBytes = 200;
// More than a process id's digits and its newline.
constexpr std::size_t kMostPidBytes = 32;

std::string SafeFileName(const std::string& text) {
  std::string safe;
  for (const char c : text.substr(0, kMostKeyBytes)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-' || c == ':';
    safe += plain ? c : '_';
  }
  // "." and ".." name folders.
  if (safe.find_first_not_of('.') == std::string::npos) safe = "_" + safe;
  return safe;
}

// The process id that the lock file at `fd` holds; 0 for none, for a file
// its holder has not written yet or one that holds anything else.
pid_t HolderOf(int fd) {
  char text[kMostPidBytes] = {};
  const ssize_t length = pread(fd, text, sizeof text - 1, 0);
  if (length <= 0) return 0;
  long pid = 0;
  const auto [end, error] = std::from_chars(text, text + length, pid);
  if (error != std::errc() || (end != text + length && *end != '\n') || pid <= 0 || pid > INT_MAX) return 0;
  return static_cast<pid_t>(pid);
}

void WriteHolder(int fd) {
  const std::string text = std::to_string(getpid()) + "\n";
  // A holder that cannot write its id (a file of another user's, opened for
  // reading) still holds the lock: the other run is named less well.
  if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, text.data(), text.size(), 0);
}

std::size_t PositionInPlatform(const std::vector<PlatformInfo>& allPlatforms, const PlatformInfo& platform,
                               const DeviceInfo& device) {
  for (const PlatformInfo& listed : allPlatforms) {
    if (listed.id != platform.id) continue;
    for (std::size_t i = 0; i < listed.devices.size(); ++i) {
      if (listed.devices[i].id == device.id) return i + 1;
    }
  }
  return 0;
}

}  // namespace

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

DeviceLock::~DeviceLock() {
  if (fd_ >= 0) close(fd_);
}

std::string DeviceLockName(const std::string& platformName, const DeviceInfo& device, std::size_t position) {
  std::string key = device.identity.pciBusId;
  if (key.empty()) key = device.identity.uuid;
  if (key.empty()) key = platformName + "-" + std::to_string(position) + "-" + device.name;
  return "quillotron-" + SafeFileName(key) + ".lock";
}

std::vector<std::string> DeviceLockFolders(const char* lockDir, const char* runtimeDir) {
  if (lockDir != nullptr && *lockDir != '\0') return {lockDir};
  std::vector<std::string> folders = {"/run/lock"};
  // A relative path would name a folder of this run's own.
  if (runtimeDir != nullptr && runtimeDir[0] == '/') folders.emplace_back(runtimeDir);
  return folders;
}

LockAttempt LockDevice(const std::string& name, const std::vector<std::string>& folders) {
  LockAttempt attempt;
  attempt.error = ENOENT;
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + name;
    // Not blocking on a FIFO planted at the name, never following a link.
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0644);
    bool writable = true;
    if (fd < 0 && errno == EACCES) {
      fd = open(path.c_str(), O_RDONLY | kFlags);
      writable = false;
    }
    if (fd < 0) {
      attempt.error = errno;
      continue;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      attempt.error = EINVAL;
      close(fd);
      continue;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        attempt.state = LockState::Held;
        attempt.path = path;
        attempt.holder = HolderOf(fd);
        close(fd);
        return attempt;
      }
      attempt.error = errno;
      close(fd);
      continue;
    }
    if (writable) WriteHolder(fd);
    attempt.state = LockState::Taken;
    attempt.lock = DeviceLock(fd);
    attempt.path = path;
    return attempt;
  }
  return attempt;
}

std::optional<std::string> LockDeviceForRun(const std::vector<PlatformInfo>& allPlatforms,
                                            const PlatformInfo& platform, const DeviceInfo& device,
                                            DeviceLock& lock) {
  const std::vector<std::string> folders =
      DeviceLockFolders(std::getenv("QUILLOTRON_LOCK_DIR"), std::getenv("XDG_RUNTIME_DIR"));
  LockAttempt attempt = LockDevice(
      DeviceLockName(platform.name, device, PositionInPlatform(allPlatforms, platform, device)), folders);
  switch (attempt.state) {
    case LockState::Taken:
      lock = std::move(attempt.lock);
      return std::nullopt;
    case LockState::Held: {
      const std::string process =
          attempt.holder != 0 ? "process " + std::to_string(attempt.holder) : "a process that has not told its id yet";
      const std::string problem = "the device " + device.name + " is being tested by another run (" + process + ")";
      std::fprintf(stderr, "quillotron-cli: %s; one run per device (its lock: %s)\n", problem.c_str(),
                   attempt.path.c_str());
      return problem;
    }
    case LockState::Unavailable: break;
  }
  std::string where;
  for (const std::string& folder : folders) where += (where.empty() ? "" : " or ") + folder;
  std::fprintf(stderr,
               "quillotron-cli: cannot lock the device in %s (%s): testing it without the lock that keeps a second "
               "run off it\n",
               where.c_str(), std::strerror(attempt.error));
  return std::nullopt;
}

}  // namespace quillotron
