// quillotron-cli run --plan transfer on PoCL made a small GPU by the fault
// shim: a bit inverted as it crosses the bus, on its way into the chunk or
// on its way back to the host, is reported at its exact byte with the way
// it crossed; the re-read tells a byte the chunk holds wrong from one read
// wrong on its way.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "testing/cli_run_fixture.h"

namespace quillotron {
namespace {

using testing_support::ProgramResult;

class TransferPlan : public testkit::CliRunTest {};

TEST_F(TransferPlan, FindsAByteCorruptedOnTheBusAtItsByteWithItsDirection) {
  UseKernelFile();
  const struct {
    const char* direction;
    const char* reread;
    const char* crossing;
  } cases[] = {
      {"toDevice", "stored", "; crossing: host to device; re-read: stored"},
      {"toHost", "readError", "; crossing: device to host; re-read: read error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.direction);
    std::vector<std::string> settings = testkit::kSmallGpu;
    settings.push_back(std::string("QUILLOTRON_SHIM_CORRUPT=chunk=1,offset=4660,bit=3,mode=transfer,direction=") +
                       c.direction);
    const ProgramResult result = Run({"--plan", "transfer", "--json", "run.jsonl"}, settings);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find(c.crossing), std::string::npos) << result.output;

    const testkit::JsonLinesCheck check = Events();
    ASSERT_FALSE(check.events.empty());
    EXPECT_EQ(check.events.front()["plan"], "transfer");
    std::vector<nlohmann::json> faults;
    for (const nlohmann::json& event : check.events) {
      if (event["event"] == "fault") faults.push_back(event);
    }
    ASSERT_EQ(faults.size(), 1u) << result.output;
    const nlohmann::json& fault = faults.front();
    EXPECT_EQ(fault["direction"], c.direction);
    EXPECT_EQ(fault["chunk"], 1);
    EXPECT_EQ(fault["chunkOffset"], 4660);
    EXPECT_EQ(fault["badWords"], 1);
    EXPECT_EQ(fault["expected"].get<int>() ^ fault["found"].get<int>(), 8);
    EXPECT_EQ(fault["reread"], c.reread);
  }
}

// A clean run crosses every chunk both ways, names no direction, and tells
// the bus's rate each way after the pass's time, in the log and in its
// event alike.
TEST_F(TransferPlan, PassesOnCleanMemoryAndTellsTheBusRateEachWay) {
  UseKernelFile();
  const ProgramResult result = Run({"--plan", "transfer", "--json", "run.jsonl"}, testkit::kSmallGpu);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("[test 1/1 pass 1/1] Transfer, host to device and back"), std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("crossing:"), std::string::npos) << result.output;
  std::smatch bus;
  ASSERT_TRUE(std::regex_search(result.output, bus,
                                std::regex(R"(\tTest time:  \d+ ms\n\tBus:  (\d+\.\d) GB/s host to device, )"
                                           R"((\d+\.\d) GB/s device to host\n)")))
      << result.output;

  const testkit::JsonLinesCheck check = Events();
  std::vector<nlohmann::json> passes;
  for (const nlohmann::json& event : check.events) {
    if (event["event"] == "pass") passes.push_back(event);
  }
  ASSERT_EQ(passes.size(), 1u);
  const nlohmann::json& pass = passes.front();
  ASSERT_TRUE(pass.contains("toDeviceGigabytesPerSecond") && pass.contains("toHostGigabytesPerSecond"))
      << pass.dump();
  // The log rounds to one decimal what the event gives to three.
  for (const auto& [field, logged] : {std::pair{"toDeviceGigabytesPerSecond", bus[1].str()},
                                      std::pair{"toHostGigabytesPerSecond", bus[2].str()}}) {
    const double rate = pass[field].get<double>();
    EXPECT_GT(rate, 0) << field;
    EXPECT_NEAR(rate, std::stod(logged), 0.051) << field;
  }
}

}  // namespace
}  // namespace quillotron
