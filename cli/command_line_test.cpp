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
      {{"help"}, CliCommand::Help},
      {{"run", "--help"}, CliCommand::Help},
      {{"devices", "-h"}, CliCommand::Help},
      {{"--version"}, CliCommand::Version},
      {{"-V"}, CliCommand::Version},
      {{}, CliCommand::UsageError},
      {{"device"}, CliCommand::UsageError},
      {{"--devices"}, CliCommand::UsageError},
      {{"devices", "extra"}, CliCommand::UsageError},
      {{"devices", "--list", "--all-devices"}, CliCommand::Devices},
      {{"devices", "--list", "--json"}, CliCommand::UsageError},
      {{"help", "run"}, CliCommand::Help},
      {{"help", "report"}, CliCommand::Help},
      {{"help", "bogus"}, CliCommand::UsageError},
      {{"help", "run", "devices"}, CliCommand::UsageError},
      {{"help", "--fast"}, CliCommand::UsageError},
      {{""}, CliCommand::UsageError},
      {{"run"}, CliCommand::Run},
      {{"run", "--all-devices", "--platform", "2", "--device=3", "--memory-limit", "1024"}, CliCommand::Run},
      {{"run", "--loops", "0", "--duration", "2h30m", "--seed", "4294967295", "--keep-going"}, CliCommand::Run},
      {{"run", "--devices", "all", "--all-devices"}, CliCommand::Run},
      {{"run", "--platform"}, CliCommand::UsageError},
      {{"run", "--platform", "0"}, CliCommand::UsageError},
      {{"run", "--device", "-1"}, CliCommand::UsageError},
      {{"run", "--device", "+1"}, CliCommand::UsageError},
      {{"run", "--memory-limit", "1.5"}, CliCommand::UsageError},
      {{"run", "--memory-limit=0"}, CliCommand::UsageError},
      {{"run", "--memory-limit", "31"}, CliCommand::UsageError},
      {{"run", "--memory-limit", "32"}, CliCommand::Run},
      {{"run", "--memory-limit", "17592186044415"}, CliCommand::Run},
      {{"run", "--memory-limit", "17592186044416"}, CliCommand::UsageError},
      {{"run", "--memory-limit", "16G"}, CliCommand::Run},
      {{"run", "--memory-limit=90%"}, CliCommand::Run},
      {{"run", "--memory-limit", "101%"}, CliCommand::UsageError},
      {{"run", "--platform", "99999999999"}, CliCommand::UsageError},
      {{"run", "--all-devices=yes"}, CliCommand::UsageError},
      {{"run", "--keep-going=no"}, CliCommand::UsageError},
      {{"run", "--fast"}, CliCommand::UsageError},
      {{"run", "gpu"}, CliCommand::UsageError},
      {{"run", "devices"}, CliCommand::UsageError},
      {{"run", "--json"}, CliCommand::UsageError},
      {{"run", "--json", "-"}, CliCommand::Run},
      {{"run", "--devices", "1:1", "--platform", "1"}, CliCommand::UsageError},
      {{"run", "--device", "2", "--devices", "all"}, CliCommand::UsageError},
  };
  for (const Case& c : cases) {
    CliRequest request = ParseCommandLine(c.args);
    EXPECT_EQ(request.command, c.command) << ::testing::PrintToString(c.args) << " " << request.error;
    EXPECT_EQ(request.error.empty(), c.command != CliCommand::UsageError) << ::testing::PrintToString(c.args);
  }
}

