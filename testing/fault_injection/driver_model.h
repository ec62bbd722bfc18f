#pragma once

// The fault shim's model of how GPU drivers hand out memory, which PoCL and
// llvmpipe never show: they give every buffer its memory at once and never
// need any back. Each setting stands for a documented driver behaviour.
//
//   QUILLOTRON_SHIM_BUDGET_MIB=N           the device gives at most N MiB: live buffers count against it
//   QUILLOTRON_SHIM_LAZY=1                 buffers get their memory at the first command that works on them
//   QUILLOTRON_SHIM_LAUNCH_NEEDS=K:N,...   the first launch of kernel K takes N MiB of the budget, for good
//   QUILLOTRON_SHIM_LAUNCH_NEEDS_EACH=K:N,...  every launch of kernel K needs N MiB of the budget free while it runs
//   QUILLOTRON_SHIM_UNIFIED=1              the device's memory is the host's (CL_DEVICE_HOST_UNIFIED_MEMORY)
//   QUILLOTRON_SHIM_MEM_AVAILABLE_MIB=N    /proc/meminfo, as the program reads it, says MemAvailable: N MiB
//   QUILLOTRON_SHIM_ECC=1                  the device reports error correction (CL_DEVICE_ERROR_CORRECTION_SUPPORT)
//   QUILLOTRON_SHIM_LOSE_CONTEXT=N         from the N-th wait for the device on, the context is lost
//
// The model keeps no OpenCL handle of its own: the shim tells it of buffers
// (by handle, as an opaque key), launches and waits, and asks it what the
// driver would answer.

#include <CL/cl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quillotron::shim {

struct LaunchNeed {
  std::string kernel;
  std::uint64_t bytes = 0;
};

struct DriverModelSettings {
  std::optional<std::uint64_t> budgetBytes;
  bool lazy = false;
  std::vector<LaunchNeed> launchNeeds;
  std::vector<LaunchNeed> launchNeedsEach;
  bool unified = false;
  std::optional<std::uint64_t> memAvailableBytes;
  bool errorCorrection = false;
  // 1 for the first wait; 0: the context is never lost.
  std::uint64_t loseContextAtWait = 0;
};

// Reads the settings above; each one that cannot be read is added to
// `errors` as NAME=VALUE and left unset.
DriverModelSettings ReadDriverModelSettings(const std::function<std::optional<std::string>(const char*)>& environment,
                                            std::vector<std::string>& errors);

class DriverModel {
 public:
  explicit DriverModel(DriverModelSettings settings) : settings_(std::move(settings)) {}

  const DriverModelSettings& Settings() const { return settings_; }

  // clCreateBuffer of `size` bytes: CL_SUCCESS, or the refusal of a driver
  // that gives memory at once and has no more
  // (CL_MEM_OBJECT_ALLOCATION_FAILURE). A lazy driver grants every request.
  cl_int AdmitBuffer(std::uint64_t size) const;
  // The driver made the buffer: at once it holds its memory, lazily not yet.
  void Created(const void* buffer, std::uint64_t size);
  void Released(const void* buffer);

  // A fill, or a kernel that has the buffer among its arguments: a lazy
  // driver gives the buffer its memory now, or fails the command with
  // CL_MEM_OBJECT_ALLOCATION_FAILURE when the budget does not hold it (the
  // refusal arrives at the first command, not at clCreateBuffer). Transfers
  // do not count: drivers stage them through the host.
  cl_int Touch(const void* buffer);

  // A launch of `kernel` on `buffers`: touches each, then takes what the
  // kernel's launch needs. Drivers grow a kernel's private or scratch memory
  // at its first launch (NVIDIA's local memory, ROCm's scratch) and keep it:
  // without that much free, the launch fails with CL_OUT_OF_RESOURCES.
  // Others take a launch's scratch anew for each launch and give it back
  // when the launch is done (ROCm's scratch-use-once for a dispatch above
  // HSA_SCRATCH_SINGLE_LIMIT): every launch fails with CL_OUT_OF_RESOURCES
  // without that much free, however many launched before it. The model
  // holds such a need only for the launch's call, as the launch is done
  // before the next command could want the memory.
  cl_int Launch(const std::string& kernel, const std::vector<const void*>& buffers);

  // A wait for the device (a marker). From the chosen wait on, the context is
  // lost, as after a driver stopped it for an uncorrectable memory error or a
  // fault: that wait and every later call on the queue fail with
  // CL_INVALID_COMMAND_QUEUE, and never recover.
  cl_int Wait();
  // Any other call on the queue: CL_INVALID_COMMAND_QUEUE once the context is lost.
  cl_int QueueCall() const;

  // What the bytes in use are, buffers with memory and launch needs taken.
  std::uint64_t UsedBytes() const { return used_; }

 private:
  bool Fits(std::uint64_t bytes) const { return !settings_.budgetBytes || used_ + bytes <= *settings_.budgetBytes; }

  struct Buffer {
    std::uint64_t size;
    bool resident;
  };
  DriverModelSettings settings_;
  std::map<const void*, Buffer> buffers_;
  std::set<std::string> grantedNeeds_;
  std::uint64_t used_ = 0;
  std::uint64_t waits_ = 0;
  bool contextLost_ = false;
};

}  // namespace quillotron::shim
