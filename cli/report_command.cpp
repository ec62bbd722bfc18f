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

// One line a device, in the order the page shows them, then one a card, its
// record across the runs read; the notes the page opens with go to standard
// error, so that a program reading the summaries meets only summaries. A node's name is its file's, which need not be
// UTF-8: its odd bytes are printed as U+FFFD, as on the page.
int PrintSummaries(const ReportRuns& runs) {
  std::string lines;
  for (const DeviceSummary& device : runs.devices)
    lines += SummaryLine(device).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  for (const CardRecord& record : CardRecords(runs.devices))
    lines +=
        CardLine(record, runs.devices).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::string notes;
  for (const std::string& note : runs.notes) notes += note + "\n";
  WriteWhole(stderr, notes);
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
  if (!error.eventless.empty()) {
    std::string files;
    for (const std::string& file : error.eventless) files += (files.empty() ? "'" : ", '") + file + "'";
    std::fprintf(stderr,
                 "quillotron-cli: no line of %s is a JSON Lines event: report reads the files of "
                 "'run --json'\n",
                 files.c_str());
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
