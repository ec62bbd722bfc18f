#include "device/amdgpu_health.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "device/amdgpu_sysfs_format.h"
#include "process/file_replacement.h"

namespace quillotron {

namespace {

namespace fs = std::filesystem;

// The driver writes a few lines to each file; a file beyond this is no
// file of the driver's.
constexpr std::size_t kMostAttributeBytes = 64 * 1024;
// About 37,000 pages at 28 bytes a line, several times what the card's
// table of bad pages holds.
constexpr std::size_t kMostBadPagesBytes = 1024 * 1024;
// A card has one hwmon folder; the bounds keep a made-up tree from making
// the open walk without end.
constexpr std::size_t kMostHwmonFolders = 8;
constexpr int kMostTemperatureSensors = 16;

std::optional<std::string> Text(const fs::path& path, std::size_t limit) {
  FileText file = ReadRegularFile(path.string(), limit);
  if (file.error != 0) return std::nullopt;
  return std::move(file.text);
}

bool DrivenByAmdgpu(const fs::path& device) {
  std::error_code error;
  if (!fs::is_directory(device, error)) return false;
  // sysfs links the driver relatively ("../../../bus/pci/drivers/amdgpu"),
  // so the link's last name tells it even where the host's sysfs is mounted
  // elsewhere.
  const fs::path driver = fs::read_symlink(device / "driver", error);
  return !error && driver.filename() == "amdgpu";
}

// The hwmon folders of the card, hwmon0 before hwmon1.
std::vector<fs::path> HwmonFolders(const fs::path& device) {
  std::vector<fs::path> folders;
  std::error_code error;
  fs::directory_iterator entries(device / "hwmon", error);
  for (; !error && entries != fs::directory_iterator() && folders.size() < kMostHwmonFolders;
       entries.increment(error)) {
    if (entries->path().filename().string().starts_with("hwmon")) folders.push_back(entries->path());
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

struct Sensors {
  std::optional<fs::path> edge, junction, memory;
};

// Where each sensor's reading is, found once by its label: the labels do
// not change while the driver runs, and each pass then reads one file a
// sensor.
Sensors FindSensors(const fs::path& device) {
  Sensors sensors;
  for (const fs::path& folder : HwmonFolders(device)) {
    for (int n = 1; n <= kMostTemperatureSensors; ++n) {
      const std::string name = "temp" + std::to_string(n);
      const std::optional<std::string> label = Text(folder / (name + "_label"), kMostAttributeBytes);
      if (!label) continue;
      const std::string_view which = ParseLabel(*label);
      std::optional<fs::path>* sensor = which == "edge"       ? &sensors.edge
                                        : which == "junction" ? &sensors.junction
                                        : which == "mem"      ? &sensors.memory
                                                              : nullptr;
      if (sensor && !*sensor) *sensor = folder / (name + "_input");
    }
  }
  return sensors;
}

class AmdgpuHealthReader final : public CardHealthReader {
 public:
  AmdgpuHealthReader(fs::path device, Sensors sensors) : device_(std::move(device)), sensors_(std::move(sensors)) {}

  HealthSource Source() const override { return HealthSource::Amdgpu; }

  CardHealth Read(bool full) override {
    CardHealth health;
    health.source = HealthSource::Amdgpu;
    // The junction is the hottest spot of the chip, where the card has one.
    health.temperatureC = Temperature(sensors_.junction);
    if (!health.temperatureC) health.temperatureC = Temperature(sensors_.edge);
    health.memoryTemperatureC = Temperature(sensors_.memory);
    if (const auto clock = Text(device_ / "pp_dpm_mclk", kMostAttributeBytes))
      health.memoryClockMHz = ParseCurrentClockMHz(*clock);
    if (const auto counts = Text(device_ / "ras" / "umc_err_count", kMostAttributeBytes)) {
      const MemoryErrorCounts errors = ParseUmcErrorCount(*counts);
      health.correctedErrors = errors.corrected;
      health.uncorrectedErrors = errors.uncorrected;
    }
    if (!full) return health;
    if (const auto list = Text(device_ / "ras" / "gpu_vram_bad_pages", kMostBadPagesBytes)) {
      if (const std::optional<BadPages> pages = ParseBadPages(*list)) {
        health.badPages = pages->count;
        health.retiredPagesPending = pages->anyPending;
      }
    }
    return health;
  }

 private:
  static std::optional<double> Temperature(const std::optional<fs::path>& input) {
    if (!input) return std::nullopt;
    const std::optional<std::string> text = Text(*input, kMostAttributeBytes);
    return text ? ParseMillidegrees(*text) : std::nullopt;
  }

  fs::path device_;
  Sensors sensors_;
};

}  // namespace

std::unique_ptr<CardHealthReader> OpenAmdgpuHealth(const fs::path& sysfs, const std::string& pciBusId) {
  fs::path device = sysfs / "bus" / "pci" / "devices" / pciBusId;
  if (!DrivenByAmdgpu(device)) return nullptr;
  Sensors sensors = FindSensors(device);
  return std::make_unique<AmdgpuHealthReader>(std::move(device), std::move(sensors));
}

}  // namespace quillotron
