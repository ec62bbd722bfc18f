#include "device/card_health_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "device/nvml_health.h"
#include "testing/sysfs_tree.h"

namespace quillotron {

template <typename T>
void PrintField(std::ostream& out, const char* name, const std::optional<T>& value) {
  if (value) out << ' ' << name << '=' << *value;
}

void PrintTo(const CardHealth& health, std::ostream* out) {
  *out << (health.source == HealthSource::Nvml ? "nvml" : "amdgpu");
  PrintField(*out, "ecc", health.errorCorrection);
  PrintField(*out, "temperatureC", health.temperatureC);
  PrintField(*out, "memoryTemperatureC", health.memoryTemperatureC);
  PrintField(*out, "memoryClockMHz", health.memoryClockMHz);
  PrintField(*out, "corrected", health.correctedErrors);
  PrintField(*out, "uncorrected", health.uncorrectedErrors);
  if (const auto& rows = health.remappedRows) {
    *out << " remappedRows{";
    PrintField(*out, "corrected", rows->corrected);
    PrintField(*out, "uncorrected", rows->uncorrected);
    PrintField(*out, "pending", rows->pending);
    PrintField(*out, "failed", rows->failed);
    *out << " }";
  }
  PrintField(*out, "retiredPagesPending", health.retiredPagesPending);
  PrintField(*out, "badPages", health.badPages);
}

namespace {

const std::string kCard = "0000:65:00.0";
const std::string kScriptName = "nvml-script";

using Sysfs = std::function<void(const testkit::SysfsTree&)>;

// Reads in turn: full or not, and what the card says then.
struct Reading {
  bool full;
  CardHealth expected;
};

struct ReaderCase {
  const char* name;
  std::string nvmlScript;
  Sysfs sysfs;
  std::optional<HealthSource> source;  // none: no reader
  std::string note;
  std::vector<Reading> reads;
};

// The made-up sysfs and the stand-in NVML's script, in one folder: the
// script beside the tree's top, where no reader of sysfs looks.
class CardHealthReaders : public ::testing::TestWithParam<ReaderCase> {
 protected:
  void Script(const std::string& text) {
    const std::filesystem::path path = tree.Root() / kScriptName;
    std::ofstream(path) << text;
    setenv("QUILLOTRON_NVML_SCRIPT", path.c_str(), 1);
  }
  void TearDown() override { unsetenv("QUILLOTRON_NVML_SCRIPT"); }

