#include "device/card_health_reader.h"

namespace quillotron {

// No source yet knows any card: a run reads nothing and tells nothing of its
// health until the readers of NVML and amdgpu's sysfs are here.
std::unique_ptr<CardHealthReader> OpenCardHealth(const std::string& /*pciBusId*/, const HealthSources& /*sources*/,
                                                 std::string& /*note*/) {
  return nullptr;
}

}  // namespace quillotron
