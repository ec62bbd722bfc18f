#include "device/claim_target.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quillotron {
namespace {

constexpr std::uint64_t kOneMiB = 1048576;
constexpr std::uint64_t kOneGiB = 1024 * kOneMiB;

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
        // A processor device whose driver reports 64 GiB on a host with 1 GiB
        // available, whether or not it tells that its memory is the host's.
        TargetCase{"ProcessorDeviceTakesThreeQuartersOfTheHostsAvailable",
                   {true, true, 64 * kOneGiB, 1 * kOneGiB, std::nullopt},
                   {768 * kOneMiB, ClaimLimit::HostShare}},
        TargetCase{"ProcessorDeviceThatDoesNotTellItIsTheHosts",
                   {true, false, 64 * kOneGiB, 1 * kOneGiB, std::nullopt},
                   {768 * kOneMiB, ClaimLimit::HostShare}},
        TargetCase{"ProcessorDeviceSmallerThanTheShare", {true, true, 512 * kOneMiB, 1 * kOneGiB, std::nullopt},
                   {512 * kOneMiB, ClaimLimit::Whole}},
        TargetCase{"ProcessorDeviceOnAHostThatDoesNotTell", {true, true, 64 * kOneGiB, std::nullopt, std::nullopt},
                   {64 * kOneGiB, ClaimLimit::Whole}},
        TargetCase{"SmallGpuClaimsAll", {false, false, 2 * kOneGiB - kOneMiB, std::nullopt, std::nullopt},
                   {2 * kOneGiB - kOneMiB, ClaimLimit::Whole}},
        // 2 % of 8 GiB is less than 256 MiB.
        TargetCase{"GpuLeavesAtLeast256MiB", {false, false, 8 * kOneGiB, std::nullopt, std::nullopt},
                   {8 * kOneGiB - 256 * kOneMiB, ClaimLimit::GpuReserve}},
        TargetCase{"LargeGpuLeavesTwoPerCent", {false, false, 80 * kOneGiB, std::nullopt, std::nullopt},
                   {80 * kOneGiB - 80 * kOneGiB / 100 * 2, ClaimLimit::GpuReserve}},
        // The driver tells 7 GiB free: all of it but 1 % of the card.
        TargetCase{"GpuThatTellsItsFreeMemory", {false, false, 8 * kOneGiB, std::nullopt, 7 * kOneGiB},
                   {7 * kOneGiB - 8 * kOneGiB / 100, ClaimLimit::GpuReserve}},
        TargetCase{"FreeFigureAboveTheGlobalMemory", {false, false, 8 * kOneGiB, std::nullopt, 9 * kOneGiB},
                   {8 * kOneGiB - 8 * kOneGiB / 100, ClaimLimit::GpuReserve}},
        // 1 % of 4 GiB is less than 64 MiB.
        TargetCase{"SmallerGpuThatTellsItsFreeMemory", {false, false, 4 * kOneGiB, std::nullopt, 3 * kOneGiB},
                   {3 * kOneGiB - 64 * kOneMiB, ClaimLimit::GpuReserve}},
        TargetCase{"NothingFree", {false, false, 8 * kOneGiB, std::nullopt, 32 * kOneMiB}, {0, ClaimLimit::GpuReserve}},
        // An integrated GPU reporting 12.8 GiB on a host with 12 GiB available.
        TargetCase{"UnifiedGpuTakesThreeQuartersOfTheHostsAvailable",
                   {false, true, 12 * kOneGiB + 800 * kOneMiB, 12 * kOneGiB, std::nullopt},
                   {9 * kOneGiB, ClaimLimit::HostShare}},
        TargetCase{"UnifiedGpuSmallerThanTheShare", {false, true, 2 * kOneGiB, 12 * kOneGiB, std::nullopt},
                   {2 * kOneGiB, ClaimLimit::Whole}},
        TargetCase{"UnifiedGpuOnAHostThatDoesNotTell", {false, true, 4 * kOneGiB, std::nullopt, std::nullopt},
                   {4 * kOneGiB, ClaimLimit::Whole}}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quillotron