TEST(CommandLine, RunOptionsAreReadInAnyOrderAndEitherForm) {
  CliRequest request = ParseCommandLine({"run", "--memory-limit=256", "--seed", "0", "--device", "2", "--all-devices",
                                         "--loops=5", "--keep-going", "--platform=1", "--duration", "90s",
                                         "--hang-timeout=120", "--plan", "quick", "--sysfs=/host/sys",
                                         "--max-corrected", "18446744073709551615", "--idle-gap=3600"});
  ASSERT_EQ(request.command, CliCommand::Run) << request.error;
  EXPECT_EQ(request.platform, 1);
  EXPECT_EQ(request.device, 2);
  EXPECT_TRUE(request.allDevices);
  EXPECT_EQ(request.memoryLimit, (MemoryLimit{256, 0}));
  EXPECT_EQ(request.loops, 5u);
  EXPECT_EQ(request.duration, std::chrono::seconds(90));
  EXPECT_EQ(request.seed, 0u);
  EXPECT_TRUE(request.keepGoing);
  EXPECT_EQ(request.hangTimeout, std::chrono::seconds(120));
  EXPECT_EQ(request.plan, PlanChoice::Quick);
  EXPECT_EQ(request.sysfs, "/host/sys");
  EXPECT_EQ(request.maxCorrected, 18446744073709551615u);
  EXPECT_EQ(request.idleGap, std::chrono::seconds(3600));
  EXPECT_FALSE(request.ManyDevices());
  EXPECT_EQ(ParseCommandLine({"run", "--plan=extended"}).plan, PlanChoice::Extended);
  EXPECT_EQ(ParseCommandLine({"run", "--plan", "standard"}).plan, PlanChoice::Standard);

  request = ParseCommandLine({"run"});
  EXPECT_FALSE(request.platform || request.device || request.memoryLimit || request.allDevices ||
               request.jsonPath || request.loops || request.duration || request.seed || request.keepGoing ||
               request.hangTimeout || request.plan || request.sysfs || request.maxCorrected ||
               request.idleGap || request.ManyDevices());

  request = ParseCommandLine({"run", "--devices", "all"});
  EXPECT_TRUE(request.everyDevice);
  request = ParseCommandLine({"run", "--devices=1:3,2:1"});
  EXPECT_EQ(request.devices, (std::vector<DeviceChoice>{{1, 3}, {2, 1}}));
  EXPECT_TRUE(request.ManyDevices());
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
    ASSERT_EQ(request.command, CliCommand::Run) << ::testing::PrintToString(args) << " " << request.error;
    EXPECT_EQ(request.jsonPath, path) << ::testing::PrintToString(args);
  }
}

TEST(CommandLine, ReportTakesRunsAndThePagesPath) {
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"report", "run.jsonl", "--html", "run.html"}, {"run.jsonl"}},
      {{"report", "--html=run.html", "a.jsonl", "fleet/", "b.jsonl"}, {"a.jsonl", "fleet/", "b.jsonl"}},
  };
  for (const auto& [args, inputs] : cases) {
    CliRequest request = ParseCommandLine(args);
    ASSERT_EQ(request.command, CliCommand::Report) << ::testing::PrintToString(args) << " " << request.error;
    EXPECT_EQ(request.reportInputs, inputs);
    EXPECT_EQ(request.reportHtmlPath, "run.html");
  }
  const std::pair<std::vector<std::string>, const char*> errors[] = {
      {{"report", "--html", "run.html"}, "RUN is required"},
      {{"report", "run.jsonl"}, "--html is required"},
      {{"report", "run.jsonl", "--html"}, "--html: 1 required PATH missing"},
      {{"report", "run.jsonl", "--html", "pages/"}, "\"pages/\" is not a file's path"},
      {{"report", "run.jsonl", "--html", "run.html", "--loops", "2"}, "unknown option '--loops'"},
      {{"report", "--bogus"}, "unknown option '--bogus'"},
  };
  for (const auto& [args, error] : errors) {
    CliRequest request = ParseCommandLine(args);
    ASSERT_EQ(request.command, CliCommand::UsageError) << ::testing::PrintToString(args);
    EXPECT_NE(request.error.find(error), std::string::npos) << request.error;
    EXPECT_NE(request.usage.find("Try 'quillotron-cli report --help'"), std::string::npos) << request.usage;
  }
}

