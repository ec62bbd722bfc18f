#include "device/claim_target.h"

#include <algorithm>

namespace quillotron {

namespace {

constexpr std::uint64_t kClaimMiB = 1048576;
// Below this a card has no room to spare: the launches before the claim
// alone make the room its launches need.
constexpr std::uint64_t kLeastGpuWithReserve = 2048 * kClaimMiB;
constexpr std::uint64_t kLeastReserve = 256 * kClaimMiB;
constexpr std::uint64_t kReservePerCent = 2;
// What is left below a free figure the driver tells, which already leaves
// out what the launches before the claim took.
constexpr std::uint64_t kLeastFreeReserve = 64 * kClaimMiB;
constexpr std::uint64_t kFreeReservePerCent = 1;

}  // namespace

ClaimTarget ChooseClaimTarget(const ClaimInputs& inputs) {
  const std::uint64_t global = inputs.globalMem;
  if (inputs.cpu || inputs.hostUnified) {
    if (!inputs.hostAvailable) return {global, ClaimLimit::Whole};
    const std::uint64_t share = *inputs.hostAvailable / 4 * 3;
    return share < global ? ClaimTarget{share, ClaimLimit::HostShare} : ClaimTarget{global, ClaimLimit::Whole};
  }
  if (global < kLeastGpuWithReserve) return {global, ClaimLimit::Whole};
  std::uint64_t target = global - std::max(kLeastReserve, global / 100 * kReservePerCent);
  if (inputs.driverFree) {
    const std::uint64_t reserve = std::max(kLeastFreeReserve, global / 100 * kFreeReservePerCent);
    const std::uint64_t free = std::min(*inputs.driverFree, global);
    target = free > reserve ? free - reserve : 0;
  }
  return {target, ClaimLimit::GpuReserve};
}

}  // namespace quillotron
