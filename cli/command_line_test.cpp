#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace quillotron {
namespace {

TEST(CommandLine, RecognisesCommandsAndRejectsEverythingElse) {
  struct Case {
    std::vector<std::string> args;
    CliCommand command;
  };
  const Case cases[] = {
      {{"devices"}, CliCommand::Devices},
      {{"--help"}, CliCommand::Help},
      {{"-h"}, CliCommand::Help},
      {{"--version"}, CliCommand::Version},
      {{"-V"}, CliCommand::Version},
      {{}, CliCommand::UsageError},
      {{"device"}, CliCommand::UsageError},
      {{"--devices"}, CliCommand::UsageError},
      {{"devices", "extra"}, CliCommand::UsageError},
      {{""}, CliCommand::UsageError},
      {{"run"}, CliCommand::Run},
      {{"run", "--all-devices", "--platform", "2", "--device=3", "--memory-limit", "1024"}, CliCommand::Run},
      {{"run", "--platform"}, CliCommand::UsageError},
      {{"run", "--platform", "0"}, CliCommand::UsageError},
      {{"run", "--device", "-1"}, CliCommand::UsageError},
      {{"run", "--device", "+1"}, CliCommand::UsageError},
      {{"run", "--memory-limit", "1.5"}, CliCommand::UsageError},
      {{"run", "--memory-limit=0"}, CliCommand::UsageError},
      {{"run", "--memory-limit", "17592186044416"}, CliCommand::UsageError},
      {{"run", "--platform", "99999999999"}, CliCommand::UsageError},
      {{"run", "--all-devices=yes"}, CliCommand::UsageError},
      {{"run", "--fast"}, CliCommand::UsageError},
      {{"run", "gpu"}, CliCommand::UsageError},
      {{"run", "--json"}, CliCommand::UsageError},
      {{"run", "--json", "-"}, CliCommand::Run},
  };
  for (const Case& c : cases) {
    CliRequest request = ParseCommandLine(c.args);
    EXPECT_EQ(request.command, c.command) << ::testing::PrintToString(c.args);
    EXPECT_EQ(request.error.empty(), c.command != CliCommand::UsageError) << ::testing::PrintToString(c.args);
  }
}

TEST(CommandLine, RunOptionsAreReadInAnyOrderAndEitherForm) {
  CliRequest request = ParseCommandLine({"run", "--memory-limit=256", "--device", "2", "--all-devices", "--platform=1"});
  ASSERT_EQ(request.command, CliCommand::Run);
  EXPECT_EQ(request.platform, 1);
  EXPECT_EQ(request.device, 2);
  EXPECT_TRUE(request.allDevices);
  EXPECT_EQ(request.memoryLimitMiB, 256u);

  request = ParseCommandLine({"run"});
  EXPECT_FALSE(request.platform || request.device || request.memoryLimitMiB || request.allDevices ||
               request.jsonPath);
}

TEST(CommandLine, JsonTakesAPathOrADash) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"run", "--json", "run.jsonl"}, "run.jsonl"},
      {{"run", "--json=-"}, "-"},
      {{"run", "--json", "-"}, "-"},
      {{"run", "--json=a=b.jsonl"}, "a=b.jsonl"},
      {{"run", "--json", "first.jsonl", "--json", "last.jsonl"}, "last.jsonl"},
  };
  for (const auto& [args, path] : cases) {
    CliRequest request = ParseCommandLine(args);
    ASSERT_EQ(request.command, CliCommand::Run) << ::testing::PrintToString(args);
    EXPECT_EQ(request.jsonPath, path) << ::testing::PrintToString(args);
  }
}

TEST(CommandLine, UsageErrorNamesTheOffendingWord) {
  EXPECT_EQ(ParseCommandLine({"--frobnicate"}).error, "unknown option '--frobnicate'");
  EXPECT_EQ(ParseCommandLine({"run-all"}).error, "unknown command 'run-all'");
  EXPECT_EQ(ParseCommandLine({"run", "--memory-limit", "lots"}).error,
            "--memory-limit takes a positive whole number of MiB, not 'lots'");
  EXPECT_EQ(ParseCommandLine({"run", "--device"}).error, "option '--device' needs a value");
  EXPECT_EQ(ParseCommandLine({"run", "--json"}).error, "option '--json' needs a value");
  EXPECT_EQ(ParseCommandLine({"run", "--json", "--all-devices"}).error,
            "--json takes a file's path or '-', not '--all-devices'");
  EXPECT_EQ(ParseCommandLine({"run", "--json="}).error, "--json takes a file's path or '-', not ''");
}

}  // namespace
}  // namespace quillotron
