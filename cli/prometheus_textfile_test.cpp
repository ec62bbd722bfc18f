#include "cli/prometheus_textfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
  const std::string text = PrometheusText({ok, failed}, previous);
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
  EXPECT_TRUE(Has(PrometheusText({failed}, ""), "quillotron_last_success_timestamp_seconds{" + kPlainLabels + "} 0"))
      << "never succeeded";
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
  EXPECT_EQ(Files(), 1u);

  textfile.Event("1:1", nlohmann::ordered_json::parse(R"({"event":"end","outcome":"ok"})"));
  textfile.Ended("1:2", "failed");
  EXPECT_EQ(textfile.Finish(), 0);
  text = Read();
  EXPECT_TRUE(Has(text, "quillotron_outcome{" + kNamedLabels + ",outcome=\"ok\"} 1")) << text;
  EXPECT_TRUE(Has(text, "quillotron_bad_words{" + kPlainLabels + "} 7")) << text;
  EXPECT_EQ(Files(), 1u);
}

TEST_F(PrometheusFile, TellsWhyAFileCannotBeWritten) {
  EXPECT_EQ(ProbeFolder(path_), 0);
  EXPECT_EQ(Files(), 0u) << "the probe leaves nothing";
  EXPECT_EQ(ProbeFolder((folder_ / "missing" / "quillotron.prom").string()), ENOENT);
  EXPECT_EQ(ReplaceFile((folder_ / "missing" / "quillotron.prom").string(), "x\n"), ENOENT);
  std::filesystem::create_directories(path_);  // a folder where the file should go
  EXPECT_NE(ReplaceFile(path_, "x\n"), 0);
  EXPECT_EQ(Files(), 1u) << "no temporary file stays behind";
}

}  // namespace
}  // namespace quillotron
