#include "device/claim_target.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quillotron {
namespace {

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kGiB = 1024 * kMiB;

struct TargetCase {
  const char* name;
  ClaimInputs inputs;
  ClaimTarget expected;
};

void PrintTo(const TargetCase& c, std::ostream* out) { *out << c.name; }

class ClaimTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ClaimTargetTest, LeavesWhatTheDeviceAndTheHostNeed) {
  const TargetCase& c = GetParam();
  const ClaimTarget target = ChooseClaimTarget(c.inputs);
  EXPECT_EQ(target.bytes, c.expected.bytes);
  EXPECT_EQ(target.limit, c.expected.limit);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ClaimTargetTest,
    ::testing::Values(
        // A processor device claims as it always did, whatever the host has.
        TargetCase{"ProcessorDeviceClaimsAll", {true, true, 64 * kGiB, 1 * kGiB, std::nullopt},
                   {64 * kGiB, ClaimLimit::Whole}},
        TargetCase{"SmallGpuClaimsAll", {false, false, 2 * kGiB - kMiB, std::nullopt, std::nullopt},
                   {2 * kGiB - kMiB, ClaimLimit::Whole}},
        // 2 % of 8 GiB is less than 256 MiB.
        TargetCase{"GpuLeavesAtLeast256MiB", {false, false, 8 * kGiB, std::nullopt, std::nullopt},
                   {8 * kGiB - 256 * kMiB, ClaimLimit::GpuReserve}},
        TargetCase{"LargeGpuLeavesTwoPerCent", {false, false, 80 * kGiB, std::nullopt, std::nullopt},
                   {80 * kGiB - 80 * kGiB / 100 * 2, ClaimLimit::GpuReserve}},
        // The driver tells 7 GiB free: all of it but 1 % of the card.
        TargetCase{"GpuThatTellsItsFreeMemory", {false, false, 8 * kGiB, std::nullopt, 7 * kGiB},
                   {7 * kGiB - 8 * kGiB / 100, ClaimLimit::GpuReserve}},
        TargetCase{"FreeFigureAboveTheGlobalMemory", {false, false, 8 * kGiB, std::nullopt, 9 * kGiB},
                   {8 * kGiB - 8 * kGiB / 100, ClaimLimit::GpuReserve}},
        // 1 % of 4 GiB is less than 64 MiB.
        TargetCase{"SmallerGpuThatTellsItsFreeMemory", {false, false, 4 * kGiB, std::nullopt, 3 * kGiB},
                   {3 * kGiB - 64 * kMiB, ClaimLimit::GpuReserve}},
        TargetCase{"NothingFree", {false, false, 8 * kGiB, std::nullopt, 32 * kMiB}, {0, ClaimLimit::GpuReserve}},
        // An integrated GPU reporting 12.8 GiB on a host with 12 GiB available.
        TargetCase{"UnifiedGpuTakesThreeQuartersOfTheHostsAvailable",
                   {false, true, 12 * kGiB + 800 * kMiB, 12 * kGiB, std::nullopt},
                   {9 * kGiB, ClaimLimit::HostShare}},
        TargetCase{"UnifiedGpuSmallerThanTheShare", {false, true, 2 * kGiB, 12 * kGiB, std::nullopt},
                   {2 * kGiB, ClaimLimit::Whole}},
        TargetCase{"UnifiedGpuOnAHostThatDoesNotTell", {false, true, 4 * kGiB, std::nullopt, std::nullopt},
                   {4 * kGiB, ClaimLimit::Whole}}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quillotron
