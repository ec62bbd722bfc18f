#include "run/run_start.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "device/kernel_program_format.h"
#include "run/run_status.h"
#include "testing/fake_opencl_fixture.h"
#include "testing/recording_receiver.h"

namespace quillotron {
namespace {

// Runs in a folder of its own, where a test puts the kernel program file or
// leaves it out; the program reads the file from its current folder first.
class RunStartTest : public fakecl::FakeOpenClTest {
 protected:
  void SetUp() override {
    FakeOpenClTest::SetUp();
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("run_start_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    selectedDevice = fakecl::DeviceHandle(0, 0);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
    selectedDevice = nullptr;
  }

  static void WriteKernelFile(const std::vector<unsigned char>& bytes) {
    std::ofstream(kKernelProgramFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // A whole run on a worker thread, as the Run button starts it.
  std::vector<ProgressMessage> RunToTheEnd() {
    StartTestRun(&receiver_);
    for (size_t seen = 1;; ++seen) {
      receiver_.WaitForCount(seen);
      if (receiver_.Records().back().outcome != OutcomeNone) break;
    }
    EXPECT_TRUE(runDone);
    return receiver_.Records();
  }

  testkit::RecordingReceiver receiver_;
  std::filesystem::path folder_;
  std::filesystem::path previous_;
};

TEST_F(RunStartTest, MissingKernelFileEndsTheRunWithoutAnyOpenClCall) {
  std::vector<ProgressMessage> records = RunToTheEnd();
  ASSERT_EQ(records.size(), 2u);
  const std::string error = "Error 85: Cannot open file brcdiff.ogr (looked in " +
                            std::filesystem::current_path().string() + " and " QUILLOTRON_DATA_FOLDER ")";
  EXPECT_EQ(records[0], (ProgressMessage{true, true, 2, OutcomeNone, error}));
  EXPECT_EQ(records[1].outcome, OutcomeError);
  EXPECT_FALSE(records[1].toLog || records[1].toScreen);
  EXPECT_TRUE(fakecl::machine().Calls().empty());
}

TEST_F(RunStartTest, DamagedKernelFileIsRefusedBeforeAnyOpenClCall) {
  std::vector<unsigned char> file = PackKernelProgram("kernel void k() {}\n");
  file.back() ^= 1;
  WriteKernelFile(file);
  std::vector<ProgressMessage> records = RunToTheEnd();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text,
            "Error 87: Error in input file brcdiff.ogr (in " + std::filesystem::current_path().string() + ")");
  EXPECT_EQ(records[1].outcome, OutcomeError);
  EXPECT_TRUE(fakecl::machine().Calls().empty());
}

TEST_F(RunStartTest, GoodFileRunsTheWholeChainAndReleasesEverything) {
  WriteKernelFile(PackKernelProgram("the kernels\n"));
  // On this thread, with the stop already requested, so the tests end at
  // their first pass.
  ResetRunStatus(&receiver_);
  stopRequested = true;
  EXPECT_EQ(RunWorker(), 5001);
  EXPECT_TRUE(runDone);
  std::vector<ProgressMessage> records = receiver_.Records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().outcome, OutcomeStopped);
  bool stopped = false;
  for (const ProgressMessage& record : records) stopped |= record.text == "Stopped by user.";
  EXPECT_TRUE(stopped);
  // The kernels, built in the layout of the scripted device's type (a GPU).
  EXPECT_EQ(fakecl::machine().ReleasedLabels(fakecl::ObjectKind::Program),
            std::vector<std::string>{"#define WORK_ITEM_STRETCHES 0\n#line 1\nthe kernels\n"});
  ExpectNothingAlive();
}

}  // namespace
}  // namespace quillotron
