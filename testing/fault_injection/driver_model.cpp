#include "testing/fault_injection/driver_model.h"

#include <charconv>
#include <sstream>
#include <utility>

namespace quillotron::shim {

namespace {

constexpr std::uint64_t kMiB = 1048576;

std::optional<std::uint64_t> Number(const std::string& text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> MiB(const std::string& text) {
  const auto number = Number(text);
  if (!number || *number > UINT64_MAX / kMiB) return std::nullopt;
  return *number * kMiB;
}

// "Kernel:MiB,Kernel:MiB".
std::optional<std::vector<LaunchNeed>> LaunchNeeds(const std::string& text) {
  std::vector<LaunchNeed> needs;
  std::stringstream stream(text);
  for (std::string item; std::getline(stream, item, ',');) {
    const size_t colon = item.find(':');
    if (colon == 0 || colon == std::string::npos) return std::nullopt;
    const auto bytes = MiB(item.substr(colon + 1));
    if (!bytes) return std::nullopt;
    needs.push_back({item.substr(0, colon), *bytes});
  }
  if (needs.empty()) return std::nullopt;
  return needs;
}

}  // namespace

DriverModelSettings ReadDriverModelSettings(const std::function<std::optional<std::string>(const char*)>& environment,
                                            std::vector<std::string>& errors) {
  DriverModelSettings settings;
  auto flag = [&](const char* name) { return environment(name).value_or("") == "1"; };
  auto mib = [&](const char* name, std::optional<std::uint64_t>& out) {
    const auto text = environment(name);
    if (!text) return;
    out = MiB(*text);
    if (!out) errors.push_back(std::string(name) + "=" + *text);
  };
  mib("QUILLOTRON_SHIM_BUDGET_MIB", settings.budgetBytes);
  mib("QUILLOTRON_SHIM_MEM_AVAILABLE_MIB", settings.memAvailableBytes);
  settings.lazy = flag("QUILLOTRON_SHIM_LAZY");
  settings.unified = flag("QUILLOTRON_SHIM_UNIFIED");
  settings.errorCorrection = flag("QUILLOTRON_SHIM_ECC");
  auto needs = [&](const char* name, std::vector<LaunchNeed>& out) {
    const auto text = environment(name);
    if (!text) return;
    if (auto read = LaunchNeeds(*text)) {
      out = std::move(*read);
    } else {
      errors.push_back(std::string(name) + "=" + *text);
    }
  };
  needs("QUILLOTRON_SHIM_LAUNCH_NEEDS", settings.launchNeeds);
  needs("QUILLOTRON_SHIM_LAUNCH_NEEDS_EACH", settings.launchNeedsEach);
  if (const auto text = environment("QUILLOTRON_SHIM_LOSE_CONTEXT")) {
    const auto wait = Number(*text);
    if (wait && *wait > 0) {
      settings.loseContextAtWait = *wait;
    } else {
      errors.push_back("QUILLOTRON_SHIM_LOSE_CONTEXT=" + *text);
    }
  }
  return settings;
}

cl_int DriverModel::AdmitBuffer(std::uint64_t size) const {
  if (settings_.lazy || Fits(size)) return CL_SUCCESS;
  return CL_MEM_OBJECT_ALLOCATION_FAILURE;
}

void DriverModel::Created(const void* buffer, std::uint64_t size) {
  const bool resident = !settings_.lazy;
  buffers_[buffer] = {size, resident};
  if (resident) used_ += size;
}

void DriverModel::Released(const void* buffer) {
  const auto found = buffers_.find(buffer);
  if (found == buffers_.end()) return;
  if (found->second.resident) used_ -= found->second.size;
  buffers_.erase(found);
}

cl_int DriverModel::Touch(const void* buffer) {
  if (contextLost_) return CL_INVALID_COMMAND_QUEUE;
  const auto found = buffers_.find(buffer);
  if (found == buffers_.end() || found->second.resident) return CL_SUCCESS;
  if (!Fits(found->second.size)) return CL_MEM_OBJECT_ALLOCATION_FAILURE;
  found->second.resident = true;
  used_ += found->second.size;
  return CL_SUCCESS;
}

cl_int DriverModel::Launch(const std::string& kernel, const std::vector<const void*>& buffers) {
  for (const void* buffer : buffers) {
    if (const cl_int status = Touch(buffer); status != CL_SUCCESS) return status;
  }
  for (const LaunchNeed& need : settings_.launchNeeds) {
    if (need.kernel != kernel || grantedNeeds_.contains(kernel)) continue;
    if (!Fits(need.bytes)) return CL_OUT_OF_RESOURCES;
    grantedNeeds_.insert(kernel);
    used_ += need.bytes;
  }
  for (const LaunchNeed& need : settings_.launchNeedsEach) {
    if (need.kernel == kernel && !Fits(need.bytes)) return CL_OUT_OF_RESOURCES;
  }
  return CL_SUCCESS;
}

cl_int DriverModel::Wait() {
  ++waits_;
  if (settings_.loseContextAtWait != 0 && waits_ >= settings_.loseContextAtWait) contextLost_ = true;
  return QueueCall();
}

cl_int DriverModel::QueueCall() const { return contextLost_ ? CL_INVALID_COMMAND_QUEUE : CL_SUCCESS; }

}  // namespace quillotron::shim
