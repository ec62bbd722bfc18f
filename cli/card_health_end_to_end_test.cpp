// quillotron-cli run on a card that tells its own health: PoCL's processor
// device made a small GPU at a PCI address by the fault shim, with the
// stand-in NVML found on the library path as NVIDIA's would be, or a
// made-up amdgpu sysfs given as --sysfs. The card's word reaches the log,
// the exit status, the JSON Lines, the metrics and the report, and the plan
// always runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "testing/cli_run_fixture.h"
#include "testing/sysfs_tree.h"

namespace quillotron {
namespace {

using testing_support::ProgramResult;
using testing_support::Subprocess;
using testkit::LogLines;
using testkit::ReadFile;

const std::string kCard = "0000:65:00.0";
const std::string kStandInFolder = QUILLOTRON_NVML_STANDIN_FOLDER;
// Two loops of the quick plan: four passes.
const std::vector<std::string> kQuickRun = {"--plan",  "quick",     "--loops",   "2", "--memory-limit",
                                            "32",      "--seed",    "12345",     "--json", "run.jsonl",
                                            "--prometheus", "run.prom"};
constexpr std::size_t kPasses = 4;

using Sysfs = std::function<void(const testkit::SysfsTree&)>;

// An amdgpu card at kCard with its error counts, bad pages and sensors.
Sysfs AmdgpuCard(const std::string& umcErrorCount, const std::string& badPages) {
  return [=](const testkit::SysfsTree& tree) {
    tree.AddCard(kCard);
    tree.Write(kCard, "ras/umc_err_count", umcErrorCount);
    tree.Write(kCard, "ras/gpu_vram_bad_pages", badPages);
    tree.WriteSensor(kCard, 1, "edge", "41000");
    tree.WriteSensor(kCard, 2, "mem", "52500");
  };
}

const std::string kOneBadPage = "0x00000001 : 0x00001000 : R\n";

struct HealthCase {
  const char* name;
  // The stand-in NVML's script (standin_script.h); none: no NVML on the
  // library path.
  std::string nvmlScript;
  // The made-up sysfs given as --sysfs; none: the option is not given.
  Sysfs sysfs;
  // amdgpu files that change once the start line is out, as a driver's
  // counts change while the card is tested.
  std::vector<std::pair<std::string, std::string>> changes;
  // Lines the log has in this order, among others; {N} stands for a number.
  std::vector<std::string> lines;
  int status;
  // The `health` event at the start, whole; null: no `health` events.
  nlohmann::json startHealth;
  // The `end` event's `health` without its time-bound `correctedPerHour`,
  // and its `healthReason` ("" when it has none).
  nlohmann::json endHealth;
  std::string healthReason;
};

std::regex Pattern(const std::string& line) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  std::string escaped = std::regex_replace(line, special, "\\$&");
  static const std::regex number(R"(\\\{N\\\})");
  return std::regex(std::regex_replace(escaped, number, "[0-9.]+"));
}

// The lines of `expected` found in `output` in that order, each once.
void ExpectLinesInOrder(const std::string& output, const std::vector<std::string>& expected) {
  const std::vector<std::string> lines = LogLines(output);
  auto next = lines.begin();
  for (const std::string& line : expected) {
    const std::regex pattern = Pattern(line);
    next = std::find_if(next, lines.end(), [&](const std::string& l) { return std::regex_match(l, pattern); });
    ASSERT_NE(next, lines.end()) << "no line \"" << line << "\" in its place in\n" << output;
    ++next;
  }
}

const std::string kNvmlStart =
    "Card health from NVML: ECC on; 0 corrected and 0 uncorrectable errors; no rows waiting to be remapped; no "
    "pages waiting to be retired.";
const std::string kNvmlCounters =
    "device 0000:65:00.0\neccMode 1,1\nretiredPagesPending 0\ntemperature 45\nmemoryClock 1215\n";
const nlohmann::json kNvmlStartHealth = {{"event", "health"},
                                         {"when", "start"},
                                         {"source", "nvml"},
                                         {"errorCorrection", true},
                                         {"temperatureC", 45.0},
                                         {"memoryClockMHz", 1215},
                                         {"correctedErrors", 0},
                                         {"uncorrectedErrors", 0},
                                         {"remappedRows", {{"corrected", 0}, {"uncorrected", 0}, {"pending", false}, {"failed", false}}},
                                         {"retiredPagesPending", false}};
// The amdgpu card's first reading: no errors, one bad page.
const nlohmann::json kAmdgpuStartHealth = {{"event", "health"},
                                           {"when", "start"},
                                           {"source", "amdgpu"},
                                           {"temperatureC", 41.0},
                                           {"memoryTemperatureC", 52.5},
                                           {"correctedErrors", 0},
                                           {"uncorrectedErrors", 0},
                                           {"retiredPagesPending", false},
                                           {"badPages", 1}};
const std::string kFirstPass = "\t[test 1/2 pass 1/1] Random data, sequential";
const std::string kLastPass = "\t[test 2/2 pass 1/1] Own address, all tested memory";

nlohmann::json With(nlohmann::json json, const nlohmann::json& changes) {
  json.merge_patch(changes);
  return json;
}

// The NVML script's answers come call by call: at the start, after each of
// the four passes, at the end; the repair state only at the start and the
// end.
const HealthCase kCases[] = {
    {"EccOff",
     "device 0000:65:00.0\neccMode 0,0\ntemperature 40\n",
     nullptr,
     {},
     {"Card health from NVML: ECC off.", kFirstPass, "Card health at the end: highest temperature 40 C.",
      "All tests OK."},
     0,
     {{"event", "health"}, {"when", "start"}, {"source", "nvml"}, {"errorCorrection", false}, {"temperatureC", 40.0}},
     {{"source", "nvml"}, {"highestTemperatureC", 40.0}},
     ""},
    {"CountersNotSupported",
     "device 0000:65:00.0\neccMode 1,1\ncorrected !3\nuncorrected !3\nremappedRows !3\n",
     nullptr,
     {},
     {"Card health from NVML: ECC on.", kFirstPass, "Card health at the end: no readings.", "All tests OK."},
     0,
     {{"event", "health"}, {"when", "start"}, {"source", "nvml"}, {"errorCorrection", true}},
     {{"source", "nvml"}},
     ""},
    {"CorrectedErrorsRisingAreCountedAndPass",
     kNvmlCounters + "corrected 0 2 3 5 8 13\nuncorrected 0\nremappedRows 0,0,0,0\n",
     nullptr,
     {},
     {kNvmlStart, kFirstPass,
      "Card health at the end: 13 corrected and 0 uncorrectable errors during the run ({N} corrected per hour); "
      "highest temperature 45 C.",
      "All tests OK."},
     0,
     kNvmlStartHealth,
     {{"source", "nvml"}, {"correctedErrors", 13}, {"uncorrectedErrors", 0}, {"highestTemperatureC", 45.0}},
     ""},
    {"UncorrectableErrorMidRunFails",
     kNvmlCounters + "corrected 0\nuncorrected 0 0 1\nremappedRows 0,0,0,0\n",
     nullptr,
     {},
     {kNvmlStart, kFirstPass, kLastPass,
      "Card health at the end: 0 corrected and 1 uncorrectable error during the run; highest temperature 45 C.",
      "\tCard health fails the run: the card counted 1 uncorrectable memory error during the run.",
      "Outcome: FAILED!"},
     1,
     kNvmlStartHealth,
     {{"source", "nvml"}, {"correctedErrors", 0}, {"uncorrectedErrors", 1}, {"highestTemperatureC", 45.0}},
     "the card counted 1 uncorrectable memory error during the run"},
    {"RemapPendingAtTheStartFailsWithTheResetAdvice",
     kNvmlCounters + "corrected 0\nuncorrected 0\nremappedRows 0,1,1,0\n",
     nullptr,
     {},
     {"Card health from NVML: ECC on; 0 corrected and 0 uncorrectable errors; rows waiting to be remapped; no pages "
      "waiting to be retired.",
      "The card fails this run whatever the tests find: rows are waiting to be remapped: reset the GPU, then test "
      "again.",
      kFirstPass, kLastPass, "\tCard health fails the run: rows are waiting to be remapped: reset the GPU, then test again.",
      "Outcome: FAILED!"},
     1,
     With(kNvmlStartHealth, {{"remappedRows", {{"uncorrected", 1}, {"pending", true}}}}),
     {{"source", "nvml"}, {"correctedErrors", 0}, {"uncorrectedErrors", 0}, {"highestTemperatureC", 45.0}},
     "rows are waiting to be remapped: reset the GPU, then test again"},
    {"RemapFailureAtTheEndFails",
     kNvmlCounters + "corrected 0\nuncorrected 0\nremappedRows 0,0,0,0 0,1,0,1\n",
     nullptr,
     {},
     {kNvmlStart, kFirstPass, kLastPass,
      "\tCard health fails the run: row remapping failed: the card's memory cannot be repaired.", "Outcome: FAILED!"},
     1,
     kNvmlStartHealth,
     {{"source", "nvml"}, {"correctedErrors", 0}, {"uncorrectedErrors", 0}, {"highestTemperatureC", 45.0}},
     "row remapping failed: the card's memory cannot be repaired"},
    // Deferred errors count as uncorrectable ones.
    {"AmdgpuUncorrectableErrorsRisingFail",
     "",
     AmdgpuCard("ue: 0\nce: 0\n", kOneBadPage),
     {{"ras/umc_err_count", "ue: 1\nce: 4\nde: 1\n"}},
     {"Card health from amdgpu: 0 corrected and 0 uncorrectable errors; no pages waiting to be retired; 1 bad page.",
      kFirstPass,
      "Card health at the end: 4 corrected and 2 uncorrectable errors during the run ({N} corrected per hour); 0 "
      "bad pages added; highest temperature 41 C; highest memory temperature 52.5 C.",
      "\tCard health fails the run: the card counted 2 uncorrectable memory errors during the run.",
      "Outcome: FAILED!"},
     1,
     kAmdgpuStartHealth,
     {{"source", "amdgpu"},
      {"correctedErrors", 4},
      {"uncorrectedErrors", 2},
      {"badPagesAdded", 0},
      {"highestTemperatureC", 41.0},
      {"highestMemoryTemperatureC", 52.5}},
     "the card counted 2 uncorrectable memory errors during the run"},
    {"AmdgpuBadPagesAddedFail",
     "",
     AmdgpuCard("ue: 0\nce: 0\n", kOneBadPage),
     {{"ras/gpu_vram_bad_pages", kOneBadPage + "0x00000a2f : 0x00001000 : R\n"}},
     {"Card health from amdgpu: 0 corrected and 0 uncorrectable errors; no pages waiting to be retired; 1 bad page.",
      kFirstPass,
      "Card health at the end: 0 corrected and 0 uncorrectable errors during the run; 1 bad page added; highest "
      "temperature 41 C; highest memory temperature 52.5 C.",
      "\tCard health fails the run: the card marked 1 memory page bad during the run.", "Outcome: FAILED!"},
     1,
     kAmdgpuStartHealth,
     {{"source", "amdgpu"},
      {"correctedErrors", 0},
      {"uncorrectedErrors", 0},
      {"badPagesAdded", 1},
      {"highestTemperatureC", 41.0},
      {"highestMemoryTemperatureC", 52.5}},
     "the card marked 1 memory page bad during the run"},
    // The next source is asked: here none knows the card.
    {"NvmlThatFailsToStartIsOneLineAndTheRunGoesOn",
     "init !9\ndevice 0000:65:00.0\n",
     nullptr,
     {},
     {"NVML did not start: Driver Not Loaded (9)", kFirstPass, kLastPass, "All tests OK."},
     0,
     nullptr,
     nullptr,
     ""},
};

class CardHealthRun : public testkit::CliRunTest {
 protected:
  void SetUp() override {
    CliRunTest::SetUp();
    UseKernelFile();
  }

