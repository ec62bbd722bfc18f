#include "cli/error_details.h"

#include <sstream>

#include "common/control_characters.h"
#include "common/opencl_status_name.h"

namespace quillotron {

namespace {

constexpr const char* kPrefix = "quillotron-cli: ";

}  // namespace

std::string ErrorDetailText(const std::string& errorLine, const ErrorDetail& detail) {
  if (!detail.openclStatus && !detail.buildLog) return {};
  std::string text = kPrefix + errorLine + "\n";
  if (detail.openclStatus) text += kPrefix + ("OpenCL status: " + OpenClStatusName(*detail.openclStatus) + "\n");
  if (detail.buildLog) {
    if (detail.buildLog->empty()) {
      text += kPrefix + std::string("the driver's build log is empty\n");
    } else {
      text += kPrefix + std::string("the driver's build log:\n");
      std::istringstream lines(*detail.buildLog);
      for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        text += "    " + EscapeControlCharacters(line) + "\n";
      }
    }
  }
  return text;
}

}  // namespace quillotron
