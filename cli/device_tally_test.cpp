#include "cli/device_tally.h"

#include <gtest/gtest.h>

#include "device/device_memory.h"

namespace quillotron {
namespace {

using TallyJson = nlohmann::ordered_json;

// The summary's bounds hold the chunks a run claims, and no more.
static_assert(kMostChunks == static_cast<std::uint64_t>(kMaxChunks));

TEST(DeviceTally, TagsEveryEventWithItsDevice) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"event":"pass","loop":1,"test":1})", R"({"event":"pass","device":"1:3","loop":1,"test":1})"},
      {R"({"event":"end","outcome":"ok"})", R"({"event":"end","device":"1:3","outcome":"ok"})"},
      // The start event's "device" already describes the card.
      {R"({"event":"start","schema":1,"device":{"name":"GPU","driver":"1"},"seed":5})",
       R"({"event":"start","schema":1,"device":{"id":"1:3","name":"GPU","driver":"1"},"seed":5})"},
  };
  for (const auto& [line, tagged] : cases) {
    std::optional<TallyJson> event = TaggedEvent(line, "1:3");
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
    Tally(tally, TallyJson::parse(line));
  EXPECT_EQ(tally.summary.faults, 2u);
  EXPECT_EQ(tally.summary.badWords, 5000000003u);
  EXPECT_EQ(tally.summary.passBytes, 400000000u);
  EXPECT_EQ(tally.summary.passMilliseconds, 200u);
  EXPECT_EQ(tally.summary.outcome, "failed");
  EXPECT_EQ(tally.summary.exitStatus, 1);

  DeviceTally clean;
  clean.device = "1:1";
  Tally(clean, TallyJson::parse(R"({"event":"end","outcome":"ok","exitStatus":0})"));
  DeviceTally died;
  died.device = "10:10";
  EXPECT_EQ(SummaryTable({clean, tally, died}),
            "Device  Outcome     Failing passes     Bad words      GB/s  Tested GiB  Share\n"
            "1:1     OK                       0             0         -           -      -\n"
            "1:2     FAILED                   2    5000000003      2.00           -      -\n"
            "10:10   incomplete               0             0         -           -      -\n");

  // A PCI address of any device brings its column, with "-" for a device
  // that tells none.
  tally.pciBusId = "0000:65:00.0";
  EXPECT_EQ(SummaryTable({clean, tally}),
            "Device  PCI           Outcome     Failing passes     Bad words      GB/s  Tested GiB  Share\n"
            "1:1     -             OK                       0             0         -           -      -\n"
            "1:2     0000:65:00.0  FAILED                   2    5000000003      2.00           -      -\n");
}

// The tested bytes are the start event's, replaced by the sum of the last
// chunk list when the driver took chunks back; the share is of the device's
// global memory, and stops at the whole.
TEST(DeviceTally, ShowsTestedGibAndTheirShareOfTheDevice) {
  const struct {
    const char* device;
    std::vector<const char*> events;
    const char* row;
  } cases[] = {
      {"1:1",
       {R"({"event":"start","device":{"id":"1:1","globalMemory":17179869184},"testedBytes":8589934592})"},
       "1:1     OK                       0             0         -        8.00    50%\n"},
      {"1:2",
       {R"({"event":"start","device":{"id":"1:2","globalMemory":17179869184},"testedBytes":17179869184})",
        R"({"event":"chunks","chunks":[1073741824,536870912]})"},
       "1:2     OK                       0             0         -        1.50     9%\n"},
      // A card without resizable BAR tells a fraction of its memory.
      {"1:3",
       {R"({"event":"start","device":{"id":"1:3","globalMemory":268435456},"testedBytes":254803968})"},
       "1:3     OK                       0             0         -        0.24    95%\n"},
      {"1:4",
       {R"({"event":"start","device":{"id":"1:4","globalMemory":1073741824},"testedBytes":2147483648})"},
       "1:4     OK                       0             0         -        2.00   100%\n"},
      // A start without the device's memory, or a list that is no list of
      // counts, leaves what it cannot tell blank.
      {"1:5", {R"({"event":"start","device":{"id":"1:5"},"testedBytes":1073741824})"},
       "1:5     OK                       0             0         -        1.00      -\n"},
      {"1:6",
       {R"({"event":"start","device":{"id":"1:6","globalMemory":1073741824},"testedBytes":1073741824})",
        R"({"event":"chunks","chunks":[1073741824,"all"]})"},
       "1:6     OK                       0             0         -           -      -\n"},
  };
  for (const auto& c : cases) {
    DeviceTally tally;
    tally.device = c.device;
    for (const char* event : c.events) Tally(tally, TallyJson::parse(event));
    Tally(tally, TallyJson::parse(R"({"event":"end","outcome":"ok","exitStatus":0})"));
    const std::string table = SummaryTable({tally});
    EXPECT_EQ(table.substr(table.find('\n') + 1), c.row) << c.device;
  }
}

DeviceTally Ended(const char* device, const char* pci, const std::vector<const char*>& lines) {
  DeviceTally tally;
  tally.device = device;
  tally.pciBusId = pci;
  for (const char* line : lines) Tally(tally, TallyJson::parse(line));
  return tally;
}

// The verdict after the table words the most serious outcome first, then
// each outcome's devices, as quillotron-fleet's report does.
TEST(DeviceTally, VerdictNamesTheDevicesOfEachOutcome) {
  const DeviceTally ok = Ended("1:1", "", {R"({"event":"end","outcome":"ok","exitStatus":0})"});
  const DeviceTally fault =
      Ended("1:2", "0000:65:00.0",
            {R"({"event":"fault","badWords":1})", R"({"event":"end","outcome":"failed","exitStatus":1})"});
  const DeviceTally byCard = Ended(
      "1:3", "", {R"({"event":"end","outcome":"failed","exitStatus":1,"healthReason":"the card counted 1 error"})"});
  const DeviceTally stopped = Ended("2:1", "", {R"({"event":"end","outcome":"stopped","exitStatus":3})"});
  const DeviceTally died = Ended("2:2", "", {R"({"event":"pass","milliseconds":1})"});
  const std::pair<std::vector<DeviceTally>, const char*> cases[] = {
      {{ok, ok}, "Verdict: OK: 2 devices passed\n"},
      {{ok, fault, byCard, stopped, died},
       "Verdict: FAILED: card health failed on 1:3; memory fault on 1:2 (PCI 0000:65:00.0); incomplete on 2:2; "
       "stopped on 2:1; 1 of 5 devices OK\n"},
      {{ok, stopped}, "Verdict: STOPPED: stopped on 2:1; 1 of 2 devices OK\n"},
      {{}, "Verdict: INCOMPLETE: no results\n"},
  };
  for (const auto& [tallies, verdict] : cases) EXPECT_EQ(VerdictLine(tallies), verdict);
}

}  // namespace
}  // namespace quillotron
