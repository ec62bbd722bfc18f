#include "device/card_health_reader.h"

#include <optional>

#include "device/amdgpu_health.h"
#include "device/device_identity.h"
#include "device/nvml_health.h"

namespace quillotron {

namespace {

constexpr std::size_t kPciAddressLength = sizeof "0000:65:00.0" - 1;

}  // namespace

std::unique_ptr<CardHealthReader> OpenCardHealth(const std::string& pciBusId, const HealthSources& sources,
                                                 std::string& note) {
  // Checked before it becomes part of a path under sysfs; a UUID, or
  // nothing, is no address either source could know.
  const std::optional<std::string> address = NormalDeviceId(pciBusId);
  if (!address || address->size() != kPciAddressLength) return nullptr;
  if (std::unique_ptr<CardHealthReader> reader = OpenNvmlHealth(*address, note)) return reader;
  return OpenAmdgpuHealth(sources.sysfs, *address);
}

}  // namespace quillotron
