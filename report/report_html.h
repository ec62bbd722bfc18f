#pragma once

// The report as one self-contained HTML page: inline CSS and SVG, no script
// and nothing from the network, so that it reads the same offline and as an
// e-mail attachment.

#include <string>
#include <vector>

#include "report/report_reading.h"

namespace quillotron {

// The page for the runs read from `inputs` (named on the page as given).
std::string ReportHtml(const ReportRuns& runs, const std::vector<std::string>& inputs);

}  // namespace quillotron
