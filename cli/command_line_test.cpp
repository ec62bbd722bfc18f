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
  };
  for (const Case& c : cases) {
    CliRequest request = ParseCommandLine(c.args);
    EXPECT_EQ(request.command, c.command) << ::testing::PrintToString(c.args);
    EXPECT_EQ(request.error.empty(), c.command != CliCommand::UsageError) << ::testing::PrintToString(c.args);
  }
}

TEST(CommandLine, UsageErrorNamesTheOffendingWord) {
  EXPECT_EQ(ParseCommandLine({"--frobnicate"}).error, "unknown option '--frobnicate'");
  EXPECT_EQ(ParseCommandLine({"run-all"}).error, "unknown command 'run-all'");
}

}  // namespace
}  // namespace quillotron
