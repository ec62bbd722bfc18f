// quillotron-cli run --prometheus on one device: PoCL's processor device as
// a small GPU through the fault-injection shim. The run on many devices,
// with node_exporter reading the file, is scripts/prometheus_textfile_test.py.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/cli_run_fixture.h"

namespace quillotron {
namespace {

using testing_support::ProgramResult;
using testkit::kSmallGpu;
using testkit::ReadFile;

class PrometheusRun : public testkit::CliRunTest {};

TEST_F(PrometheusRun, ARunOnOneDeviceLeavesItsMetricsAndNothingElse) {
  UseKernelFile();
  const std::filesystem::path metrics = folder_ / "metrics";
  std::filesystem::create_directories(metrics);
  ProgramResult result = Run({"--loops", "2", "--prometheus", "metrics/quillotron.prom"}, kSmallGpu);
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(metrics), {}), 2) << "no temporary file stays";
  EXPECT_TRUE(std::filesystem::is_regular_file(metrics / "quillotron.prom.lock"));
  const std::string text = ReadFile(metrics / "quillotron.prom");
  const std::string labels = "{device=\"1:1\",name=\"";
  for (const std::string& series :
       std::vector<std::string>{"\nquillotron_outcome" + labels, "\",pci_bus_id=\"\",uuid=\"\",outcome=\"ok\"} 1\n",
        "\",pci_bus_id=\"\",uuid=\"\",outcome=\"failed\"} 0\n", "\",pci_bus_id=\"\",uuid=\"\"} 67108864\n",
        "\nquillotron_failing_passes" + labels})
    EXPECT_NE(text.find(series), std::string::npos) << series << "\n" << text;
}

// Each is told before the OpenCL discovery, and nothing of the run is
// written: a pipe is never waited for, a device never read.
TEST_F(PrometheusRun, AnOutputPathThatCannotTakeItsRecordIsAUsageErrorBeforeAnythingRuns) {
  std::filesystem::create_directories(folder_ / "folder");
  ASSERT_EQ(mkfifo((folder_ / "fifo").c_str(), 0644), 0);
  std::ofstream(folder_ / "run.jsonl") << "{}\n";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--prometheus", "missing/quillotron.prom"}, "cannot write the metrics to 'missing/quillotron.prom': No such file or directory"},
      {{"--prometheus", "folder"}, "cannot write the metrics to 'folder': Is a directory"},
      {{"--prometheus", "fifo"}, "cannot write the metrics to 'fifo': it is a named pipe, not a regular file"},
      {{"--prometheus", "/dev/full"}, "cannot write the metrics to '/dev/full': it is a device, not a regular file"},
      {{"--prometheus", "/dev/zero"}, "cannot write the metrics to '/dev/zero': it is a device, not a regular file"},
      {{"--json", "fifo"}, "cannot open 'fifo' for writing: it is a named pipe, not a regular file"},
      {{"--json", "/dev/full"}, "cannot open '/dev/full' for writing: it is a device, not a regular file"},
      {{"--json", "run.jsonl", "--prometheus", "./run.jsonl"},
       "cannot write the metrics to './run.jsonl': it is the --json file 'run.jsonl' too"},
  };
  for (const auto& [arguments, message] : cases) {
    ProgramResult result = Run(arguments, kSmallGpu);
    EXPECT_EQ(result.status, 64) << message;
    EXPECT_EQ(result.output, "quillotron-cli: " + message + "\n");
  }
  EXPECT_EQ(ReadFile(folder_ / "run.jsonl"), "{}\n") << "an existing --json file is left as it was";
}

// A record that loses its writes: the run goes on to its end, says so, and
// does not end clean. The JSON goes to /dev/full as an inherited descriptor
// (a full disk); the metrics' lock is taken by a folder.
TEST_F(PrometheusRun, ARunWhoseRecordLostItsWritesEndsWithItsOwnStatus) {
  UseKernelFile();
  const std::string shell = "exec \"$0\" run --plan quick";
  ProgramResult json = testing_support::RunProgram(
      {"/bin/sh", "-c", shell + " --json /dev/fd/3 3>/dev/full", testkit::kCli}, Environment(kSmallGpu),
      folder_.string());
  EXPECT_EQ(json.status, 74) << json.output;
  EXPECT_NE(json.output.find("All tests OK.\n"), std::string::npos) << json.output;
  EXPECT_NE(json.output.find("quillotron-cli: writing the run as JSON Lines to '/dev/fd/3' failed: No space left on "
                             "device\nquillotron-cli: the run's record is incomplete, so the run ends with exit "
                             "status 74\n"),
            std::string::npos)
      << json.output;

  std::filesystem::create_directories(folder_ / "quillotron.prom.lock");
  ProgramResult metrics = Run({"--plan", "quick", "--prometheus", "quillotron.prom", "--json", "run.jsonl"}, kSmallGpu);
  EXPECT_EQ(metrics.status, 74) << metrics.output;
  EXPECT_NE(metrics.output.find("quillotron-cli: writing the metrics to 'quillotron.prom' failed: Is a directory\n"
                                "quillotron-cli: the run's record is incomplete, so the run ends with exit status 74\n"),
            std::string::npos)
      << metrics.output;
  // The JSON still ends with its end, which tells how the tests went.
  const std::vector<std::string> lines = testkit::Lines(ReadFile(folder_ / "run.jsonl"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().find(R"({"event":"end","outcome":"ok","exitStatus":0,)"), 0u) << lines.back();

  // A fault found outranks the lost record.
  ProgramResult fault = Run({"--plan", "quick", "--prometheus", "quillotron.prom"},
                            {"QUILLOTRON_SHIM_AS_GPU=1", "QUILLOTRON_SHIM_GLOBAL_MEM_MIB=64",
                             "QUILLOTRON_SHIM_MAX_ALLOC_MIB=32",
                             "QUILLOTRON_SHIM_CORRUPT=chunk=1,offset=4096,bit=3,mode=flip,kernel=RandomFill"});
  EXPECT_EQ(fault.status, 1) << fault.output;
  EXPECT_NE(fault.output.find("writing the metrics to 'quillotron.prom' failed"), std::string::npos) << fault.output;
}

}  // namespace
}  // namespace quillotron
