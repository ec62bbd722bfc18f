/*
 * Checks the closing text from the outside: JSON event lines are parsed and folded with
 * AbsorbEvent, then the resulting summary is searched for expected lines. The parameterized cases
 * each describe a whole run by its events, while the plain tests below them cover the rule of
 * three, the wording of wrong bits and a long address list.
 */
#include "events/end_summary.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace quillotron {
namespace {

using Json = nlohmann::json;

// Two chunks of 256 MiB out of 1 GiB reported, hence the 512 MiB and 50.0 % expected below.
const std::string kStart =
    R"({"event":"start","plan":"quick","device":{"name":"Card","pciBusId":"0000:65:00.0","globalMemory":1073741824},)"
    R"("chunks":[268435456,268435456]})";
// 2,000,000,000 bytes in 1,000 ms make the 2.00 GB/s expected below, in decimal gigabytes.
const std::string kPass = R"({"event":"pass","loop":1,"test":1,"pass":1,"milliseconds":1000,"bytes":2000000000})";
// Offset 4660 is 0x1234, a multiple of 4, so the byte is the lowest of its word. Expecting 32 and
// finding 0 makes word bit 5 stuck at 0.
const std::string kCellFault =
    R"({"event":"fault","loop":1,"test":1,"pass":1,"chunk":0,"chunkOffset":4660,"testedOffset":4660,"expected":32,)"
    R"("found":0,"badWords":1,"reread":"stored","addresses":[{"chunk":0,"chunkOffset":4660,"testedOffset":4660,)"
    R"("expected":32,"found":0}],"addressCount":1})";

// The loop number stays 1 in each event, yet the cases expect the summary to count one loop per
// event. The argument is the planned number, with 0 for an endless run.
std::string Loop(int loops) { return R"({"event":"loop","loop":1,"loops":)" + std::to_string(loops) + "}"; }

std::string Summary(const std::vector<std::string>& lines) {
  DeviceSummary report;
  for (const std::string& line : lines) AbsorbEvent(report, Json::parse(line));
  return EndSummaryText(report, "1:2");
}

// Each event list must begin with kStart, since the test checks the device and plan rows for every
// case.
struct SummaryCase {
  const char* name;
  std::vector<std::string> events;
  std::vector<std::string> present;  // lines, or their beginnings, the summary has
  std::vector<std::string> absent;   // beginnings of lines it must not have

  // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
  // raw bytes.
  friend void PrintTo(const SummaryCase& c, std::ostream* out) { *out << c.name; }
};

class EndSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(EndSummary, SaysWhatTheRunCameTo) {
  const SummaryCase& c = GetParam();
  const std::string text = Summary(c.events);
  EXPECT_TRUE(text.starts_with("Summary of the run\nDevice:      Card (1:2, PCI 0000:65:00.0)\nPlan:        quick\n"))
      << text;
  // The leading line break ties the match to the start of a line, so the same words inside another
  // row do not count.
  for (const std::string& line : c.present)
    EXPECT_NE(text.find("\n" + line), std::string::npos) << line << "\n" << text;
  for (const std::string& line : c.absent) EXPECT_EQ(text.find("\n" + line), std::string::npos) << line << "\n" << text;
}

// In the endless run three passes of 1,000 ms give 3.0 s of clean time and a third of it, 1.0 s.
// The 3,500 ms of the end event are wall time and play no part in that.
INSTANTIATE_TEST_SUITE_P(
    Runs, EndSummary,
    ::testing::Values(
        SummaryCase{"CleanOneLoop",
                    {kStart, Loop(1), kPass, R"({"event":"end","outcome":"ok","exitStatus":0,"milliseconds":4700})"},
                    {"Tested:      512 MiB, 50.0 % of the 1,024 MiB the driver reports\n",
                     "Ran:         1 loop, 1 pass\n", "Outcome:     ok\n", "Bandwidth:   2.00 GB/s over all passes\n",
                     "Wall time:   4.7 s, the claim of the memory included\n"},
                    {"Failing:", "Addresses:", "Diagnosis:", "Clean time:"}},
        SummaryCase{
            "FailingCell",
            {kStart, Loop(2), kCellFault, kPass, Loop(2), kCellFault, kPass,
             R"({"event":"end","outcome":"failed","exitStatus":1,"milliseconds":9000})"},
            {"Ran:         2 loops, 2 passes\n", "Outcome:     failed\n", "Failing:     2 of 2 passes, 2 bad words\n",
             "Addresses:   1 address (0x1234 (chunk 0 + 0x1234)), bit 5 stuck at 0, in 2 of 2 passes\n",
             "Diagnosis:   single cell. "},
            {"Clean time:"}},
        // --loops 0, stopped after three loops: what the clean time rules out.
        SummaryCase{"StoppedEndlessRun",
                    {kStart, Loop(0), kPass, Loop(0), kPass, Loop(0), kPass,
                     R"({"event":"end","outcome":"stopped","exitStatus":3,"milliseconds":3500})"},
                    {"Ran:         3 loops, 3 passes\n", "Outcome:     stopped\n",
                     "Clean time:  no error in 3.0 s of testing: a fault that shows at least once every 1.0 s would "
                     "have shown with 95 % probability\n"},
                    {"Failing:"}},
        SummaryCase{"ErrorBeforeAnyPass",
                    {kStart, R"({"event":"error","code":474,"message":"the device hung"})",
                     R"({"event":"end","outcome":"incomplete","exitStatus":2,"milliseconds":100})"},
                    {"Ran:         0 loops, 0 passes\n", "Outcome:     incomplete: error 474, the device hung\n"},
                    {"Bandwidth:", "Clean time:"}}),
    [](const ::testing::TestParamInfo<SummaryCase>& info) { return info.param.name; });

TEST(EndSummary, RuleOfThree) {
  // Eight hours clean rule out, at 95 %, a fault that shows every 2 h 40 min.
  EXPECT_EQ(RuledOutMilliseconds(8 * 3600 * 1000), (2 * 3600 + 40 * 60) * 1000u);
}

TEST(EndSummary, WrongBitsByTheirDirection) {
  // The braces fill the fields by position: chunk, chunk offset, bits found zero, bits found one,
  // passes. Reordering the struct would change what these lines test.
  EXPECT_EQ(WrongBitsText({0, 0, 1u << 5, 0, 1}), "bit 5 stuck at 0");
  EXPECT_EQ(WrongBitsText({0, 0, 0, (1u << 3) | (1u << 4), 1}), "bits 3, 4 stuck at 1");
  EXPECT_EQ(WrongBitsText({0, 0, (1u << 7) | 1u, (1u << 7) | 2u, 1}),
            "bit 0 stuck at 0, bit 1 stuck at 1, bit 7 flipping");
}

// Ten addresses are named but 5,000 counted, so the list is cut and the text says "at least". The
// last lies 9 * 64 = 576 bytes (0x240) into chunk 1, and one pass each makes the example "the
// lowest".
TEST(EndSummary, ManyAddressesAreSpannedNotListed) {
  std::vector<std::string> events = {kStart};
  Json fault = Json::parse(kCellFault);
  fault["addresses"] = Json::array();
  for (std::uint64_t i = 0; i < 10; ++i)
    fault["addresses"].push_back(
        {{"chunk", 1}, {"chunkOffset", i * 64}, {"testedOffset", 268435456 + i * 64}, {"expected", 1}, {"found", 0}});
  fault["addressCount"] = 5000;
  // Going through text matters: the literals 1, 0 and 5000 are signed in the built object, and
  // CountField takes only unsigned numbers, which is what parsing them again yields.
  events.push_back(fault.dump());
  const std::string text = Summary(events);
  EXPECT_NE(text.find("Addresses:   at least 5,000 addresses from 0x10000000 (chunk 1 + 0x0) to 0x10000240 (chunk 1 + "
                      "0x240); the lowest: "),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace quillotron
