/*
 * Checks by a round trip that a child's command line carries the parent's request: words are
 * parsed to a request, ChildArguments turns that into words, and these are parsed again and
 * compared with what was asked for. The words themselves are compared in full too, so a change in
 * their order fails the test even where the child would read the same.
 */
#include "cli/child_arguments.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillotron {
namespace {

using Arguments = std::vector<std::string>;

// Every option but the choice of devices, the JSON path and the metrics'
// file (which the parent writes for all devices) reaches each child, in a
// form the child's own parser takes back; the child tests its device itself.
TEST(ChildArguments, EveryOtherOptionReachesTheChild) {
  // The JSON path and the metrics' file given here must not show up in the words below, and 'all'
  // gives way to the one device passed in.
  CliRequest bare =
      ParseCommandLine({"run", "--devices", "all", "--json", "run.jsonl", "--prometheus", "quillotron.prom"});
  // {1, 3} is platform 1, device 3; the 3 in /dev/fd/3 is the descriptor for the child's JSON and
  // only happens to be the same number.
  EXPECT_EQ(ChildArguments(bare, {1, 3}), (Arguments{"quillotron-cli", "run", "--platform", "1", "--device", "3",
                                                     "--no-supervisor", "--no-summary", "--json", "/dev/fd/3"}));

  // The options stand in another order than ChildArguments writes them, and the zeros of --loops,
  // --hang-timeout and --max-corrected show that a given 0 is not dropped as unset. 1h90m is 60 +
  // 90 = 150 minutes, which comes out as 2h30m.
  CliRequest full = ParseCommandLine({"run", "--devices", "1:2,2:1", "--all-devices", "--memory-limit", "64", "--loops",
                                      "0", "--duration", "1h90m", "--seed", "7", "--keep-going", "--hang-timeout", "0",
                                      "--plan", "quick", "--kernel-file", "dev/brcdiff.ogr", "--sysfs", "/host/sys",
                                      "--max-corrected", "0", "--idle-gap", "2"});
  ASSERT_EQ(full.command, CliCommand::Run) << full.error;
  const Arguments arguments = ChildArguments(full, {2, 1});
  EXPECT_EQ(arguments, (Arguments{"quillotron-cli",
                                  "run",
                                  "--platform",
                                  "2",
                                  "--device",
                                  "1",
                                  "--no-supervisor",
                                  "--no-summary",
                                  "--all-devices",
                                  "--memory-limit",
                                  "64",
                                  "--plan",
                                  "quick",
                                  "--loops",
                                  "0",
                                  "--duration",
                                  "2h30m",
                                  "--seed",
                                  "7",
                                  "--keep-going",
                                  "--hang-timeout",
                                  "0",
                                  "--idle-gap",
                                  "2",
                                  "--kernel-file",
                                  "dev/brcdiff.ogr",
                                  "--sysfs",
                                  "/host/sys",
                                  "--max-corrected",
                                  "0",
                                  "--json",
                                  "/dev/fd/3"}));
  // Starts at the second word, as the parser takes no program name.
  CliRequest child = ParseCommandLine(Arguments(arguments.begin() + 1, arguments.end()));
  ASSERT_EQ(child.command, CliCommand::Run) << child.error;
  EXPECT_EQ(child.platform, 2);
  EXPECT_EQ(child.device, 1);
  EXPECT_EQ(child.duration, full.duration);
  EXPECT_EQ(child.loops, 0u);
  EXPECT_EQ(child.plan, PlanChoice::Quick);
  EXPECT_EQ(child.sysfs, "/host/sys");
  EXPECT_EQ(child.maxCorrected, 0u);
  EXPECT_EQ(child.hangTimeout, std::chrono::seconds(0));
  EXPECT_EQ(child.idleGap, std::chrono::seconds(2));
  EXPECT_EQ(child.kernelFile, "dev/brcdiff.ogr");
  // The list 1:2,2:1 stays with the parent; the parser would refuse it beside --no-supervisor.
  EXPECT_FALSE(child.ManyDevices());
  EXPECT_TRUE(child.noSupervisor);
  EXPECT_TRUE(child.noSummary);
  EXPECT_EQ(child.memoryLimit, full.memoryLimit);
}

// A size reaches the child in MiB, a share as a share of the child's own
// device, which is the parent's choice.
TEST(ChildArguments, MemoryLimitMeansTheSameToTheChild) {
  // 16G is 16 * 1024 = 16384 MiB, and a small letter counts as the capital one. 90% stays a share,
  // since its size in MiB depends on the device.
  for (const auto& [given, passed] : {std::pair{"16G", "16384"}, {"512m", "512"}, {"90%", "90%"}}) {
    CliRequest request = ParseCommandLine({"run", "--devices", "all", "--memory-limit", given});
    ASSERT_EQ(request.command, CliCommand::Run) << request.error;
    const Arguments arguments = ChildArguments(request, {1, 1});
    const auto at = std::find(arguments.begin(), arguments.end(), "--memory-limit");
    // Has to end the test on failure, because the next line reads the word after 'at'.
    ASSERT_NE(at, arguments.end()) << given;
    EXPECT_EQ(*std::next(at), passed);
    EXPECT_EQ(ParseCommandLine(Arguments(arguments.begin() + 1, arguments.end())).memoryLimit, request.memoryLimit);
  }
}

}  // namespace
}  // namespace quillotron
