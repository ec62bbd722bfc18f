#include "cli/devices_list.h"

#include "common/control_characters.h"
#include "common/number_format.h"

namespace quillotron {

std::string DevicesList(const std::vector<PlatformInfo>& suitable) {
  std::string lines;
  for (size_t p = 0; p < suitable.size(); ++p) {
    for (size_t d = 0; d < suitable[p].devices.size(); ++d) {
      const DeviceInfo& device = suitable[p].devices[d];
      lines += std::to_string(p + 1) + ":" + std::to_string(d + 1) + ": " + EscapeControlCharacters(device.name) +
               " (" + FormatBytes(device.globalMemSize);
      if (!device.identity.pciBusId.empty()) lines += ", PCI " + EscapeControlCharacters(device.identity.pciBusId);
      if (!device.identity.uuid.empty()) lines += ", UUID " + EscapeControlCharacters(device.identity.uuid);
      lines += ")\n";
    }
  }
  return lines;
}

}  // namespace quillotron
