#include "ui/plan_estimate.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

#include "common/number_format.h"
#include "device/discovery.h"
#include "run/run_options.h"
#include "runner/pass_traffic.h"
#include "ui/narrow_text.h"

namespace quillotron {

namespace {

// As the live panel counts them: the window is not told the device's thread
// limit, which changes the copy passes' traffic only a little.
constexpr std::uint32_t kNoThreadLimit = std::numeric_limits<std::uint32_t>::max();

constexpr std::uint64_t kMostChunks = 4096;

const char* PurposeOf(PlanChoice choice) {
  switch (choice) {
    case PlanChoice::Quick: return "a health check, random data and own address over all the memory";
    case PlanChoice::Standard: return "the default check of a card";
    case PlanChoice::Extended: return "burn-in, and a card suspected of faults the standard plan misses";
    case PlanChoice::Transfer: return "the bus between host and card, for a card on a riser or a marginal link";
  }
  return "";
}

}  // namespace

QString PlanDescription(const TestPlan& plan) {
  const int passes = PlanPasses(plan);
  return QStringLiteral("%1 %2 in %3 %4: %5")
      .arg(plan.tests.size())
      .arg(plan.tests.size() == 1 ? QStringLiteral("test") : QStringLiteral("tests"))
      .arg(passes)
      .arg(passes == 1 ? QStringLiteral("pass") : QStringLiteral("passes"))
      .arg(QString::fromLatin1(PurposeOf(plan.choice)));
}

std::uint64_t ClaimedBytes(std::uint64_t globalMemSize, std::uint64_t memoryLimit) {
  return memoryLimit == 0 ? globalMemSize : std::min(globalMemSize, memoryLimit);
}

QString ExpectedTimeText(const TestPlan& plan, std::uint64_t claimedBytes, std::uint64_t maxAllocSize) {
  // A suitable device allocates at least this much at once, and the traffic
  // grows with the bytes, not the chunks: a driver that tells a tiny
  // allocation or a vast memory cannot make the list grow without bound.
  const std::uint64_t chunk = std::max({maxAllocSize, kMinAllocSize, claimedBytes / kMostChunks + 1});
  std::vector<std::uint64_t> chunks(claimedBytes / chunk, chunk);
  if (claimedBytes % chunk != 0) chunks.push_back(claimedBytes % chunk);
  // The window's runs idle for the default gap, which only the command
  // line changes.
  const double idleSeconds =
      PlanIdleSpells(plan) * std::chrono::duration<double>(RunOptions{}.idleGap).count();
  const double seconds =
      static_cast<double>(PlanBytes(plan, chunks, kNoThreadLimit)) / (kAssumedGigabytesPerSecond * 1e9) +
      idleSeconds;
  return QStringLiteral("about %1 for %2 at %3 GB/s")
      .arg(FromNarrow(FormatDuration(static_cast<std::uint64_t>(seconds * 1000))),
           FromNarrow(FormatBytes(claimedBytes)), QString::number(kAssumedGigabytesPerSecond));
}

}  // namespace quillotron
