#include "cli/prometheus_textfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quillotron {
namespace {

const MetricLabels kNamed{"1:1", "NVIDIA A100", "0000:65:00.0", "12345678-9abc-def0-0123-456789abcdef"};
const MetricLabels kPlain{"1:2", "pthread \"cpu\"\\x", "", ""};
const std::string kPlainLabels = R"(device="1:2",name="pthread \"cpu\"\\x",pci_bus_id="",uuid="")";
const std::string kNamedLabels =
    R"(device="1:1",name="NVIDIA A100",pci_bus_id="0000:65:00.0",uuid="12345678-9abc-def0-0123-456789abcdef")";

bool Has(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos;
}

TEST(PrometheusTextfile, WritesEverySeriesWithItsLabelsAndKeepsTheLastSuccess) {
  DeviceMetrics ok{.labels = kNamed, .outcome = "ok", .lastRun = 1797328800, .testedBytes = 1 << 30,
                   .passBytes = 3000, .passMilliseconds = 2, .runSeconds = 61.5};
  DeviceMetrics failed{.labels = kPlain, .outcome = "failed", .lastRun = 1797328801, .badWords = 3,
                       .failingPasses = 1};
  const std::string previous = "quillotron_last_success_timestamp_seconds{" + kPlainLabels + "} 1797000000\n" +
                               "quillotron_last_success_timestamp_seconds{" + kNamedLabels + "} 1796000000\n";
  const std::string text = PrometheusText({ok, failed}, previous, 1797328802);
  const std::vector<std::string> lines = {
      "# TYPE quillotron_last_run_timestamp_seconds gauge",
      "quillotron_last_run_timestamp_seconds{" + kNamedLabels + "} 1797328800",
      "quillotron_last_success_timestamp_seconds{" + kNamedLabels + "} 1797328800",
      // A run that failed keeps the success the file told before.
      "quillotron_last_success_timestamp_seconds{" + kPlainLabels + "} 1797000000",
      "quillotron_outcome{" + kNamedLabels + ",outcome=\"ok\"} 1",
      "quillotron_outcome{" + kNamedLabels + ",outcome=\"failed\"} 0",
      "quillotron_outcome{" + kPlainLabels + ",outcome=\"failed\"} 1",
      "quillotron_outcome{" + kPlainLabels + ",outcome=\"incomplete\"} 0",
      "quillotron_bad_words{" + kPlainLabels + "} 3",
      "quillotron_failing_passes{" + kPlainLabels + "} 1",
      "quillotron_tested_bytes{" + kNamedLabels + "} 1073741824",
      "quillotron_bandwidth_bytes_per_second{" + kNamedLabels + "} 1500000",
      "quillotron_bandwidth_bytes_per_second{" + kPlainLabels + "} 0",
      "quillotron_run_duration_seconds{" + kNamedLabels + "} 61.5",
  };
  for (const std::string& line : lines) EXPECT_TRUE(Has(text, line)) << line << "\n" << text;
  EXPECT_TRUE(Has(PrometheusText({failed}, "", 1797328802),
                  "quillotron_last_success_timestamp_seconds{" + kPlainLabels + "} 0"))
      << "never succeeded";
}

// The file of another job on the same node: its card, which also calls
// itself "1:1", failed an hour ago; a card without a PCI address ran 40
// days ago; and lines that no run of ours writes.
TEST(PrometheusTextfile, KeepsTheSeriesOfOtherRunsDevicesAndReplacesOnlyItsOwn) {
  const double now = 1797328800;
  const std::string other = R"(device="1:1",name="NVIDIA A100",pci_bus_id="0000:b3:00.0",uuid="")";
  const std::string gone = R"(device="1:3",name="old",pci_bus_id="",uuid="")";
  const std::string previous =
      "# HELP quillotron_outcome whatever\n"
      "quillotron_last_run_timestamp_seconds{" + other + "} 1797325200\n"
      "quillotron_outcome{" + other + ",outcome=\"failed\"} 1\n"
      "quillotron_outcome{" + other + ",outcome=\"failed\"} 1\n"
      "quillotron_bad_words{" + other + "} 12\n"
      "quillotron_last_run_timestamp_seconds{" + gone + "} 1793872800\n"
      "quillotron_bad_words{" + gone + "} 1\n"
      // This run's own card, by its PCI address though under another number.
      "quillotron_last_run_timestamp_seconds{" + kNamedLabels + "} 1797000000\n"
      R"(quillotron_bad_words{device="1:2",name="A100",pci_bus_id="0000:65:00.0",uuid=""} 9)" "\n"
      "quillotron_last_success_timestamp_seconds{device=\"1:4\",pci_bus_id=\"0000:65:00.0\"} 1796000000\n"
      "some_other_metric{" + other + "} 1\n"
      "quillotron_bad_words{" + other + ",x=\"unterminated} 1\n"
      "quillotron_bad_words{" + other + ",x=\"y\"} 0x10p0 trailing\n";
  DeviceMetrics ours{.labels = kNamed, .outcome = "failed", .lastRun = now, .badWords = 2};
  const std::string text = PrometheusText({ours}, previous, now);
  for (const std::string& line : {
           "quillotron_outcome{" + other + ",outcome=\"failed\"} 1",
           "quillotron_bad_words{" + other + "} 12",
           "quillotron_bad_words{" + kNamedLabels + "} 2",
           // The card's last success follows it, by its address.
           "quillotron_last_success_timestamp_seconds{" + kNamedLabels + "} 1796000000",
       })
    EXPECT_TRUE(Has(text, line)) << line << "\n" << text;
  for (const std::string& part : {gone, std::string("pci_bus_id=\"0000:65:00.0\",uuid=\"\""),
                                  std::string("some_other_metric"), std::string("whatever"), std::string("x=")})
    EXPECT_EQ(text.find(part), std::string::npos) << part << "\n" << text;
  EXPECT_EQ(text.find("outcome=\"failed\"} 1\nquillotron_outcome{" + other), std::string::npos)
      << "a series given twice is kept once\n" << text;
  // Each metric once, its series together, as Prometheus requires.
  size_t types = 0;
  for (size_t at = text.find("# TYPE"); at != std::string::npos; at = text.find("# TYPE", at + 1)) ++types;
  EXPECT_EQ(types, 8u) << text;
  EXPECT_LT(text.find("quillotron_bad_words{" + other), text.find("# TYPE quillotron_failing_passes")) << text;
}

