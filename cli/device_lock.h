#pragma once

// One device, one run: a run holds an flock on a file named after its
// device for as long as it tests it, so that a second run on the same card
// (which would test what the first left, and slow both) ends at once with
// the first one's process named. The file holds the holder's process id; the
// kernel drops the lock when that process ends, however it ends, so a file
// left behind never keeps a device.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "device/discovery.h"

namespace quillotron {

// An flock held on an open lock file; closing the file lets it go.
class DeviceLock {
 public:
  DeviceLock() = default;
  explicit DeviceLock(int fd) : fd_(fd) {}
  DeviceLock(DeviceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();

  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The lock file's name: after the card's PCI address where the driver tells
// it (one card that two platforms list is one device), else its UUID, else
// the platform's name, the device's place among all the platform's devices
// (`position`, from 1: two cards of one model are two devices) and its
// name; every byte but letters, digits and . _ - : made '_', and the whole
// cut to a length every file system takes.
std::string DeviceLockName(const std::string& platformName, const DeviceInfo& device, std::size_t position);

// Where the lock files go, in order of preference: the one folder that
// QUILLOTRON_LOCK_DIR names, where it is set (`lockDir`); else /run/lock,
// which every user's runs share, then the user's own $XDG_RUNTIME_DIR
// (`runtimeDir`, where /run/lock is not writable, as on some distributions).
std::vector<std::string> DeviceLockFolders(const char* lockDir, const char* runtimeDir);

enum class LockState { Taken, Held, Unavailable };

struct LockAttempt {
  LockState state = LockState::Unavailable;
  DeviceLock lock;     // Taken
  std::string path;    // Taken or Held: the lock file
  pid_t holder = 0;    // Held: the process the file names; 0 when it names none
  int error = 0;       // Unavailable: why the last folder took no lock file
};

// Takes the lock `name` in the first of `folders` that can hold it, writing
// this process's id into it. A file there that is not a regular file, or a
// symbolic link, is not followed and that folder is passed over.
LockAttempt LockDevice(const std::string& name, const std::vector<std::string>& folders);

// Takes the lock of the run's `device` of `platform`, as the run that tests it
// must before it tells anything of it; `allPlatforms`, every platform with
// all its devices as discovery found them, gives the device's position.
// Nothing when the run may go on (with the lock in `lock`, or, where no
// folder can hold one, without it and with a line on standard error); else
// why it may not, also said on standard error.
std::optional<std::string> LockDeviceForRun(const std::vector<PlatformInfo>& allPlatforms,
                                            const PlatformInfo& platform, const DeviceInfo& device,
                                            DeviceLock& lock);

}  // namespace quillotron
