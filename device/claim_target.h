#pragma once

// How much of a device's memory the run claims. A GPU of less than 2 GiB:
// all of it, as far as the driver gives it. A larger
// discrete GPU leaves a reserve for what the driver needs beyond the buffers
// (launches that grow their private or scratch memory, the driver's own
// structures, a desktop on the same card): 2 % of the global memory, at
// least 256 MiB, or, where the driver tells its free memory after the
// launches before the claim, all of that but 1 %, at least 64 MiB. A GPU
// whose memory is the host's, and a processor device, whose memory always
// is (PoCL reports most of the host's RAM), claim at most three quarters of
// what the host has available (MemAvailable), so that the host keeps the
// rest and neither swaps nor calls the OOM killer; all of it where the host
// does not tell.

#include <cstdint>
#include <optional>

namespace quillotron {

struct ClaimInputs {
  bool cpu = false;
  bool hostUnified = false;
  std::uint64_t globalMem = 0;
  // The host's MemAvailable; none when it cannot be read.
  std::optional<std::uint64_t> hostAvailable;
  // What the driver reports free on the device; none when it does not tell.
  std::optional<std::uint64_t> driverFree;
};

enum class ClaimLimit { Whole, GpuReserve, HostShare };

struct ClaimTarget {
  std::uint64_t bytes = 0;
  ClaimLimit limit = ClaimLimit::Whole;
};

ClaimTarget ChooseClaimTarget(const ClaimInputs& inputs);

}  // namespace quillotron