// The card's own word, for the card a source knows, each reading only when
// told; the other device, and a file of no such device, have none of it.
TEST(PrometheusTextfile, WritesTheCardsHealthOnlyWhereASourceKnowsIt) {
  HealthSummary health;
  health.correctedErrors = 18446744073709551615ull;
  health.uncorrectedErrors = 1;
  health.temperatureC = 71.5;
  health.remapPending = true;
  health.remapFailed = false;
  DeviceMetrics nvidia{.labels = kNamed, .outcome = "failed", .lastRun = 1797328800, .health = health};
  DeviceMetrics plain{.labels = kPlain, .outcome = "ok", .lastRun = 1797328800};
  const std::string text = PrometheusText({nvidia, plain}, "", 1797328800);
  for (const std::string& line : {
           std::string("# TYPE quillotron_memory_errors_total counter"),
           "quillotron_memory_errors_total{" + kNamedLabels + ",kind=\"corrected\"} 18446744073709551615",
           "quillotron_memory_errors_total{" + kNamedLabels + ",kind=\"uncorrected\"} 1",
           std::string("# TYPE quillotron_temperature_celsius gauge"),
           "quillotron_temperature_celsius{" + kNamedLabels + ",sensor=\"gpu\"} 71.5",
           "quillotron_remapped_rows_pending{" + kNamedLabels + "} 1",
           "quillotron_remapped_rows_failed{" + kNamedLabels + "} 0",
       })
    EXPECT_TRUE(Has(text, line)) << line << "\n" << text;
  for (const std::string& part : {std::string("sensor=\"memory\""), std::string("quillotron_retired_pages_pending"),
                                  std::string("quillotron_bad_pages"), "_total{" + kPlainLabels})
    EXPECT_EQ(text.find(part), std::string::npos) << part << "\n" << text;

  const std::string without = PrometheusText({plain}, "", 1797328800);
  EXPECT_EQ(without.find("errors_total"), std::string::npos) << without;
  EXPECT_EQ(without.find("celsius"), std::string::npos) << without;
  // Another job's card keeps its health series, under their one HELP line.
  const std::string other = R"(device="1:1",name="MI210",pci_bus_id="0000:c1:00.0",uuid="")";
  const std::string kept =
      PrometheusText({plain},
                     "quillotron_last_run_timestamp_seconds{" + other + "} 1797328000\n"
                     "quillotron_bad_pages{" + other + "} 3\n",
                     1797328800);
  EXPECT_TRUE(Has(kept, "# TYPE quillotron_bad_pages gauge\nquillotron_bad_pages{" + other + "} 3")) << kept;
}

TEST(PrometheusTextfile, LabelValuesAreValidUtf8) {
  DeviceMetrics device{.labels = {"1:1", "card \xff\xfe\"x\"\n", "", ""}};
  const std::string text = PrometheusText({device}, "", 0);
  EXPECT_NE(text.find("name=\"card \xEF\xBF\xBD\xEF\xBF\xBD\\\"x\\\"\\n\""), std::string::npos) << text;
  EXPECT_EQ(text.find('\xff'), std::string::npos);
  EXPECT_NE(PrometheusText({}, "quillotron_bad_words{device=\"1:1\",name=\"\xff\"} 1\n"
                               "quillotron_last_run_timestamp_seconds{device=\"1:1\",name=\"\xff\"} 5\n", 5)
                .find("quillotron_bad_words{device=\"1:1\",name=\"\xEF\xBF\xBD\"} 1\n"),
            std::string::npos)
      << "a kept series too";
}

class PrometheusFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(::testing::TempDir()) / ("quillotron_prom_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "quillotron.prom").string();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Read() const {
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  size_t Files() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder_), {}));
  }
  std::filesystem::path folder_;
  std::string path_;
};

TEST_F(PrometheusFile, ReplacesTheFileAfterEachLoopAndAtTheEndLeavingNoTemporaryFile) {
  PrometheusTextfile textfile(path_, {kNamed, kPlain});
  textfile.Event("1:1", nlohmann::ordered_json::parse(R"({"event":"start","chunks":[1024,2048]})"));
  textfile.Event("1:2", nlohmann::ordered_json::parse(R"({"event":"fault","badWords":7})"));
  textfile.Event("1:2", nlohmann::ordered_json::parse(R"({"event":"loop","loop":1})"));
  EXPECT_FALSE(std::filesystem::exists(path_)) << "no loop has ended yet";
  textfile.Event("1:2", nlohmann::ordered_json::parse(R"({"event":"loop","loop":2})"));
  std::string text = Read();
  EXPECT_TRUE(Has(text, "quillotron_outcome{" + kPlainLabels + ",outcome=\"failed\"} 1")) << text;
  EXPECT_TRUE(Has(text, "quillotron_outcome{" + kNamedLabels + ",outcome=\"incomplete\"} 1"))
      << "a device still in its first loop";
  EXPECT_TRUE(Has(text, "quillotron_tested_bytes{" + kNamedLabels + "} 3072")) << text;
  EXPECT_EQ(Files(), 2u) << "the file and its lock";

  textfile.Event("1:1", nlohmann::ordered_json::parse(R"({"event":"end","outcome":"ok"})"));
  textfile.Ended("1:2", "failed");
  EXPECT_EQ(textfile.Finish(), 0);
  text = Read();
  EXPECT_TRUE(Has(text, "quillotron_outcome{" + kNamedLabels + ",outcome=\"ok\"} 1")) << text;
  EXPECT_TRUE(Has(text, "quillotron_bad_words{" + kPlainLabels + "} 7")) << text;
  EXPECT_EQ(Files(), 2u);
}

// Two runs, one device each, writing one file in turn: each keeps the
// other's series.
TEST_F(PrometheusFile, TwoRunsSharingTheFileKeepEachOthersDevices) {
  const MetricLabels first{"1:1", "A100", "0000:65:00.0", ""};
  const MetricLabels second{"1:1", "A100", "0000:b3:00.0", ""};
  PrometheusTextfile one(path_, {first});
  PrometheusTextfile two(path_, {second});
  one.Event("1:1", nlohmann::ordered_json::parse(R"({"event":"fault","badWords":4})"));
  one.Ended("1:1", "failed");
  EXPECT_EQ(one.Finish(), 0);
  two.Ended("1:1", "ok");
  EXPECT_EQ(two.Finish(), 0);
  const std::string text = Read();
  EXPECT_TRUE(Has(text, "quillotron_outcome{device=\"1:1\",name=\"A100\",pci_bus_id=\"0000:65:00.0\",uuid=\"\","
                        "outcome=\"failed\"} 1")) << text;
  EXPECT_TRUE(Has(text, "quillotron_outcome{device=\"1:1\",name=\"A100\",pci_bus_id=\"0000:b3:00.0\",uuid=\"\","
                        "outcome=\"ok\"} 1")) << text;
  EXPECT_EQ(Files(), 2u) << "the file and its lock";
  EXPECT_TRUE(std::filesystem::is_regular_file(path_ + ".lock"));
}

// What stands at the path or at its lock's: the write fails with a reason
// and leaves no temporary file; a file that is not ours is replaced.
TEST_F(PrometheusFile, TellsWhyAFileCannotBeWritten) {
  PrometheusTextfile missing((folder_ / "missing" / "quillotron.prom").string(), {kNamed});
  EXPECT_EQ(missing.Finish(), ENOENT);
  std::filesystem::create_directories(path_);  // a folder where the file should go
  PrometheusTextfile folder(path_, {kNamed});
  EXPECT_EQ(folder.Finish(), EISDIR);
  EXPECT_EQ(Files(), 2u) << "no temporary file stays behind, only the lock";
  std::filesystem::remove_all(path_);
  std::filesystem::remove(path_ + ".lock");
  std::filesystem::create_directories(path_ + ".lock");
  PrometheusTextfile locked(path_, {kNamed});
  EXPECT_EQ(locked.Finish(), EISDIR);
  std::filesystem::remove_all(path_ + ".lock");
  ASSERT_EQ(mkfifo(path_.c_str(), 0644), 0);
  PrometheusTextfile pipe(path_, {kNamed});
  EXPECT_EQ(pipe.Finish(), 0) << "a pipe is never waited for, and is replaced";
  EXPECT_TRUE(std::filesystem::is_regular_file(path_));
}

}  // namespace
}  // namespace quillotron
