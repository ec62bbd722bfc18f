#include "cli/device_tally.h"

#include <gtest/gtest.h>

namespace quillotron {
namespace {

using Json = nlohmann::ordered_json;

TEST(DeviceTally, TagsEveryEventWithItsDevice) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"event":"pass","loop":1,"test":1})", R"({"event":"pass","device":"1:3","loop":1,"test":1})"},
      {R"({"event":"end","outcome":"ok"})", R"({"event":"end","device":"1:3","outcome":"ok"})"},
      // The start event's "device" already describes the card.
      {R"({"event":"start","schema":1,"device":{"name":"GPU","driver":"1"},"seed":5})",
       R"({"event":"start","schema":1,"device":{"id":"1:3","name":"GPU","driver":"1"},"seed":5})"},
  };
  for (const auto& [line, tagged] : cases) {
    std::optional<Json> event = TaggedEvent(line, "1:3");
    ASSERT_TRUE(event) << line;
    EXPECT_EQ(event->dump(), tagged);
  }
  for (const char* line : {"", "Seed: 5", "[1,2]", R"({"loop":1})", R"({"event":7})", R"({"event":"pass")"})
    EXPECT_EQ(TaggedEvent(line, "1:3"), std::nullopt) << line;
}

TEST(DeviceTally, CountsFaultsBadWordsAndTraffic) {
  DeviceTally tally;
  tally.device = "1:2";
  for (const char* line : {R"({"event":"pass","milliseconds":100,"bytes":300000000})",
                           R"({"event":"fault","badWords":3})", R"({"event":"pass","milliseconds":100,"bytes":100000000})",
                           R"({"event":"fault","badWords":5000000000})",
                           R"({"event":"end","outcome":"failed","exitStatus":1})"})
    Tally(tally, Json::parse(line));
  EXPECT_EQ(tally.failingPasses, 2u);
  EXPECT_EQ(tally.badWords, 5000000003u);
  EXPECT_EQ(tally.bytes, 400000000u);
  EXPECT_EQ(tally.milliseconds, 200u);
  EXPECT_EQ(tally.outcome, "failed");
  EXPECT_EQ(tally.exitStatus, 1);

  DeviceTally clean;
  clean.device = "1:1";
  Tally(clean, Json::parse(R"({"event":"end","outcome":"ok","exitStatus":0})"));
  DeviceTally died;
  died.device = "10:10";
  EXPECT_EQ(SummaryTable({clean, tally, died}),
            "Device  Outcome     Failing passes     Bad words      GB/s\n"
            "1:1     OK                       0             0         -\n"
            "1:2     FAILED                   2    5000000003      2.00\n"
            "10:10   incomplete               0             0         -\n");

  // A PCI address of any device brings its column, with "-" for a device
  // that tells none.
  tally.pciBusId = "0000:65:00.0";
  EXPECT_EQ(SummaryTable({clean, tally}),
            "Device  PCI           Outcome     Failing passes     Bad words      GB/s\n"
            "1:1     -             OK                       0             0         -\n"
            "1:2     0000:65:00.0  FAILED                   2    5000000003      2.00\n");
}

}  // namespace
}  // namespace quillotron
