// The extended plan's idle-gap test as a user runs it, with short gaps, on
// PoCL's processor device made a small amdgpu card by the fault shim: a
// fault that shows only on the first launch after the device idled is found
// by the burst after the spell, and the memory clock of the made-up sysfs
// reaches the log and the `idle` events.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/cli_run_fixture.h"
#include "testing/sysfs_tree.h"

namespace quillotron {
namespace {

using testkit::LogLines;

const std::string kIdleCard = "0000:65:00.0";

class IdleGapRun : public testkit::CliRunTest {};

// Gaps of 2 s; the fault strikes at the second launch that follows an idle
// spell of 1 s or more: the first fill of the second spell's burst.
TEST_F(IdleGapRun, TheExtendedPlanFindsAFaultThatShowsOnlyAfterAnIdleSpell) {
  UseKernelFile();
  testkit::SysfsTree tree;
  tree.AddCard(kIdleCard);
  tree.Write(kIdleCard, "pp_dpm_mclk", "0: 96Mhz\n1: 456Mhz\n2: 1000Mhz *\n");
  std::vector<std::string> settings = testkit::kSmallGpu;
  settings.push_back("QUILLOTRON_SHIM_IDENTITY=1:1,style=khr,pci=" + kIdleCard);
  settings.push_back("QUILLOTRON_SHIM_CORRUPT=chunk=0,offset=4096,bit=3,mode=flip,after-idle=1,launch=2");
  const auto result = Run({"--plan", "extended", "--idle-gap", "2", "--json", "run.jsonl", "--sysfs",
                           tree.Root().string()},
                          settings);
  ASSERT_EQ(result.status, 1) << result.output;

  const std::vector<std::string> lines = LogLines(result.output);
  const std::string header = "\t[test 15/15 pass 2/4] Idle gaps, fill and check after each spell";
  const auto pass = std::find(lines.begin(), lines.end(), header);
  ASSERT_NE(pass, lines.end()) << result.output;
  ASSERT_LT(pass + 2, lines.end());
  EXPECT_TRUE((pass + 1)->starts_with("\tIdle 2.")) << *(pass + 1);
  EXPECT_TRUE((pass + 1)->ends_with(" s: memory clock 1000 MHz before, 1000 MHz after")) << *(pass + 1);
  EXPECT_TRUE((pass + 2)->starts_with("\t\tError at: 00001000h")) << *(pass + 2);

  const testkit::JsonLinesCheck check = Events();
  std::vector<nlohmann::json> spells;
  std::copy_if(check.events.begin(), check.events.end(), std::back_inserter(spells),
               [](const nlohmann::json& event) { return event["event"] == "idle"; });
  ASSERT_EQ(spells.size(), 2u);
  for (const nlohmann::json& spell : spells) {
    EXPECT_EQ(spell["test"], 15);
    EXPECT_GE(spell["milliseconds"].get<std::uint64_t>(), 2000u);
    EXPECT_EQ(spell["memoryClockBeforeMHz"], 1000);
    EXPECT_EQ(spell["memoryClockAfterMHz"], 1000);
  }
  const auto fault = std::find_if(check.events.begin(), check.events.end(),
                                  [](const nlohmann::json& event) { return event["event"] == "fault"; });
  ASSERT_NE(fault, check.events.end());
  EXPECT_EQ((*fault)["test"], 15);
  EXPECT_EQ((*fault)["pass"], 2);
  EXPECT_EQ((*fault)["chunk"], 0);
  EXPECT_EQ((*fault)["chunkOffset"], 4096);
}

}  // namespace
}  // namespace quillotron
