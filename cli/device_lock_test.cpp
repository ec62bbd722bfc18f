#include "cli/device_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quillotron {
namespace {

DeviceInfo Device(const std::string& name, const std::string& pciBusId = "", const std::string& uuid = "") {
  DeviceInfo device;
  device.name = name;
  device.identity.pciBusId = pciBusId;
  device.identity.uuid = uuid;
  return device;
}

TEST(DeviceLockName, NamesTheCardAsSafelyAsAFileCanBeNamed) {
  const std::string longName(300, 'x');
  const struct {
    const char* what;
    std::string platform;
    DeviceInfo device;
    std::size_t position;
    std::string expected;
  } cases[] = {
      {"the PCI address, on any platform", "NVIDIA CUDA", Device("NVIDIA A100", "0000:65:00.0", "abc"), 2,
       "quillotron-0000:65:00.0.lock"},
      {"the UUID without an address", "Other", Device("Card", "", "0a1b2c3d-0000-1111-2222-333344445555"), 1,
       "quillotron-0a1b2c3d-0000-1111-2222-333344445555.lock"},
      {"platform, place and name without either", "Portable Computing Language",
       Device("pthread-haswell-AMD EPYC"), 1, "quillotron-Portable_Computing_Language-1-pthread-haswell-AMD_EPYC.lock"},
      {"a twin card is another device", "Portable Computing Language", Device("pthread-haswell-AMD EPYC"), 2,
       "quillotron-Portable_Computing_Language-2-pthread-haswell-AMD_EPYC.lock"},
      {"no byte leaves the folder", "../..", Device("a/b\n\xff"), 1, "quillotron-.._..-1-a_b__.lock"},
      {"a long name is cut", "", Device(longName), 1, "quillotron-" + ("-1-" + longName).substr(0, 200) + ".lock"},
  };
  for (const auto& c : cases) EXPECT_EQ(DeviceLockName(c.platform, c.device, c.position), c.expected) << c.what;
}

TEST(DeviceLockFolders, TakesTheSettingAloneElseTheSharedFolderThenTheUsersOwn) {
  using Folders = std::vector<std::string>;
  EXPECT_EQ(DeviceLockFolders("/tmp/locks", "/run/user/1000"), Folders{"/tmp/locks"});
  EXPECT_EQ(DeviceLockFolders("", "/run/user/1000"), (Folders{"/run/lock", "/run/user/1000"}));
  EXPECT_EQ(DeviceLockFolders(nullptr, "/run/user/1000"), (Folders{"/run/lock", "/run/user/1000"}));
  EXPECT_EQ(DeviceLockFolders(nullptr, nullptr), Folders{"/run/lock"});
  EXPECT_EQ(DeviceLockFolders(nullptr, "relative"), Folders{"/run/lock"});
}

class DeviceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(::testing::TempDir()) / ("quillotron_lock_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Contents(const std::string& name) const {
    std::ifstream in(folder_ / name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path folder_;
};

// A second run, in another process, is refused and told the first's id;
// once the first has ended, however it ended, the device is free again.
TEST_F(DeviceLockTest, ASecondProcessIsRefusedWithTheFirstsIdUntilTheFirstEnds) {
  int toParent[2];
  int toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const LockAttempt first = LockDevice("quillotron-card.lock", {folder_.string()});
    const char taken = first.state == LockState::Taken ? 'y' : 'n';
    char done = 0;
    (void)!write(toParent[1], &taken, 1);
    (void)!read(toChild[0], &done, 1);
    _exit(0);
  }
  char taken = 0;
  ASSERT_EQ(read(toParent[0], &taken, 1), 1);
  EXPECT_EQ(taken, 'y');
  const LockAttempt second = LockDevice("quillotron-card.lock", {folder_.string()});
  EXPECT_EQ(second.state, LockState::Held);
  EXPECT_EQ(second.holder, child);
  EXPECT_EQ(second.path, (folder_ / "quillotron-card.lock").string());
  EXPECT_FALSE(second.lock.Held());

  const char done = 'x';
  ASSERT_EQ(write(toChild[1], &done, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);

  const LockAttempt third = LockDevice("quillotron-card.lock", {folder_.string()});
  EXPECT_EQ(third.state, LockState::Taken);
  EXPECT_TRUE(third.lock.Held());
  EXPECT_EQ(Contents("quillotron-card.lock"), std::to_string(getpid()) + "\n");
}

// A link planted at the lock's name is not followed: its target keeps what
// it holds, and the next folder takes the lock.
TEST_F(DeviceLockTest, APlantedLinkIsPassedOver) {
  const std::filesystem::path planted = folder_ / "planted";
  const std::filesystem::path target = folder_ / "target";
  std::filesystem::create_directories(planted);
  std::ofstream(target) << "precious";
  std::filesystem::create_symlink(target, planted / "quillotron-card.lock");
  const std::filesystem::path next = folder_ / "next";
  std::filesystem::create_directories(next);

  const LockAttempt alone = LockDevice("quillotron-card.lock", {planted.string()});
  EXPECT_EQ(alone.state, LockState::Unavailable);
  EXPECT_EQ(alone.error, ELOOP);
  const LockAttempt attempt = LockDevice("quillotron-card.lock", {planted.string(), next.string()});
  EXPECT_EQ(attempt.state, LockState::Taken);
  EXPECT_EQ(attempt.path, (next / "quillotron-card.lock").string());
  EXPECT_EQ(Contents("target"), "precious");
}

// Another kind of file at the name (a FIFO would block an open for
// reading) is passed over too, and so is a folder that is not there.
TEST_F(DeviceLockTest, WhatIsNoRegularFileOrNoFolderTakesNoLock) {
  ASSERT_EQ(mkfifo((folder_ / "quillotron-card.lock").c_str(), 0600), 0);
  EXPECT_EQ(LockDevice("quillotron-card.lock", {folder_.string()}).state, LockState::Unavailable);
  const LockAttempt missing = LockDevice("quillotron-card.lock", {(folder_ / "missing").string()});
  EXPECT_EQ(missing.state, LockState::Unavailable);
  EXPECT_EQ(missing.error, ENOENT);
}

}  // namespace
}  // namespace quillotron