TEST(CommandLine, StatusTakesTheResultItsMaxAgeAndSysfs) {
  CliRequest request = ParseCommandLine({"status", "/var/lib/quillotron"});
  ASSERT_EQ(request.command, CliCommand::Status) << request.error;
  EXPECT_EQ(request.statusResult, "/var/lib/quillotron");
  EXPECT_EQ(request.statusMaxAge, std::chrono::hours(7 * 24));
  EXPECT_FALSE(request.sysfs);
  request = ParseCommandLine({"status", "--max-age", "1d12h", "gpu01.jsonl", "--sysfs=/host/sys"});
  ASSERT_EQ(request.command, CliCommand::Status) << request.error;
  EXPECT_EQ(request.statusResult, "gpu01.jsonl");
  EXPECT_EQ(request.statusMaxAge, std::chrono::hours(36));
  EXPECT_EQ(request.sysfs, "/host/sys");
  const std::pair<std::vector<std::string>, const char*> errors[] = {
      {{"status"}, "RESULT is required"},
      {{"status", "r.jsonl", "--max-age", "7"}, "\"7\" is not a time such as 90s, 30m, 8h, 2h30m or 7d"},
      {{"status", "r.jsonl", "--sysfs", "--max-age"}, "is not a folder's path"},
      {{"status", "a.jsonl", "b.jsonl"}, "unexpected argument 'b.jsonl'"},
      {{"status", "r.jsonl", "--json"}, "unknown option '--json'"},
  };
  for (const auto& [args, error] : errors) {
    request = ParseCommandLine(args);
    ASSERT_EQ(request.command, CliCommand::UsageError) << ::testing::PrintToString(args);
    EXPECT_NE(request.error.find(error), std::string::npos) << request.error;
    EXPECT_NE(request.usage.find("Try 'quillotron-cli status --help'"), std::string::npos) << request.usage;
  }
}

// Each usage error names the option and the value that was wrong.
TEST(CommandLine, UsageErrorNamesTheOptionAndItsValue) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"run-all"}, "unknown command 'run-all'"},
      {{"devices", "extra"}, "unexpected argument 'extra'"},
      {{"run", "--fast"}, "unknown option '--fast'"},
      {{"run", "gpu"}, "unexpected argument 'gpu'"},
      {{"run", "devices"}, "unexpected argument 'devices'"},
      {{"devices", "run", "--loops", "2"}, "unexpected argument 'run'"},
      {{}, "no command given"},
      {{"run", "--memory-limit", "-5"}, "--memory-limit: \"-5\" is not a whole number of MiB"},
      {{"run", "--memory-limit", "lots"}, "--memory-limit: \"lots\" is not a whole number of MiB"},
      {{"run", "--memory-limit=0"},
       "--memory-limit: \"0\" is out of range: 32 to 17592186044415 MiB (a run claims at least 32 MiB)"},
      {{"run", "--memory-limit", "1"},
       "--memory-limit: \"1\" is out of range: 32 to 17592186044415 MiB (a run claims at least 32 MiB)"},
      {{"run", "--memory-limit", "31"},
       "--memory-limit: \"31\" is out of range: 32 to 17592186044415 MiB (a run claims at least 32 MiB)"},
      {{"run", "--memory-limit", "16M"},
       "--memory-limit: \"16M\" is out of range: 32 to 17592186044415 MiB (a run claims at least 32 MiB)"},
      {{"run", "--memory-limit", "1.5G"}, "--memory-limit: \"1.5G\" is not a whole number of GiB"},
      {{"run", "--memory-limit", "0%"}, "--memory-limit: \"0%\" is out of range: 1 to 100 % of the device's memory"},
      {{"run", "--memory-limit", "%"}, "--memory-limit: \"%\" is not a whole number of per cent"},
      {{"run", "--platform", "0"}, "--platform: \"0\" is not a number counted from 1"},
      {{"run", "--device", "two"}, "--device: \"two\" is not a number counted from 1"},
      {{"run", "--loops", "-1"}, "--loops: \"-1\" is not a whole number of loops"},
      {{"run", "--loops", "4294967296"}, "--loops: \"4294967296\" is not a whole number of loops"},
      {{"run", "--duration", "8"}, "--duration: \"8\" is not a time such as 90s, 30m, 8h or 2h30m"},
      {{"run", "--duration", "30m2h"}, "--duration: \"30m2h\" is not a time such as 90s, 30m, 8h or 2h30m"},
      {{"run", "--duration", "0s"}, "--duration: \"0s\" is not a time such as 90s, 30m, 8h or 2h30m"},
      {{"run", "--seed", "4294967296"}, "--seed: \"4294967296\" is not a whole number from 0 to 4294967295"},
      {{"run", "--seed", "0x10"}, "--seed: \"0x10\" is not a whole number from 0 to 4294967295"},
      {{"run", "--plan", "fast"}, "--plan: \"fast\" is not a plan: quick, standard, extended or transfer"},
      {{"run", "--plan", "Quick"}, "--plan: \"Quick\" is not a plan: quick, standard, extended or transfer"},
      {{"run", "--hang-timeout", "-1"},
       "--hang-timeout: \"-1\" is not a whole number of seconds up to a week (604800)"},
      {{"run", "--hang-timeout", "604801"},
       "--hang-timeout: \"604801\" is not a whole number of seconds up to a week (604800)"},
      {{"run", "--idle-gap", "0"}, "--idle-gap: \"0\" is not a whole number of seconds from 1 to an hour (3600)"},
      {{"run", "--idle-gap", "3601"},
       "--idle-gap: \"3601\" is not a whole number of seconds from 1 to an hour (3600)"},
      {{"run", "--max-corrected", "-1"}, "--max-corrected: \"-1\" is not a whole number of errors"},
      {{"run", "--max-corrected", "18446744073709551616"},
       "--max-corrected: \"18446744073709551616\" is not a whole number of errors"},
      {{"run", "--sysfs=-x"}, "--sysfs: \"-x\" is not a folder's path"},
      {{"run", "--devices", "gpus"},
       "--devices: \"gpus\" is not 'all' or a list of different devices such as 1:1,1:3 or 0000:65:00.0"},
      {{"run", "--devices", "1:1,1:1"},
       "--devices: \"1:1,1:1\" is not 'all' or a list of different devices such as 1:1,1:3 or 0000:65:00.0"},
      {{"run", "--devices", "1:1", "--platform", "1"}, "--platform excludes --devices"},
      {{"run", "--json="}, "--json: 1 required PATH missing"},
      {{"run", "--keep-going=yes"}, "--keep-going takes no value"},
      {{"run", "--json=--all-devices"}, "--json: \"--all-devices\" is not a file's path or '-'"},
  };
  for (const auto& [args, error] : cases) {
    EXPECT_EQ(ParseCommandLine(args).error, error) << ::testing::PrintToString(args);
  }
  // CLI11's own words for an option without its value still name it.
  EXPECT_NE(ParseCommandLine({"run", "--json"}).error.find("--json"), std::string::npos);
  EXPECT_NE(ParseCommandLine({"run", "--device"}).error.find("--device"), std::string::npos);
}