  // The shim's small GPU at kCard, NVML answering `nvmlScript` when there
  // is one.
  std::vector<std::string> Settings(const std::string& nvmlScript) const {
    std::vector<std::string> settings = testkit::kSmallGpu;
    settings.push_back("QUILLOTRON_SHIM_IDENTITY=1:1,style=khr,pci=" + kCard);
    if (!nvmlScript.empty()) {
      std::ofstream(folder_ / "nvml-script") << nvmlScript;
      settings.push_back("LD_LIBRARY_PATH=" + kStandInFolder);
      settings.push_back("QUILLOTRON_NVML_SCRIPT=" + (folder_ / "nvml-script").string());
    }
    return settings;
  }

  std::vector<std::string> Arguments(const testkit::SysfsTree* sysfs) const {
    std::vector<std::string> arguments = {testkit::kCli, "run"};
    arguments.insert(arguments.end(), kQuickRun.begin(), kQuickRun.end());
    if (sysfs) arguments.insert(arguments.end(), {"--sysfs", sysfs->Root().string()});
    return arguments;
  }
};

// sysfs never shows a file half written: the new text takes the file's
// place whole.
void Replace(const testkit::SysfsTree& tree, const std::string& relative, const std::string& text) {
  tree.Write(kCard, relative + ".new", text);
  std::filesystem::rename(tree.Device(kCard) / (relative + ".new"), tree.Device(kCard) / relative);
}

TEST_F(CardHealthRun, TheCardsWordReachesTheLogTheExitStatusAndTheEvents) {
  for (const HealthCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder_ / "run.jsonl");
    testkit::SysfsTree tree;
    if (c.sysfs) c.sysfs(tree);
    Subprocess process(Arguments(c.sysfs ? &tree : nullptr), Environment(Settings(c.nvmlScript)), folder_.string());
    if (!c.changes.empty()) {
      ASSERT_TRUE(process.WaitFor("Card health from amdgpu")) << process.Output();
      for (const auto& [relative, text] : c.changes) Replace(tree, relative, text);
    }
    ASSERT_EQ(process.Wait(), c.status) << process.Output();
    ExpectLinesInOrder(process.Output(), c.lines);

    const testkit::JsonLinesCheck check = Events();
    ASSERT_FALSE(check.events.empty());
    std::vector<nlohmann::json> health;
    std::size_t passes = 0;
    for (const nlohmann::json& event : check.events) {
      if (event["event"] == "health") health.push_back(event);
      if (event["event"] == "pass") ++passes;
    }
    EXPECT_EQ(passes, kPasses) << "the plan runs whatever the card says";
    const nlohmann::json& end = check.events.back();
    EXPECT_EQ(end["exitStatus"], c.status);
    if (c.startHealth.is_null()) {
      EXPECT_TRUE(health.empty());
      EXPECT_FALSE(end.contains("health"));
      EXPECT_EQ(ReadFile(folder_ / "run.prom").find("quillotron_memory_errors_total"), std::string::npos);
      EXPECT_EQ(process.Output().find("Card health"), std::string::npos) << process.Output();
      continue;
    }
    ASSERT_EQ(health.size(), kPasses + 2);
    EXPECT_EQ(health.front(), c.startHealth);
    EXPECT_EQ(health.back()["when"], "end");
    nlohmann::json endHealth = end["health"];
    endHealth.erase("correctedPerHour");
    EXPECT_EQ(endHealth, c.endHealth);
    EXPECT_EQ(end.value("healthReason", ""), c.healthReason);
    EXPECT_EQ(end["outcome"], c.status == 0 ? "ok" : "failed");
  }
}

