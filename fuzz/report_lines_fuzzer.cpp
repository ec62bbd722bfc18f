// Feeds arbitrary bytes to the report as the lines of a result file: every
// line must be taken or turned down, and the page written, without a crash,
// a read out of bounds or an overflow, and the page within its bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "events/device_summary.h"
#include "events/event_line.h"
#include "report/report_html.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillotron;
  ReportRuns runs;
  DeviceSummary& device = runs.devices.emplace_back();
  device.node = "fuzz";
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (const auto event = ParseEventLine(rest.substr(0, end))) AbsorbEvent(device, *event);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (device.chunks.size() > 1024 || device.failingPasses.size() > DeviceSummary::kKeptPasses ||
      device.badSpans.size() > DeviceSummary::kMostSpans)
    std::abort();
  ReportHtml(runs, {"fuzz.jsonl"});
  return 0;
}
