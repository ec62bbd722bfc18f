// quillotron-cli run --prometheus on one device: PoCL's processor device as
// a small GPU through the fault-injection shim. The run on many devices,
// with node_exporter reading the file, is scripts/prometheus_textfile_test.py.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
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
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(metrics), {}), 1) << "no temporary file stays";
  const std::string text = ReadFile(metrics / "quillotron.prom");
  const std::string labels = "{device=\"1:1\",name=\"";
  for (const std::string& series :
       std::vector<std::string>{"\nquillotron_outcome" + labels, "\",pci_bus_id=\"\",uuid=\"\",outcome=\"ok\"} 1\n",
        "\",pci_bus_id=\"\",uuid=\"\",outcome=\"failed\"} 0\n", "\",pci_bus_id=\"\",uuid=\"\"} 67108864\n",
        "\nquillotron_failing_passes" + labels})
    EXPECT_NE(text.find(series), std::string::npos) << series << "\n" << text;
}

TEST_F(PrometheusRun, AFolderThatCannotTakeTheFileIsAUsageErrorBeforeAnythingRuns) {
  ProgramResult result = Run({"--prometheus", "missing/quillotron.prom"}, kSmallGpu);
  EXPECT_EQ(result.status, 64);
  EXPECT_EQ(result.output,
            "quillotron-cli: cannot write the metrics to 'missing/quillotron.prom': No such file or directory\n");
}

}  // namespace
}  // namespace quillotron