// Masks what differs from one run to the next (times, durations,
// bandwidths), so that two runs' outputs compare byte for byte.
std::string WithoutTimes(const std::string& text) {
  static const std::pair<std::regex, std::string> varying[] = {
      {std::regex(R"(Time: [^\n]*)"), "Time: T"},
      {std::regex(R"((Test|Total) time: +[0-9]+ ms)"), "$1 time: T ms"},
      {std::regex(R"re("(time|milliseconds|gigabytesPerSecond|wallSeconds)":("[^"]*"|[0-9.e+-]+))re"), "\"$1\":T"},
      {std::regex(R"(((timestamp_seconds|duration_seconds|bytes_per_second)\{[^}]*\}) [0-9.e+-]+)"), "$1 T"},
  };
  std::string masked = text;
  for (const auto& [pattern, replacement] : varying) masked = std::regex_replace(masked, pattern, replacement);
  return masked;
}

// NVML that knows other cards only, an amdgpu sysfs with another card: the
// run is as one where neither is there, every output the same.
TEST_F(CardHealthRun, ACardNoSourceKnowsRunsAsIfNoneWereThere) {
  struct Outputs {
    std::string log, events, metrics;
  };
  const auto run = [&](const std::vector<std::string>& arguments, const std::vector<std::string>& settings) {
    std::filesystem::remove(folder_ / "run.jsonl");
    std::filesystem::remove(folder_ / "run.prom");
    const ProgramResult result = testing_support::RunProgram(arguments, Environment(settings), folder_.string());
    EXPECT_EQ(result.status, 0) << result.output;
    return Outputs{WithoutTimes(testkit::LogText(result.output)), WithoutTimes(ReadFile(folder_ / "run.jsonl")),
                   WithoutTimes(ReadFile(folder_ / "run.prom"))};
  };
  testkit::SysfsTree otherCards;
  otherCards.AddCard("0000:66:00.0");
  otherCards.Write("0000:66:00.0", "ras/umc_err_count", "ue: 3\nce: 5\n");
  const Outputs without = run(Arguments(nullptr), Settings(""));
  const Outputs with = run(Arguments(&otherCards), Settings("device 0000:66:00.0\neccMode 1,1\nuncorrected 1\n"));
  EXPECT_EQ(with.log, without.log);
  EXPECT_EQ(with.events, without.events);
  EXPECT_EQ(with.metrics, without.metrics);
  EXPECT_EQ(without.log.find("Card health"), std::string::npos) << without.log;
}

