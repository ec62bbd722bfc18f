#include "process/file_replacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quillotron {
namespace {

namespace fs = std::filesystem;

class FileReplacement : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(::testing::TempDir()) / ("quillotron_replace_" + std::to_string(getpid()));
    fs::create_directories(folder_);
    path_ = (folder_ / "quillotron.prom").string();
  }
  void TearDown() override { fs::remove_all(folder_); }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path folder_;
  std::string path_;
};

// Names given in turn, the first of them taken in advance by a link to a
// file someone wants overwritten.
TEST_F(FileReplacement, ALinkPlantedAtTheTemporaryNameIsNeitherFollowedNorRemoved) {
  const fs::path victim = folder_ / "victim";
  std::ofstream(victim) << "precious\n";
  const fs::path planted = folder_ / ".quillotron.prom.0000000000000001.tmp";
  fs::create_symlink(victim, planted);
  std::vector<std::uint64_t> names = {1, 2};
  auto next = [&] {
    const std::uint64_t name = names.front();
    names.erase(names.begin());
    return name;
  };
  EXPECT_EQ(ReplaceFile(path_, "new\n", next), 0);
  EXPECT_EQ(Read(path_), "new\n");
  EXPECT_EQ(Read(victim), "precious\n");
  EXPECT_TRUE(fs::is_symlink(planted)) << "someone else's file stays";
  EXPECT_FALSE(fs::exists(folder_ / ".quillotron.prom.0000000000000002.tmp"));
  // A folder where every name is taken gives up rather than trying forever.
  EXPECT_EQ(ReplaceFile(path_, "again\n", [] { return std::uint64_t{1}; }), EEXIST);
  EXPECT_EQ(ProbeFolder(path_, [] { return std::uint64_t{1}; }), EEXIST);
  EXPECT_EQ(Read(victim), "precious\n");
}

TEST_F(FileReplacement, TellsWhyAFileCannotBeMadeAndLeavesNothingBehind) {
  EXPECT_EQ(ProbeFolder(path_), 0);
  EXPECT_EQ(ProbeFolder((folder_ / "missing" / "quillotron.prom").string()), ENOENT);
  EXPECT_EQ(ReplaceFile((folder_ / "missing" / "quillotron.prom").string(), "x\n"), ENOENT);
  fs::create_directories(path_);
  EXPECT_EQ(ReplaceFile(path_, "x\n"), EISDIR);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), {}), 1) << "no temporary file stays behind";
}

// Only a regular file within the limit is read; a pipe with no writer and a
// file far larger than the limit (sparse, so the test stays small) are
// refused at once, never waited for or read whole.
TEST_F(FileReplacement, ReadsOnlyARegularFileWithinTheLimit) {
  const fs::path small = folder_ / "small", big = folder_ / "big", pipe = folder_ / "pipe";
  std::ofstream(small) << "12345";
  std::ofstream(big).close();
  fs::resize_file(big, std::uintmax_t{1} << 30);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  const std::vector<std::tuple<std::string, std::size_t, int, std::string>> cases = {
      {small.string(), 5, 0, "12345"},          {small.string(), 4, EFBIG, ""},
      {big.string(), 4 << 20, EFBIG, ""},        {pipe.string(), 4 << 20, EINVAL, ""},
      {folder_.string(), 4 << 20, EISDIR, ""},   {(folder_ / "absent").string(), 4 << 20, ENOENT, ""},
      {"/dev/zero", 4 << 20, EINVAL, ""},
  };
  for (const auto& [path, limit, error, text] : cases) {
    const FileText read = ReadRegularFile(path, limit);
    EXPECT_EQ(read.error, error) << path;
    EXPECT_EQ(read.text, text) << path;
  }
}

TEST_F(FileReplacement, TheLockIsAFileBesideThatStaysAndIsNeverAPipeOrALink) {
  {
    const FileLock lock(path_);
    EXPECT_EQ(lock.Error(), 0);
  }
  EXPECT_TRUE(fs::is_regular_file(path_ + ".lock"));
  fs::remove(path_ + ".lock");
  ASSERT_EQ(mkfifo((path_ + ".lock").c_str(), 0644), 0);
  EXPECT_EQ(FileLock(path_).Error(), EINVAL);
  fs::remove(path_ + ".lock");
  fs::create_symlink(folder_ / "elsewhere", path_ + ".lock");
  EXPECT_EQ(FileLock(path_).Error(), ELOOP);
  EXPECT_FALSE(fs::exists(folder_ / "elsewhere"));
}

}  // namespace
}  // namespace quillotron
