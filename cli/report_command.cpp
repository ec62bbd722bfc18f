#include "cli/report_command.h"

#include <cstdio>
#include <cstring>

#include "events/summary_line.h"
#include "process/whole_write.h"
#include "report/report_html.h"
#include "report/report_page_file.h"
#include "report/report_reading.h"

namespace quillotron {

namespace {

// One line a device, in the order the page shows them.
int PrintSummaries(const ReportRuns& runs) {
  std::string lines;
  for (const DeviceSummary& device : runs.devices) lines += SummaryLine(device).dump() + "\n";
  const int error = WriteWhole(stdout, lines);
  if (error == 0) return 0;
  std::fprintf(stderr, "quillotron-cli: cannot write to standard output: %s\n", std::strerror(error));
  return kExitIoError;
}

}  // namespace

int ReportCommand(const CliRequest& request) {
  if (!request.reportHtmlPath.empty() && PageIsAnInput(request.reportHtmlPath, request.reportInputs)) {
    std::fprintf(stderr, "quillotron-cli: the page '%s' would replace one of the runs read\n",
                 request.reportHtmlPath.c_str());
    return kExitUsage;
  }
  ReportReadError error;
  const ReportRuns runs = ReadReportRuns(request.reportInputs, error);
  if (!error.problem.empty()) {
    std::fprintf(stderr, "quillotron-cli: cannot read '%s': %s\n", error.path.c_str(), error.problem.c_str());
    return kExitUsage;
  }
  if (!request.reportHtmlPath.empty()) {
    const std::string page = ReportHtml(runs, request.reportInputs);
    if (const int written = WritePageWhole(request.reportHtmlPath, page); written != 0) {
      std::fprintf(stderr, "quillotron-cli: cannot write '%s': %s\n", request.reportHtmlPath.c_str(),
                   std::strerror(written));
      return kExitUsage;
    }
  }
  return request.reportJson ? PrintSummaries(runs) : 0;
}

}  // namespace quillotron