// The readings' temperatures, as they rise and fall, in the events, the
// metrics (the last reading) and the report (the highest, and the chart
// beside the bandwidth).
TEST_F(CardHealthRun, TemperaturesReachTheEventsTheMetricsAndTheReport) {
  const std::string script = "device 0000:65:00.0\ntemperature 45 50 61 58 52 48\nmemoryClock 1215\n";
  Subprocess process(Arguments(nullptr), Environment(Settings(script)), folder_.string());
  ASSERT_EQ(process.Wait(), 0) << process.Output();
  std::vector<double> temperatures;
  for (const nlohmann::json& event : Events().events)
    if (event["event"] == "health") temperatures.push_back(event["temperatureC"]);
  EXPECT_EQ(temperatures, (std::vector<double>{45, 50, 61, 58, 52, 48}));
  ExpectLinesInOrder(process.Output(), {"Card health at the end: highest temperature 61 C."});

  const std::string metrics = ReadFile(folder_ / "run.prom");
  EXPECT_NE(metrics.find("\nquillotron_temperature_celsius{device=\"1:1\",name=\""), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("pci_bus_id=\"" + kCard + "\",uuid=\"\",sensor=\"gpu\"} 48\n"), std::string::npos) << metrics;

  const ProgramResult report = testing_support::RunProgram(
      {testkit::kCli, "report", "run.jsonl", "--json", "--html", "report.html"}, Environment({}), folder_.string());
  ASSERT_EQ(report.status, 0) << report.output;
  // The device's summary, before the line of its card.
  const nlohmann::json summary = nlohmann::json::parse(report.output.substr(0, report.output.find('\n')));
  EXPECT_EQ(summary["health"]["source"], "nvml");
  EXPECT_EQ(summary["health"]["readings"], kPasses + 2);
  EXPECT_EQ(summary["health"]["temperatureC"], 48.0);
  EXPECT_EQ(summary["health"]["highestTemperatureC"], 61.0);
  const std::string page = ReadFile(folder_ / "report.html");
  std::smatch chart;
  ASSERT_TRUE(std::regex_search(page, chart, std::regex("class=\"temperature-gpu\" points=\"([^\"]*)\"")))
      << "no temperature chart in the page";
  EXPECT_GE(std::count(chart[1].first, chart[1].second, ','), 4) << chart[1];
}

}  // namespace
}  // namespace quillotron
