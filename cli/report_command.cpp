#include "cli/report_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/report_html.h"
#include "cli/report_reading.h"

namespace quillotron {

int ReportCommand(const CliRequest& request) {
  ReportReadError error;
  const ReportRuns runs = ReadReportRuns(request.reportInputs, error);
  if (error.error != 0) {
    std::fprintf(stderr, "quillotron-cli: cannot read '%s': %s\n", error.path.c_str(), std::strerror(error.error));
    return kExitUsage;
  }
  const std::string page = ReportHtml(runs, request.reportInputs);
  std::FILE* file = std::fopen(request.reportHtmlPath.c_str(), "we");
  if (file == nullptr) {
    std::fprintf(stderr, "quillotron-cli: cannot open '%s' for writing: %s\n", request.reportHtmlPath.c_str(),
                 std::strerror(errno));
    return kExitUsage;
  }
  const bool written = std::fwrite(page.data(), 1, page.size(), file) == page.size();
  const int writeError = errno;
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "quillotron-cli: cannot write '%s': %s\n", request.reportHtmlPath.c_str(),
                 std::strerror(written ? errno : writeError));
    return kExitUsage;
  }
  return 0;
}

}  // namespace quillotron
