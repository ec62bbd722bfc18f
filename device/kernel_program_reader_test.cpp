#include "device/kernel_program_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "device/kernel_program_format.h"

namespace quillotron {
namespace {

using Bytes = std::vector<unsigned char>;

// A file packed by an independent implementation of the format: the plain
// body "kernel void k(){}\n" 0x80 0xFF 0x00, whose two high bytes only
// check out when they enter the checksums sign-extended.
const Bytes kKnownFile = {0x26, 0x52, 0xB9, 0x14, 0x2A, 0xC5, 0xB9, 0xDC, 0x9B, 0x35, 0xE5, 0x36, 0xA2, 0xB6, 0xAD,
                          0x95, 0x6E, 0x2C, 0x07, 0x00, 0x13, 0xD6, 0xEC, 0xBA, 0x7E, 0x9D, 0xD4, 0xF7, 0x1A};
const std::string kKnownSource = "kernel void k(){}\n\x80\xFF";

class KernelProgramReaderTest : public ::testing::Test {
 protected:
  // ctest runs tests as separate processes side by side: one file each.
  std::string path_ = ::testing::TempDir() + "kernel_program_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                      std::to_string(getpid()) + ".ogr";

  void TearDown() override { std::remove(path_.c_str()); }

  KernelProgram Read(const Bytes& file) {
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                 static_cast<std::streamsize>(file.size()));
    return ReadKernelProgram(path_.c_str());
  }
};

TEST_F(KernelProgramReaderTest, ReadsAFilePackedByAnotherImplementation) {
  KernelProgram program = Read(kKnownFile);
  ASSERT_EQ(program.status, KernelProgramStatus::Ok);
  Bytes expected(kKnownSource.begin(), kKnownSource.end());
  expected.push_back(0);
  EXPECT_EQ(program.body, expected);
}

TEST_F(KernelProgramReaderTest, PackingAndReadingRoundTrip) {
  std::string source = "__kernel void RandomFill(__global uint* chunk) { chunk[0] = 0xC0FFEE; }\n";
  KernelProgram program = Read(PackKernelProgram(source));
  ASSERT_EQ(program.status, KernelProgramStatus::Ok);
  EXPECT_EQ(std::string(program.body.begin(), program.body.end() - 1), source);
}

TEST_F(KernelProgramReaderTest, EveryChangedByteIsRejected) {
  for (size_t offset = 0; offset < kKnownFile.size(); ++offset) {
    for (unsigned char flip : {0x01, 0x80, 0xFF}) {
      Bytes file = kKnownFile;
      file[offset] ^= flip;
      KernelProgram program = Read(file);
      EXPECT_EQ(program.status, KernelProgramStatus::Damaged) << "offset " << offset << " flip " << int{flip};
      EXPECT_TRUE(program.body.empty());
    }
  }
}

TEST_F(KernelProgramReaderTest, CutOrEmptyFilesAreRejected) {
  for (size_t length : {size_t{0}, size_t{3}, size_t{8}, size_t{9}, kKnownFile.size() - 1}) {
    Bytes file(kKnownFile.begin(), kKnownFile.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(Read(file).status, KernelProgramStatus::Damaged) << length;
  }
  Bytes extended = kKnownFile;
  extended.push_back(0);
  EXPECT_EQ(Read(extended).status, KernelProgramStatus::Damaged);
}

// With checksums that match, a body must still hold some source before its
// terminating byte: a source length of 0 would make OpenCL read up to a zero
// byte, past the body's end.
TEST_F(KernelProgramReaderTest, BodyWithoutSourceIsRejectedEvenWithMatchingChecksums) {
  // The checksums of no bytes at all are their start values.
  Bytes headerOnly = PackKernelProgram("");
  headerOnly.pop_back();
  struct Case {
    const char* name;
    Bytes file;
    KernelProgramStatus expected;
  };
  for (const Case& c : {Case{"no body", headerOnly, KernelProgramStatus::Damaged},
                        Case{"terminating byte alone", PackKernelProgram(""), KernelProgramStatus::Damaged},
                        Case{"one byte of source", PackKernelProgram("k"), KernelProgramStatus::Ok}}) {
    KernelProgram program = Read(c.file);
    EXPECT_EQ(program.status, c.expected) << c.name;
    EXPECT_EQ(program.body.size(), c.expected == KernelProgramStatus::Ok ? 2u : 0u) << c.name;
  }
}

TEST_F(KernelProgramReaderTest, OversizedFileIsRefusedWithoutReadingItWhole) {
  Bytes file = PackKernelProgram(std::string(kMaxKernelProgramFileSize, ' '));
  ASSERT_GT(file.size(), kMaxKernelProgramFileSize);
  EXPECT_EQ(Read(file).status, KernelProgramStatus::Damaged);
  file = PackKernelProgram(std::string(kMaxKernelProgramFileSize - kKernelProgramHeaderSize - 1, ' '));
  ASSERT_EQ(file.size(), kMaxKernelProgramFileSize);
  EXPECT_EQ(Read(file).status, KernelProgramStatus::Ok);
}

// A name that is not a regular file cannot be opened as one: a folder would
// read as an empty, damaged file, and a named pipe without a writer would
// hold the run up for good.
TEST_F(KernelProgramReaderTest, MissingFileOrOneThatIsNoRegularFileCannotBeOpened) {
  EXPECT_EQ(ReadKernelProgram((::testing::TempDir() + "no-such-folder/brcdiff.ogr").c_str()).status,
            KernelProgramStatus::CannotOpen);

  ASSERT_TRUE(std::filesystem::create_directory(path_));
  EXPECT_EQ(ReadKernelProgram(path_.c_str()).status, KernelProgramStatus::CannotOpen);
  std::filesystem::remove(path_);

  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  EXPECT_EQ(ReadKernelProgram(path_.c_str()).status, KernelProgramStatus::CannotOpen);
}

// The run looks in the current folder, then in the installed data folder.
class KernelProgramLookupTest : public ::testing::Test {
 protected:
  enum class Entry { None, Good, Damaged, Folder };

  std::filesystem::path root_ = std::filesystem::path(::testing::TempDir()) /
                                ("kernel_lookup_" + std::to_string(getpid()) + "_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());

  void TearDown() override { std::filesystem::remove_all(root_); }

  // A folder holding `entry` under the kernel program file's name; a good
  // file's source is the folder's name.
  std::filesystem::path Folder(const std::string& name, Entry entry) {
    const std::filesystem::path folder = root_ / name;
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / kKernelProgramFileName;
    if (entry == Entry::Folder) std::filesystem::create_directory(file);
    if (entry == Entry::Good || entry == Entry::Damaged) {
      Bytes bytes = PackKernelProgram(name);
      if (entry == Entry::Damaged) bytes.back() ^= 1;
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return folder;
  }
};

TEST_F(KernelProgramLookupTest, TakesTheFirstFolderWhoseFileOpens) {
  struct Case {
    const char* name;
    Entry current;
    Entry installed;
    KernelProgramStatus expected;
    std::string source;
    // The folder the file was read from, which a damaged file's error names.
    std::string folder;
  };
  const Case cases[] = {
      {"both good: the current folder's", Entry::Good, Entry::Good, KernelProgramStatus::Ok, "current", "current"},
      {"none here: the installed one", Entry::None, Entry::Good, KernelProgramStatus::Ok, "installed", "installed"},
      {"a folder of that name here", Entry::Folder, Entry::Good, KernelProgramStatus::Ok, "installed", "installed"},
      {"damaged here: not passed over", Entry::Damaged, Entry::Good, KernelProgramStatus::Damaged, "", "current"},
      {"damaged installed", Entry::None, Entry::Damaged, KernelProgramStatus::Damaged, "", "installed"},
      {"nowhere", Entry::None, Entry::None, KernelProgramStatus::CannotOpen, "", ""},
      {"folders of that name only", Entry::Folder, Entry::Folder, KernelProgramStatus::CannotOpen, "", ""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(root_);
    KernelProgram program = FindKernelProgram({Folder("current", c.current), Folder("installed", c.installed)});
    EXPECT_EQ(program.status, c.expected) << c.name;
    const std::string body(program.body.begin(), program.body.end());
    EXPECT_EQ(body, c.source.empty() ? "" : c.source + '\0') << c.name;
    EXPECT_EQ(program.folder, c.folder.empty() ? std::filesystem::path() : root_ / c.folder) << c.name;
  }
}

}  // namespace
}  // namespace quillotron
