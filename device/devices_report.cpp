#include "device/devices_report.h"

#include <cstdint>

#include "common/control_characters.h"
#include "common/program_title.h"

namespace quillotron {

namespace {

constexpr const char* kSeparator = "=============================";
constexpr std::uint64_t kReportMiB = 1048576;

class ReportWriter {
 public:
  // Every line holds what a driver reports, so every line is escaped.
  void Line(int indent, const std::string& text) {
    text_.append(static_cast<size_t>(indent), '\t');
    text_ += EscapeControlCharacters(text);
    text_ += '\n';
  }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

std::string LocalTime(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[100] = {};
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S %z", &local);
  return buffer;
}

std::string YesNo(bool value) { return value ? "YES" : "NO"; }

std::string ThreadDims(const std::vector<std::uint32_t>& dims) {
  std::string text = "(";
  for (size_t i = 0; i < dims.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(dims[i]);
  }
  return text + ")";
}

void WriteDevice(ReportWriter& out, const DeviceInfo& device, bool isDefault) {
  out.Line(1, device.name);
  if (isDefault) out.Line(2, "default device");
  if (device.hasError) out.Line(2, "Error: " + device.errorText);
  out.Line(2, device.vendor);
  out.Line(2, device.version);
  out.Line(2, device.driverVersion);
  out.Line(2, device.profile);
  out.Line(2, "device type      : " + DeviceTypeName(device.type));
  out.Line(2, "maxThreadN       : " + std::to_string(device.maxThreadN));
  out.Line(2, "threadDimN       : " + std::to_string(device.threadDim.size()));
  out.Line(2, "threadDim        : " + ThreadDims(device.threadDim));
  out.Line(2, "memBits          : " + std::to_string(device.memBits));
  out.Line(2, "globalMemSize MiB: " + std::to_string(device.globalMemSize / kReportMiB));
  out.Line(2, "maxAllocSize  MiB: " + std::to_string(device.maxAllocSize / kReportMiB));
  out.Line(2, "mallocAllignment : " + std::to_string(device.allocAlignment));
  out.Line(2, "cacheLineBytes   : " + std::to_string(device.cacheLineBytes));
  out.Line(2, "available        : " + YesNo(device.available));
  out.Line(2, "ecc support      : " + YesNo(device.eccSupport));
  out.Line(2, "deviceClockMHz   : " + std::to_string(device.deviceClockMHz));
  out.Line(2, "computeUnits     : " + std::to_string(device.computeUnits));
}

}  // namespace

std::string BuildDevicesReport(const Discovery& discovery) {
  return BuildDevicesReport(discovery.all, discovery.suitable, std::time(nullptr));
}

std::string BuildDevicesReport(const std::vector<PlatformInfo>& all, const std::vector<PlatformInfo>& suitable,
                               std::time_t now) {
  ReportWriter out;
  out.Line(0, ProgramTitle());
  out.Line(0, "time: " + LocalTime(now));
  out.Line(0, "OpenCL platform count: " + std::to_string(all.size()));
  out.Line(0, kSeparator);

  for (const PlatformInfo& platform : all) {
    out.Line(0, platform.name);
    if (platform.hasError) out.Line(1, "Error: " + platform.errorText);
    out.Line(1, platform.vendor);
    out.Line(1, platform.version);
    out.Line(1, platform.profile);
    out.Line(1, " ===Devices===");
    for (size_t j = 0; j < platform.devices.size(); ++j) {
      WriteDevice(out, platform.devices[j], static_cast<std::int64_t>(j) == platform.defaultDeviceIndex);
    }
  }

  out.Line(0, kSeparator);
  out.Line(0, "Suitable platforms count: " + std::to_string(suitable.size()));
  for (const PlatformInfo& platform : suitable) {
    out.Line(0, platform.name + " (" + platform.version + ")");
    for (const DeviceInfo& device : platform.devices) out.Line(1, device.name);
  }
  return out.Take();
}

}  // namespace quillotron
