#include "runner/execution_log.h"

#include "common/control_characters.h"
#include "common/program_title.h"

namespace quillotron {

std::string RunHeader(const PlatformInfo& platform, const DeviceInfo& device, int platformIndex, int deviceIndex,
                      std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char time[100] = {};
  std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S %z", &local);

  std::string header;
  header += std::string(52, '=') + "\n";
  header += ProgramTitle() + "\n";
  header += "Platform name   :" + EscapeControlCharacters(platform.name) + "\n";
  header += "Platform version:" + EscapeControlCharacters(platform.version) + "\n";
  header += "Device name     :" + EscapeControlCharacters(device.name) + "\n";
  header += "Device version  :" + EscapeControlCharacters(device.version) + "\n";
  header += "Driver version  :" + EscapeControlCharacters(device.driverVersion) + "\n";
  header += "Platform selected #: " + std::to_string(platformIndex + 1) + "\n";
  header += "Device selected #: " + std::to_string(deviceIndex + 1) + "\n";
  header += std::string("Time: ") + time + "\n";
  return header;
}

std::string LogLine(const ProgressMessage& record) {
  if (!record.toLog || record.level <= 0) return {};
  std::string line(static_cast<size_t>(record.level - 1), '\t');
  line += record.text;
  line += '\n';
  return line;
}

std::string ClosingText(std::int32_t outcome) {
  switch (outcome) {
    case OutcomeFailed: return "Outcome: FAILED!\n";
    case OutcomeError: return "Testing incomplete!\n";
    default: return {};
  }
}

}  // namespace quillotron
