// `quillotron-cli report` of several runs as a user gives them, one file a
// run: each device's summary, then a line for each card with its record
// across the runs, and the same record on the page.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "testing/cli_run_fixture.h"

namespace quillotron {
namespace {

using testkit::ReadFile;
using ReportOfRunsTest = testkit::CliRunTest;

// A run of 1 h on a card of two chunks of 1 MiB (regions of 16 KiB), with a
// fault at `offset` of chunk 0 when it has one.
std::string CardRunFile(const std::string& card, const std::string& time, std::optional<std::uint64_t> offset) {
  std::string file = R"({"event":"start","schema":1,"version":"1.2","time":")" + time +
                     R"(","host":"gpu-node-07","device":{"name":"GPU",)" + card +
                     R"(,"globalMemory":2097152},"seed":1,"chunks":[1048576,1048576],"testedBytes":2097152})" + "\n";
  if (offset) {
    const std::string at = std::to_string(*offset);
    file += R"({"event":"fault","loop":1,"test":1,"pass":1,"chunk":0,"chunkOffset":)" + at + R"(,"testedOffset":)" +
            at + R"(,"expected":0,"found":32,"badWords":1})" + "\n";
  }
  return file + R"({"event":"end","outcome":")" + (offset ? "failed" : "ok") + R"(","milliseconds":3600000})" + "\n";
}

TEST_F(ReportOfRunsTest, JsonEndsWithALineForEachCardAndThePageCarriesTheRecordOfACardRunTwice) {
  const std::string uuid = R"("uuid":"12345678-9abc-def0-0123-456789abcdef")";
  const std::string pci = R"("pciBusId":"0000:65:00.0")";
  // Region 3 of chunk 0 fails on Monday and on Tuesday, at two addresses.
  std::ofstream(folder_ / "mon.jsonl") << CardRunFile(uuid, "2026-12-14T02:00:00Z", 3 * 16384 + 16);
  std::ofstream(folder_ / "tue.jsonl") << CardRunFile(uuid, "2026-12-15T02:00:00Z", 3 * 16384 + 640);
  std::ofstream(folder_ / "wed.jsonl") << CardRunFile(pci, "2026-12-16T02:00:00Z", std::nullopt);
  const ProgramResult report = testing_support::RunProgram(
      {testkit::kCli, "report", "mon.jsonl", "tue.jsonl", "wed.jsonl", "--json", "--html", "page.html"}, {},
      folder_.string());
  ASSERT_EQ(report.status, 0) << report.output;
  const std::vector<std::string> lines = testkit::Lines(report.output);
  ASSERT_EQ(lines.size(), 5u) << report.output;
  for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(nlohmann::json::parse(lines[i]).contains("card")) << lines[i];

  const nlohmann::json twice = nlohmann::json::parse(lines[3]);
  EXPECT_EQ(twice["schema"], 1);
  EXPECT_EQ(twice["card"]["uuid"], "12345678-9abc-def0-0123-456789abcdef");
  EXPECT_EQ(twice["card"]["node"], "mon");
  EXPECT_EQ(twice["card"]["runs"], 2);
  EXPECT_EQ(twice["card"]["failingRuns"], 2);
  EXPECT_EQ(twice["card"]["hours"], 2.0);
  EXPECT_EQ(twice["card"]["dates"], nlohmann::json({"2026-12-14T02:00:00Z", "2026-12-15T02:00:00Z"}));
  EXPECT_EQ(twice["card"]["distinctAddresses"], 2);
  EXPECT_EQ(twice["card"]["repeatedPlaces"], nlohmann::json::parse(R"([{"chunk":0,"region":3,"runs":2}])"));

  const nlohmann::json once = nlohmann::json::parse(lines[4]);
  EXPECT_EQ(once["card"]["uuid"], nullptr);
  EXPECT_EQ(once["card"]["pciBusId"], "0000:65:00.0");
  EXPECT_EQ(once["card"]["node"], "wed");
  EXPECT_EQ(once["card"]["runs"], 1);
  EXPECT_EQ(once["card"]["failingRuns"], 0);
  EXPECT_EQ(once["card"]["repeatedPlaces"], nlohmann::json::array());

  const std::string page = ReadFile(folder_ / "page.html");
  EXPECT_NE(page.find("<h2>Cards across runs</h2>"), std::string::npos);
  EXPECT_NE(page.find("region 3 of chunk 0 failed in 2 of 2 runs: a fixed place, likely one chip"), std::string::npos);
  // The card run once has no record on the page.
  EXPECT_EQ(page.find("PCI 0000:65:00.0 \u00B7 wed</h3>"), std::string::npos);
  EXPECT_NE(page.find("PCI 0000:65:00.0 \u00B7 wed<span"), std::string::npos);
}

}  // namespace
}  // namespace quillotron
