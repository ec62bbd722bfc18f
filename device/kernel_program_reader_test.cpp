#include "device/kernel_program_reader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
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

TEST_F(KernelProgramReaderTest, EmptyBodyIsRejectedEvenWithMatchingChecksums) {
  // The checksums of no bytes at all are their start values.
  Bytes file = PackKernelProgram("");
  file.pop_back();
  ASSERT_EQ(file.size(), kKernelProgramHeaderSize);
  EXPECT_EQ(Read(file).status, KernelProgramStatus::Damaged);
}

TEST_F(KernelProgramReaderTest, OversizedFileIsRefusedWithoutReadingItWhole) {
  Bytes file = PackKernelProgram(std::string(kMaxKernelProgramFileSize, ' '));
  ASSERT_GT(file.size(), kMaxKernelProgramFileSize);
  EXPECT_EQ(Read(file).status, KernelProgramStatus::Damaged);
  file = PackKernelProgram(std::string(kMaxKernelProgramFileSize - kKernelProgramHeaderSize - 1, ' '));
  ASSERT_EQ(file.size(), kMaxKernelProgramFileSize);
  EXPECT_EQ(Read(file).status, KernelProgramStatus::Ok);
}

TEST_F(KernelProgramReaderTest, MissingFileCannotBeOpened) {
  EXPECT_EQ(ReadKernelProgram((::testing::TempDir() + "no-such-folder/brcdiff.ogr").c_str()).status,
            KernelProgramStatus::CannotOpen);
}

}  // namespace
}  // namespace quillotron
