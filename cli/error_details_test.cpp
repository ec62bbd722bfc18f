#include "cli/error_details.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/json_lines_writer.h"
#include "runner/run_steps.h"
#include "testing/fake_opencl_fixture.h"
#include "testing/json_lines_schema.h"
#include "testing/recorded_run_context.h"

namespace quillotron {
namespace {

struct DetailCase {
  const char* name;
  const char* line;
  ErrorDetail detail;
  const char* text;
};

TEST(ErrorDetailText, TellsTheErrorWithWhatTheDriverSaidBelowIt) {
  const DetailCase cases[] = {
      {"no detail", "Error 85: Cannot open file brcdiff.ogr", {}, ""},
      {"a failed call", "Error 5240: Error starting copyBlocks kernel!", {-5, std::nullopt, std::nullopt},
       "quillotron-cli: Error 5240: Error starting copyBlocks kernel!\n"
       "quillotron-cli: OpenCL status: CL_OUT_OF_RESOURCES\n"},
      {"a result OpenCL does not name", "Error 2: Cannot create OpenCL context.", {-1001, std::nullopt, std::nullopt},
       "quillotron-cli: Error 2: Cannot create OpenCL context.\n"
       "quillotron-cli: OpenCL status: CL error -1001\n"},
      {"a build log of several lines, some ended by CR LF", "Error 5: Error: OpenCL program compilation failed!",
       {-11, "<source>:1:20: error: expected ')'\r\nkernel void Broken( {\n\n\t^", std::nullopt},
       "quillotron-cli: Error 5: Error: OpenCL program compilation failed!\n"
       "quillotron-cli: OpenCL status: CL_BUILD_PROGRAM_FAILURE\n"
       "quillotron-cli: the driver's build log:\n"
       "    <source>:1:20: error: expected ')'\n"
       "    kernel void Broken( {\n"
       "    \n"
       "    \t^\n"},
      {"a build log with a driver's control characters", "Error 5: Error: OpenCL program compilation failed!",
       {-11, "\x1b[31merror\x1b[0m: bad\a\rline", std::nullopt},
       "quillotron-cli: Error 5: Error: OpenCL program compilation failed!\n"
       "quillotron-cli: OpenCL status: CL_BUILD_PROGRAM_FAILURE\n"
       "quillotron-cli: the driver's build log:\n"
       "    \\x1b[31merror\\x1b[0m: bad\\x07\\x0dline\n"},
      {"an empty build log", "Error 5: Error: OpenCL program compilation failed!", {-11, "", std::nullopt},
       "quillotron-cli: Error 5: Error: OpenCL program compilation failed!\n"
       "quillotron-cli: OpenCL status: CL_BUILD_PROGRAM_FAILURE\n"
       "quillotron-cli: the driver's build log is empty\n"},
      {"a failed wait", "Error 5430: Error waiting command queue to finish randomFill-AC kernel!",
       {-36, std::nullopt, std::nullopt},
       "quillotron-cli: Error 5430: Error waiting command queue to finish randomFill-AC kernel!\n"
       "quillotron-cli: OpenCL status: CL_INVALID_COMMAND_QUEUE\n"},
  };
  for (const DetailCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorDetailText(c.line, c.detail), c.text);
  }
}

std::string ReadAll(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  return text;
}

class BuildFailure : public fakecl::FakeOpenClTest {};

// The driver's words travel from the failed build, through the events the
// command line follows, to the JSON event, and with the error's line to
// standard error's text; the log line stays as it was.
TEST_F(BuildFailure, TheDriversLogReachesTheJsonEventAndStandardError) {
  testkit::RecordedRunContext run;
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  JsonLinesWriter json(file);
  run.events = &json;
  fakecl::machine().AddFault({{fakecl::Api::BuildProgram}, CL_BUILD_PROGRAM_FAILURE});
  fakecl::machine().buildLog = "<source>:9:3: error: use of undeclared identifier 'gid'\n  gid += 1;\n  ^\n";

  EXPECT_EQ(RunFromSource(run, fakecl::DeviceHandle(0, 0), {'x', 0}), 5);

  EXPECT_EQ(run.receiver.Texts(), std::vector<std::string>{"Error 5: Error: OpenCL program compilation failed!"});
  const testkit::JsonLinesCheck check = testkit::CheckJsonLines(ReadAll(file));
  std::fclose(file);
  EXPECT_TRUE(check.problems.empty()) << ::testing::PrintToString(check.problems);
  ASSERT_EQ(check.events.size(), 1u);
  EXPECT_EQ(check.events[0]["code"], 5);
  EXPECT_EQ(check.events[0]["message"], "Error: OpenCL program compilation failed!");
  EXPECT_EQ(check.events[0]["openclStatus"], "CL_BUILD_PROGRAM_FAILURE");
  EXPECT_EQ(check.events[0]["buildLog"], "<source>:9:3: error: use of undeclared identifier 'gid'\n  gid += 1;\n  ^");
  const std::vector<ProgressMessage> records = run.receiver.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(ErrorDetailText(records[0].text, records[0].detail),
            "quillotron-cli: Error 5: Error: OpenCL program compilation failed!\n"
            "quillotron-cli: OpenCL status: CL_BUILD_PROGRAM_FAILURE\n"
            "quillotron-cli: the driver's build log:\n"
            "    <source>:9:3: error: use of undeclared identifier 'gid'\n"
            "      gid += 1;\n"
            "      ^\n");
  ExpectNothingAlive();
}

}  // namespace
}  // namespace quillotron
