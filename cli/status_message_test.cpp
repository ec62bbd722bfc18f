#include "cli/status_message.h"

#include <gtest/gtest.h>

namespace quillotron {
namespace {

using Json = nlohmann::json;
using std::chrono::hours;
using std::chrono::seconds;

constexpr seconds kWeek = hours(7 * 24);

// A card's run from the lines `run --json` writes for it.
DeviceSummary RunOf(const std::string& pci, const std::vector<std::string>& lines) {
  DeviceSummary run;
  Json start = {{"event", "start"},
                {"time", "2026-12-31T02:30:36Z"},
                {"device", {{"name", "GPU"}, {"globalMemory", 1 << 26}}},
                {"chunks", {1 << 26}}};
  if (!pci.empty()) start["device"]["pciBusId"] = pci;
  EXPECT_TRUE(AbsorbEvent(run, start));
  for (const std::string& line : lines) EXPECT_TRUE(AbsorbEvent(run, Json::parse(line))) << line;
  return run;
}

const std::string kOk = R"({"event":"end","outcome":"ok","exitStatus":0})";
const std::string kFault =
    R"({"event":"fault","loop":1,"test":1,"pass":1,"chunk":0,"chunkOffset":33559092,"testedOffset":33559092,)"
    R"("expected":0,"found":32,"badWords":1,"addresses":[{"chunk":0,"chunkOffset":33559092,)"
    R"("testedOffset":33559092,"expected":0,"found":32}],"addressCount":1})";
const std::string kFailed = R"({"event":"end","outcome":"failed","exitStatus":1})";

StatusCard Card(const std::string& pci, const std::vector<std::string>& lines,
                std::optional<CardHealth> now = std::nullopt) {
  return {RunOf(pci, lines), now};
}

CardHealth Amdgpu(std::uint64_t uncorrected, std::uint64_t badPages = 0, bool pending = false) {
  return {.source = HealthSource::Amdgpu,
          .correctedErrors = 0,
          .uncorrectedErrors = uncorrected,
          .retiredPagesPending = pending,
          .badPages = badPages};
}

struct StatusCase {
  const char* name;
  std::vector<StatusCard> cards;
  seconds age;
  PluginStatus expected;
};

TEST(StatusMessage, EachCaseGivesItsLineAndExitStatus) {
  const std::string amdHealth = R"({"event":"health","when":"end","source":"amdgpu","badPages":2})";
  const std::vector<StatusCase> cases = {
      {"all cards passed", {Card("0000:65:00.0", {kOk}), Card("0000:b3:00.0", {kOk})}, hours(3),
       {0, "all 2 GPUs passed 3 h ago"}},
      {"one card passed", {Card("0000:65:00.0", {kOk})}, seconds(125), {0, "GPU 0000:65:00.0 passed 2 min ago"}},
      {"a fault names its lowest byte and the run's day",
       {Card("0000:65:00.0", {kFault, kFailed})}, hours(3),
       {1, "GPU 0000:65:00.0: memory fault at 0x2001234, 2026-12-31"}},
      {"a fault in a run without its end", {Card("0000:65:00.0", {kFault})}, hours(3),
       {1, "GPU 0000:65:00.0: memory fault at 0x2001234, 2026-12-31"}},
      {"the card's word failed the run",
       {Card("0000:65:00.0",
             {R"({"event":"end","outcome":"failed","exitStatus":1,"healthReason":"row remapping failed"})"})},
       hours(1), {1, "GPU 0000:65:00.0: row remapping failed, 2026-12-31"}},
      {"a hang is the card's",
       {Card("0000:65:00.0", {R"({"event":"end","outcome":"incomplete","exitStatus":2,"hung":true})"})}, hours(1),
       {1, "GPU 0000:65:00.0: hung during the test, 2026-12-31"}},
      {"a stopped run tells nothing",
       {Card("0000:65:00.0", {R"({"event":"end","outcome":"stopped","exitStatus":3})"})}, hours(1),
       {2, "GPU 0000:65:00.0: test stopped before its end, 2026-12-31"}},
      {"an incomplete run names its error",
       {Card("0000:65:00.0", {R"({"event":"error","code":464,"message":"x"})",
                              R"({"event":"end","outcome":"incomplete","exitStatus":2})"})},
       hours(1), {2, "GPU 0000:65:00.0: test incomplete: error 464, 2026-12-31"}},
      {"a run without its end", {Card("0000:65:00.0", {})}, hours(1),
       {2, "GPU 0000:65:00.0: test without its end: still running, or killed, 2026-12-31"}},
      {"a stale result", {Card("0000:65:00.0", {kOk})}, kWeek + seconds(1), {2, "no result younger than 7d"}},
      {"a stale fault is no verdict", {Card("0000:65:00.0", {kFault, kFailed})}, kWeek + seconds(1),
       {2, "no result younger than 7d"}},
      {"uncorrectable errors now, even on a stale result", {Card("0000:65:00.0", {kOk}, Amdgpu(2))},
       kWeek + seconds(1), {1, "GPU 0000:65:00.0: 2 uncorrectable memory errors now"}},
      {"pages pending now", {Card("0000:65:00.0", {kOk}, Amdgpu(0, 0, true))}, hours(1),
       {1, "GPU 0000:65:00.0: pages waiting to be retired now"}},
      {"pages marked bad since the run", {Card("0000:65:00.0", {amdHealth, kOk}, Amdgpu(0, 5))}, hours(1),
       {1, "GPU 0000:65:00.0: 3 pages marked bad since the run"}},
      {"bad pages the run already saw", {Card("0000:65:00.0", {amdHealth, kOk}, Amdgpu(0, 2))}, hours(1),
       {0, "GPU 0000:65:00.0 passed 1 h ago"}},
      {"a clean card now passes on its result", {Card("0000:65:00.0", {kOk}, Amdgpu(0))}, hours(50),
       {0, "GPU 0000:65:00.0 passed 2 d ago"}},
      {"the lowest PCI address is named, the others counted",
       {Card("0000:b3:00.0", {kFault, kFailed}), Card("0000:65:00.0", {kOk}, Amdgpu(1)),
        Card("0000:17:00.0", {kFault, kFailed}), Card("0000:ca:00.0", {kOk})},
       hours(1), {1, "GPU 0000:17:00.0: memory fault at 0x2001234, 2026-12-31 (+2 more)"}},
      {"a problem outranks an unknown",
       {Card("0000:17:00.0", {}), Card("0000:65:00.0", {kFault, kFailed})}, hours(1),
       {1, "GPU 0000:65:00.0: memory fault at 0x2001234, 2026-12-31"}},
      {"a card without a PCI address comes after, by its device",
       {Card("", {kFault, kFailed}), Card("0000:65:00.0", {kFault, kFailed})}, hours(1),
       {1, "GPU 0000:65:00.0: memory fault at 0x2001234, 2026-12-31 (+1 more)"}},
      {"no card", {}, hours(1), {2, "the result names no card"}},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PluginStatus status = StatusOf(c.cards, c.age, kWeek);
    EXPECT_EQ(status.exit, c.expected.exit);
    EXPECT_EQ(status.message, c.expected.message);
    EXPECT_LE(status.message.size(), kMostStatusBytes);
  }
}

TEST(StatusMessage, ALongLineIsCutAtACharactersStart) {
  // "é" is two bytes: the 80th byte would be half of one.
  const std::string text = std::string(79, 'a') + "\xC3\xA9" + "b";
  EXPECT_EQ(FittedMessage(text), std::string(79, 'a'));
  EXPECT_EQ(FittedMessage(std::string(80, 'a')), std::string(80, 'a'));
  EXPECT_EQ(FittedMessage(std::string(78, 'a') + "\xE2\x82\xAC"), std::string(78, 'a'));

  // A driver's long message in an incomplete run stays within the limit,
  // without its day.
  DeviceSummary run = RunOf("0000:65:00.0", {R"({"event":"end","outcome":"incomplete","exitStatus":2,"message":")" +
                                                std::string(100, 'x') + R"("})"});
  const PluginStatus status = StatusOf({{run, std::nullopt}}, hours(1), kWeek);
  EXPECT_EQ(status.exit, 2);
  EXPECT_EQ(status.message, FittedMessage("GPU 0000:65:00.0: test incomplete: " + std::string(100, 'x')));
}

TEST(StatusMessage, TheMaxAgeIsSaidAsTheOptionTakesIt) {
  EXPECT_EQ(NoResultYoungerThan(hours(7 * 24)), "no result younger than 7d");
  EXPECT_EQ(NoResultYoungerThan(seconds(5400)), "no result younger than 1h30m");
}

}  // namespace
}  // namespace quillotron
