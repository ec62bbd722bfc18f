#include "device/amdgpu_sysfs_format.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillotron {
namespace {

constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

TEST(AmdgpuSysfsFormat, ReadsTheErrorCountsOnlyInTheDriversForm) {
  struct Case {
    const char* text;
    MemoryErrorCounts expected;
  };
  const Case cases[] = {
      {"ue: 0\nce: 0\n", {0, 0}},
      {"ue: 2\nce: 5\nde: 1\n", {5, 3}},
      {"ue: 2\nce: 5", {5, 2}},
      {"ce: 5\n", {5, std::nullopt}},
      {"ue: 18446744073709551615\nce: 0\nde: 1\n", {0, kMost}},
      {"ue: 1\nue: 2\nce: 0\n", {}},
      {"ue: -1\nce: 0\n", {}},
      {"ue: 1 \nce: 0\n", {}},
      {"ue: 18446744073709551616\nce: 0\n", {}},
      {"ue:1\nce: 0\n", {}},
      {"ue: 1\n\nce: 0\n", {}},
      {"poison: 1\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseUmcErrorCount(c.text), c.expected) << c.text;
}

TEST(AmdgpuSysfsFormat, CountsBadPagesAndTellsThePendingOnes) {
  EXPECT_EQ(ParseBadPages(""), (BadPages{0, false}));
  EXPECT_EQ(ParseBadPages("0x00000001 : 0x00001000 : R\n"), (BadPages{1, false}));
  EXPECT_EQ(ParseBadPages("0x00000001 : 0x00001000 : R\n0x0000000000012345 : 0x00001000 : P\n"),
            (BadPages{2, true}));
  for (const char* malformed : {"\n", "0x1 : 0x1000\n", "0x1 : 0x1000 : Q\n", "1 : 0x1000 : R\n",
                                "0x : 0x1000 : R\n", "0x1 : 0x1000 : R : R\n", "0xg : 0x1000 : R\n",
                                "0x1 : 0x1000 : RP\n"})
    EXPECT_EQ(ParseBadPages(malformed), std::nullopt) << malformed;
}

TEST(AmdgpuSysfsFormat, TakesTheMemoryClockOfTheMarkedLevel) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"0: 96Mhz \n1: 456Mhz *\n2: 1000Mhz \n", 456},
      {"0: 96Mhz *\n", 96},
      {"S: 19Mhz *\n0: 96Mhz \n", 19},
      {"0: 96MHz \n1: 875MHz *\n", 875},
      {"0: 96Mhz \n1: 456Mhz \n", std::nullopt},
      {"0: 96Mhz *\n1: 456Mhz *\n", std::nullopt},
      {"0: 96Mhz \nrubbish\n1: 456Mhz *\n", std::nullopt},
      {"0: -96Mhz *\n", std::nullopt},
      {"0: 99999999999Mhz *\n", std::nullopt},
      {"x: 96Mhz *\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCurrentClockMHz(c.text), c.expected) << c.text;
}

TEST(AmdgpuSysfsFormat, ReadsMillidegreesWithinWhatASensorCanRead) {
  EXPECT_EQ(ParseMillidegrees("45000\n"), 45.0);
  EXPECT_EQ(ParseMillidegrees("52500"), 52.5);
  EXPECT_EQ(ParseMillidegrees("-5000\n"), -5.0);
  for (const char* malformed : {"", "\n", "45 000\n", "45000\n\n", "+45000\n", "--5\n", "45.0\n", "1000001\n",
                                "-273151\n", "99999999999999999999\n"})
    EXPECT_EQ(ParseMillidegrees(malformed), std::nullopt) << malformed;
}

}  // namespace
}  // namespace quillotron
