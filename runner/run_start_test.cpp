#include "runner/run_start.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/sha256.h"
#include "device/kernel_program_format.h"
#include "device/own_kernel_program.h"
#include "run/run_options.h"
#include "testing/fake_opencl_fixture.h"
#include "testing/recording_receiver.h"
#include "testing/recording_run_events.h"
#include "testing/scripted_card_health.h"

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
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }

  static void WriteKernelFile(const std::vector<unsigned char>& bytes) {
    std::ofstream(kKernelProgramFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // A whole run on a worker thread, as the Run button starts it.
  std::vector<ProgressMessage> RunToTheEnd(CardHealthOpener openHealth = {}) {
    const auto run = std::make_shared<TestRun>(RunOptions{}, fakecl::DeviceHandle(0, 0), &receiver_, nullptr,
                                               std::move(openHealth));
    StartTestRun(run);
    for (size_t seen = 1;; ++seen) {
      receiver_.WaitForCount(seen);
      if (receiver_.Records().back().outcome != OutcomeNone) break;
    }
    EXPECT_TRUE(run->Done());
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

// The card is read before anything else of the run, the kernel file too, and
// its word decides even a run that an error ended before the plan.
TEST_F(RunStartTest, TheCardIsReadFirstAndLastAndItsWordDecidesTheRun) {
  CardHealth failed;
  failed.remappedRows = RemappedRows{0, 1, false, true};
  std::vector<bool> fulls;
  std::string sysfs;
  std::vector<ProgressMessage> records =
      RunToTheEnd([&](const HealthSources& sources, std::string& note) -> std::unique_ptr<CardHealthReader> {
        sysfs = sources.sysfs.string();
        note = "NVML did not start: Driver Not Loaded";
        return std::make_unique<testkit::ScriptedCardHealth>(std::vector<CardHealth>{failed});
      });
  EXPECT_EQ(sysfs, "/sys");
  const std::string remap = "row remapping failed: the card's memory cannot be repaired";
  std::vector<std::string> texts;
  for (const ProgressMessage& record : records) texts.push_back(record.text);
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(texts[0], "NVML did not start: Driver Not Loaded");
  EXPECT_EQ(texts[1], "Card health from NVML: row remapping failed; no rows waiting to be remapped.");
  EXPECT_EQ(texts[2], "The card fails this run whatever the tests find: " + remap + ".");
  EXPECT_TRUE(texts[3].starts_with("Error 85: ")) << texts[3];
  EXPECT_EQ(texts[4], "Card health at the end: no readings.");
  EXPECT_EQ(records[5], (ProgressMessage{true, true, 2, OutcomeNone, "Card health fails the run: " + remap + "."}));
  EXPECT_EQ(records[6].outcome, OutcomeFailed);
}

// A card no source knows leaves the run as it is without the readers.
TEST_F(RunStartTest, ACardNoSourceKnowsAddsNothingToTheRun) {
  const std::vector<ProgressMessage> plain = RunToTheEnd();
  receiver_.Clear();
  const std::vector<ProgressMessage> records =
      RunToTheEnd([](const HealthSources&, std::string&) { return std::unique_ptr<CardHealthReader>(); });
  EXPECT_EQ(records, plain);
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

// What a run does with the file in the current folder, named or found: the
// program's own is used, another only when the run options name it, and the
// log and the events name whichever is used.
TEST_F(RunStartTest, AFoundFileIsUsedOnlyWhenItIsTheProgramsOwn) {
  std::ifstream in(QUILLOTRON_KERNEL_FILE, std::ios::binary);
  const std::vector<unsigned char> own((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(own.empty());
  const std::vector<unsigned char> foreign = PackKernelProgram("kernel void k() {}\n");
  const std::string foreignDigest = Sha256Hex(foreign);
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    const char* name;
    const std::vector<unsigned char>& file;
    const char* named;  // --kernel-file's PATH, or nullptr for the search
    std::string line;   // the run's first line after it read the file
  };
  for (const Case& c : {
           Case{"own, found", own, nullptr,
                "Kernel program file: " + here + "/brcdiff.ogr (SHA-256 " + std::string(OwnKernelProgramSha256()) + ")"},
           Case{"own, named", own, "brcdiff.ogr",
                "Kernel program file: " + here + "/brcdiff.ogr (SHA-256 " + std::string(OwnKernelProgramSha256()) + ")"},
           Case{"foreign, found", foreign, nullptr,
                "Error 86: Kernel program file " + here + "/brcdiff.ogr is not the program's own (SHA-256 " +
                    foreignDigest + ", the program's own is " + std::string(OwnKernelProgramSha256()) + ")"},
           Case{"foreign, named", foreign, "brcdiff.ogr",
                "Kernel program file: " + here + "/brcdiff.ogr (SHA-256 " + foreignDigest +
                    "), named by --kernel-file: not the program's own"},
           Case{"named but missing", own, "elsewhere.ogr", "Error 85: Cannot open file " + here + "/elsewhere.ogr"},
       }) {
    SCOPED_TRACE(c.name);
    WriteKernelFile(c.file);
    RunOptions options;
    if (c.named != nullptr) options.kernelFile = c.named;
    TestRun run(options, fakecl::DeviceHandle(0, 0), &receiver_);
    testkit::RecordingRunEvents events{run.Context()};
    stopRequested = true;
    run.Run();
    std::vector<ProgressMessage> records = receiver_.Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].text, c.line);
    const bool used = c.line.starts_with("Kernel program file: ");
    EXPECT_EQ(records[0].toScreen, !used);
    ASSERT_EQ(events.kernelFiles.size(), used ? 1u : 0u);
    if (used) {
      EXPECT_EQ(events.kernelFiles[0].path, here + "/brcdiff.ogr");
      EXPECT_EQ(events.kernelFiles[0].sha256, &c.file == &own ? std::string(OwnKernelProgramSha256()) : foreignDigest);
      EXPECT_EQ(events.kernelFiles[0].own, &c.file == &own);
    } else {
      EXPECT_TRUE(fakecl::machine().Calls().empty());
    }
    ExpectNothingAlive();
    receiver_.Clear();
    fakecl::machine().Reset();
    fakecl::machine().platforms = {fakecl::PlatformSpec{}};
  }
}

TEST_F(RunStartTest, NamedFileRunsTheWholeChainAndReleasesEverything) {
  WriteKernelFile(PackKernelProgram("the kernels\n"));
  RunOptions options;
  options.kernelFile = kKernelProgramFileName;
  // On this thread, with the stop already requested, so the tests end at
  // their first pass.
  TestRun run(options, fakecl::DeviceHandle(0, 0), &receiver_);
  stopRequested = true;
  EXPECT_EQ(run.Run(), 5001);
  EXPECT_TRUE(run.Done());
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