TEST(CommandLine, UsageOfTheCommandThatWentWrong) {
  EXPECT_NE(ParseCommandLine({"run", "--fast"}).usage.find("Try 'quillotron-cli run --help'"), std::string::npos);
  EXPECT_NE(ParseCommandLine({"bogus"}).usage.find("Try 'quillotron-cli --help'"), std::string::npos);
}

// The words of a help text with every run of blanks and line breaks made
// one blank, so that wrapping does not matter.
std::string Flattened(const std::string& text) {
  std::string flat;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank || (!flat.empty() && flat.back() != ' ')) flat += blank ? ' ' : c;
  }
  return flat;
}

// Help for each command lists every option with its form and its default.
TEST(CommandLine, HelpOfEachCommand) {
  const std::string program = Flattened(ParseCommandLine({"--help"}).helpText);
  for (const char* words : {"Usage: quillotron-cli", "devices print the Devices Log", "run run the memory tests",
                            "-V,--version show the version"})
    EXPECT_NE(program.find(words), std::string::npos) << words << "\n" << program;
  const std::string run = Flattened(ParseCommandLine({"run", "--help"}).helpText);
  for (const char* words :
       {"Usage: quillotron-cli run", "--platform N the N-th", "(default: 1)", "--device M the M-th",
        "(default: the platform's default device)", "--devices all|ID,... test these devices", "--all-devices offer",
        "--memory-limit SIZE claim", "(default: all the driver gives)", "--loops N run the whole plan",
        "(default: 1, or 0 with --duration)", "--duration TIME loop", "(default: no limit)", "--seed S the first",
        "--plan quick|standard|extended|transfer the tests to run", "(default: standard)",
        "(default: from the clock)", "--keep-going a failing pass", "--json PATH also write", "--idle-gap SECONDS the extended plan's",
        "(default: 15)", "Exit status: 0"})
    EXPECT_NE(run.find(words), std::string::npos) << words << "\n" << run;
  EXPECT_NE(Flattened(ParseCommandLine({"devices", "--help"}).helpText).find("Usage: quillotron-cli devices"),
            std::string::npos);
  // The word gives what the option gives.
  for (const char* command : {"devices", "run", "report", "status"})
    EXPECT_EQ(ParseCommandLine({"help", command}).helpText, ParseCommandLine({command, "--help"}).helpText) << command;
}

}  // namespace
}  // namespace quillotron
