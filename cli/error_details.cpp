#include "cli/error_details.h"

#include <sstream>
#include <utility>

#include "common/control_characters.h"
#include "common/number_format.h"
#include "common/opencl_status_name.h"

namespace quillotron {

namespace {

constexpr const char* kPrefix = "quillotron-cli: ";

}  // namespace

std::string ErrorDetailText(int code, const std::string& message, const ErrorDetail& detail) {
  if (!detail.openclStatus && !detail.buildLog) return {};
  std::string text = kPrefix + ("Error " + FormatSigned(code) + ": " + message + "\n");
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

std::string ErrorDetails::Take() {
  std::lock_guard lock(mutex_);
  return std::exchange(text_, {});
}

void ErrorDetails::ErrorReported(int code, const std::string& message, const ErrorDetail& detail) noexcept {
  try {
    std::string text = ErrorDetailText(code, message, detail);
    std::lock_guard lock(mutex_);
    text_ += text;
  } catch (...) {
    // Only want of memory gets here; the log line and the event still tell
    // the error, and nothing is thrown into the run.
  }
}

}  // namespace quillotron
