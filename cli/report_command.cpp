#include "cli/report_command.h"

#include <cstdio>
#include <cstring>

#include "cli/report_html.h"
#include "cli/report_page_file.h"
#include "cli/report_reading.h"

namespace quillotron {

int ReportCommand(const CliRequest& request) {
  if (PageIsAnInput(request.reportHtmlPath, request.reportInputs)) {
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
  const std::string page = ReportHtml(runs, request.reportInputs);
  if (const int written = WritePageWhole(request.reportHtmlPath, page); written != 0) {
    std::fprintf(stderr, "quillotron-cli: cannot write '%s': %s\n", request.reportHtmlPath.c_str(),
                 std::strerror(written));
    return kExitUsage;
  }
  return 0;
}

}  // namespace quillotron
