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
  EXPECT_FALSE(request.platform || request.device || request.memoryLimitMiB || request.allDevices);
}

TEST(CommandLine, UsageErrorNamesTheOffendingWord) {
  EXPECT_EQ(ParseCommandLine({"--frobnicate"}).error, "unknown option '--frobnicate'");
  EXPECT_EQ(ParseCommandLine({"run-all"}).error, "unknown command 'run-all'");
  EXPECT_EQ(ParseCommandLine({"run", "--memory-limit", "lots"}).error,
            "--memory-limit takes a positive whole number of MiB, not 'lots'");
  EXPECT_EQ(ParseCommandLine({"run", "--device"}).error, "option '--device' needs a value");
}

}  // namespace
}  // namespace quillotron