  testkit::SysfsTree tree;
};

Sysfs AmdgpuFile(const std::string& relative, const std::string& text) {
  return [=](const testkit::SysfsTree& tree) {
    tree.AddCard(kCard);
    tree.Write(kCard, relative, text);
  };
}

const std::string kNvmlCard = "device " + kCard + "\n";

const ReaderCase kCases[] = {
    {"NeitherSourceKnowsTheCard", "device 0000:17:00.0\n", nullptr, std::nullopt, "", {}},
    {"EccOff",
     kNvmlCard + "eccMode 0,0\ntemperature 41\nmemoryClock 1215\n",
     nullptr,
     HealthSource::Nvml,
     "",
     {{true, {.errorCorrection = false, .temperatureC = 41, .memoryClockMHz = 1215}}}},
    {"CountersNotSupported",
     kNvmlCard + "eccMode 1,1\ncorrected !3\nuncorrected !3\nremappedRows !3\nretiredPagesPending !3\n",
     nullptr,
     HealthSource::Nvml,
     "",
     {{true, {.errorCorrection = true}}, {false, {}}}},
    {"UncorrectableErrorsRiseMidRun",
     kNvmlCard +
         "eccMode 1,1\ntemperature 50 62 71\ncorrected 0 4 9\nuncorrected 0 0 1\n"
         "remappedRows 0,0,0,0 0,1,1,0\nretiredPagesPending 0\n",
     nullptr,
     HealthSource::Nvml,
     "",
     {{true,
       {.errorCorrection = true,
        .temperatureC = 50,
        .correctedErrors = 0,
        .uncorrectedErrors = 0,
        .remappedRows = RemappedRows{0, 0, false, false},
        .retiredPagesPending = false}},
      {false, {.temperatureC = 62, .correctedErrors = 4, .uncorrectedErrors = 0}},
      {true,
       {.errorCorrection = true,
        .temperatureC = 71,
        .correctedErrors = 9,
        .uncorrectedErrors = 1,
        .remappedRows = RemappedRows{0, 1, true, false},
        .retiredPagesPending = false}}}},
    {"RowRemappingFailed",
     kNvmlCard + "remappedRows 3,0,0,1\nretiredPagesPending 1\n",
     nullptr,
     HealthSource::Nvml,
     "",
     {{true, {.remappedRows = RemappedRows{3, 0, false, true}, .retiredPagesPending = true}}}},
    {"OneFailingReadingLeavesTheOthersKnown",
     kNvmlCard + "temperature 55\ncorrected 2\nuncorrected 0 !15\n",
     nullptr,
     HealthSource::Nvml,
     "",
     {{false, {.temperatureC = 55, .correctedErrors = 2, .uncorrectedErrors = 0}},
      {false, {.temperatureC = 55, .correctedErrors = 2}}}},
    {"NvmlFailingToStartLeavesANoteAndAmdgpuIsAsked",
     "init !9\n" + kNvmlCard,
     AmdgpuFile("ras/umc_err_count", "ue: 0\nce: 2\n"),
     HealthSource::Amdgpu,
     "NVML did not start: Driver Not Loaded (9)",
     {{false, {.source = HealthSource::Amdgpu, .correctedErrors = 2, .uncorrectedErrors = 0}}}},
    {"NvmlFailingToStartWithoutAnotherSource", "init !9\n", nullptr, std::nullopt,
     "NVML did not start: Driver Not Loaded (9)", {}},
    {"AmdgpuCountsDeferredErrorsAsUncorrectable",
     "",
     AmdgpuFile("ras/umc_err_count", "ue: 1\nce: 7\nde: 2\n"),
     HealthSource::Amdgpu,
     "",
     {{false, {.source = HealthSource::Amdgpu, .correctedErrors = 7, .uncorrectedErrors = 3}}}},
    {"AmdgpuBadPagesWithOnePending",
     "",
     AmdgpuFile("ras/gpu_vram_bad_pages",
                "0x00000001 : 0x00001000 : R\n0x00000a2f : 0x00001000 : P\n0x00000b00 : 0x00001000 : F\n"),
     HealthSource::Amdgpu,
     "",
     // The list is read only in full, at the start and the end.
     {{false, {.source = HealthSource::Amdgpu}},
      {true, {.source = HealthSource::Amdgpu, .retiredPagesPending = true, .badPages = 3}}}},
    {"AmdgpuWithoutBadPages",
     "",
     AmdgpuFile("ras/gpu_vram_bad_pages", ""),
     HealthSource::Amdgpu,
     "",
     {{true, {.source = HealthSource::Amdgpu, .retiredPagesPending = false, .badPages = 0}}}},
    {"AmdgpuTemperaturesByTheirLabels",
     "",
     [](const testkit::SysfsTree& tree) {
       tree.AddCard(kCard);
       tree.WriteSensor(kCard, 1, "edge", "45000");
       tree.WriteSensor(kCard, 2, "junction", "52500");
       tree.WriteSensor(kCard, 3, "mem", "61000");
       tree.Write(kCard, "pp_dpm_mclk", "0: 96Mhz \n1: 456Mhz \n2: 1000Mhz *\n");
     },
     HealthSource::Amdgpu,
     "",
     {{false, {.source = HealthSource::Amdgpu, .temperatureC = 52.5, .memoryTemperatureC = 61, .memoryClockMHz = 1000}}}},
    {"AmdgpuEdgeWhereTheCardHasNoJunction",
     "",
     [](const testkit::SysfsTree& tree) {
       tree.AddCard(kCard);
       tree.WriteSensor(kCard, 1, "edge", "45000");
       tree.WriteSensor(kCard, 2, "vddgfx", "99000");
     },
     HealthSource::Amdgpu,
     "",
     {{false, {.source = HealthSource::Amdgpu, .temperatureC = 45}}}},
    {"AmdgpuHostileFilesAreUnknown",
     "",
     [](const testkit::SysfsTree& tree) {
       tree.AddCard(kCard);
       std::string huge;
       while (huge.size() <= 64 * 1024) huge += "ce: 1\n";
       tree.Write(kCard, "ras/umc_err_count", huge);
       tree.Write(kCard, "ras/gpu_vram_bad_pages", "0x00000001 : 0x00001000 : R\n0x2 : 0x1000 : X\n");
       tree.WriteSensor(kCard, 1, "edge", "45000abc");
       tree.WriteSensor(kCard, 2, "mem", "99999999999");
       // A pipe where a file should be: read, it would wait for a writer.
       ASSERT_EQ(mkfifo((tree.Device(kCard) / "pp_dpm_mclk").c_str(), 0600), 0);
     },
     HealthSource::Amdgpu,
     "",
     {{true, {.source = HealthSource::Amdgpu}}}},
    {"AnotherDriversCard",
     "",
     [](const testkit::SysfsTree& tree) {
       tree.AddCard(kCard, "nvidia");
       tree.Write(kCard, "ras/umc_err_count", "ue: 0\nce: 0\n");
     },
     std::nullopt,
     "",
     {}},
    {"CardFolderWithoutADriver",
     "",
     [](const testkit::SysfsTree& tree) { tree.Write(kCard, "ras/umc_err_count", "ue: 0\nce: 0\n"); },
     std::nullopt,
     "",
     {}},
};

TEST_P(CardHealthReaders, ReadFromTheFirstSourceThatKnowsTheCard) {
  const ReaderCase& c = GetParam();
  Script(c.nvmlScript);
  if (c.sysfs) c.sysfs(tree);
  std::string note;
  std::unique_ptr<CardHealthReader> reader = OpenCardHealth(kCard, {tree.Root()}, note);
  EXPECT_EQ(note, c.note);
  ASSERT_EQ(reader != nullptr, c.source.has_value());
  if (!reader) return;
  EXPECT_EQ(reader->Source(), *c.source);
  for (std::size_t i = 0; i < c.reads.size(); ++i) {
    CardHealth expected = c.reads[i].expected;
    expected.source = *c.source;
    EXPECT_EQ(reader->Read(c.reads[i].full), expected) << "read " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CardHealthReaders, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<std::string> CallsMade(const std::filesystem::path& log) {
  std::vector<std::string> calls;
  std::ifstream file(log);
  for (std::string line; std::getline(file, line);) calls.push_back(line);
  return calls;
}

using NvmlCalls = CardHealthReaders;

TEST_F(NvmlCalls, PassReadsAskOnlyTheCheapReadingsAndTheReaderShutsNvmlDown) {
  const std::filesystem::path log = tree.Root() / "calls";
  Script(kNvmlCard + "calls " + log.string() + "\ntemperature 40\n");
  std::string note;
  std::unique_ptr<CardHealthReader> reader = OpenCardHealth(kCard, {tree.Root()}, note);
  ASSERT_TRUE(reader);
  reader->Read(false);
  reader.reset();
  EXPECT_EQ(CallsMade(log), (std::vector<std::string>{"nvmlInit_v2", "nvmlDeviceGetHandleByPciBusId_v2",
                                                      "nvmlDeviceGetTemperature", "nvmlDeviceGetClockInfo",
                                                      "nvmlDeviceGetTotalEccErrors", "nvmlDeviceGetTotalEccErrors",
                                                      "nvmlShutdown"}));
}

TEST_F(NvmlCalls, NvmlThatDoesNotKnowTheCardIsShutDownAndOneThatDidNotStartIsNot) {
  const std::filesystem::path log = tree.Root() / "calls";
  std::string note;
  Script("device 0000:17:00.0\ncalls " + log.string() + "\n");
  EXPECT_FALSE(OpenCardHealth(kCard, {tree.Root()}, note));
  EXPECT_EQ(CallsMade(log),
            (std::vector<std::string>{"nvmlInit_v2", "nvmlDeviceGetHandleByPciBusId_v2", "nvmlShutdown"}));
  std::filesystem::remove(log);
  Script("init !9\ncalls " + log.string() + "\n");
  EXPECT_FALSE(OpenCardHealth(kCard, {tree.Root()}, note));
  EXPECT_EQ(CallsMade(log), (std::vector<std::string>{"nvmlInit_v2"}));
}

TEST_F(NvmlCalls, EachReaderHoldsNvmlOfItsOwn) {
  Script(kNvmlCard + "device 0000:66:00.0\ntemperature 40\n");
  std::string note;
  std::unique_ptr<CardHealthReader> first = OpenCardHealth(kCard, {tree.Root()}, note);
  std::unique_ptr<CardHealthReader> second = OpenCardHealth("0000:66:00.0", {tree.Root()}, note);
  ASSERT_TRUE(first && second);
  first.reset();
  EXPECT_EQ(second->Read(false).temperatureC, 40) << "the first reader's shutdown ended the second's NVML";
}

TEST_F(NvmlCalls, AbsentNvmlIsNoSourceAndNoNote) {
  Script(kNvmlCard);
  std::string note;
  EXPECT_FALSE(OpenNvmlHealth(kCard, note, "libquillotron-absent-nvml.so.1"));
  EXPECT_EQ(note, "");
}

TEST_F(NvmlCalls, NvmlOlderThanRowRemappingLeavesItUnknown) {
  Script(kNvmlCard + "eccMode 1,1\nremappedRows 0,1,1,0\nretiredPagesPending 1\n");
  std::string note;
  std::unique_ptr<CardHealthReader> reader = OpenNvmlHealth(kCard, note, QUILLOTRON_NVML_WITHOUT_REMAPPING);
  ASSERT_TRUE(reader);
  const CardHealth expected{.errorCorrection = true, .retiredPagesPending = true};
  EXPECT_EQ(reader->Read(true), expected);
}

TEST_F(CardHealthReaders, AskNoSourceOfWhatIsNoPciAddress) {
  Script(kNvmlCard);
  tree.AddCard(kCard);
  std::string note;
  for (const char* id : {"", "GPU-12345678-9abc-def0-0123-456789abcdef", "../../../../etc", "0000:65:00.0/.."})
    EXPECT_FALSE(OpenCardHealth(id, {tree.Root()}, note)) << id;
  // The address as a person types it is the same card.
  std::unique_ptr<CardHealthReader> reader = OpenCardHealth("65:00.0", {tree.Root()}, note);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->Source(), HealthSource::Nvml);
}

}  // namespace
}  // namespace quillotron
