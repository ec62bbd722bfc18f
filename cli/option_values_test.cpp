#include "cli/option_values.h"

#include <gtest/gtest.h>

namespace quillotron {
namespace {

using std::chrono::seconds;

TEST(OptionValues, DurationsInDaysHoursMinutesAndSeconds) {
  const std::pair<const char*, std::optional<seconds>> cases[] = {
      {"90s", seconds(90)},
      {"30m", seconds(1800)},
      {"8h", seconds(28800)},
      {"2h30m", seconds(9000)},
      {"1h0m5s", seconds(3605)},
      {"0h1s", seconds(1)},
      {"876000h", seconds(876000ull * 3600)},  // a hundred years, less the leap days
      {"", std::nullopt},
      {"8", std::nullopt},
      {"h", std::nullopt},
      {"0s", std::nullopt},
      {"30m2h", std::nullopt},
      {"1h1h", std::nullopt},
      {"7d", seconds(7 * 86400)},
      {"1d12h", seconds(129600)},
      {"36500d", seconds(36500ull * 86400)},
      {"12h1d", std::nullopt},
      {"1d1d", std::nullopt},
      {"36601d", std::nullopt},
      {"-5m", std::nullopt},
      {"+5m", std::nullopt},
      {"5 m", std::nullopt},
      {"1.5h", std::nullopt},
      {"8H", std::nullopt},
      {"99999999999999999999s", std::nullopt},
      {"900000h", std::nullopt},
  };
  for (const auto& [text, duration] : cases) EXPECT_EQ(ReadDuration(text), duration) << text;
}

TEST(OptionValues, DurationTextReadsBack) {
  for (std::int64_t s : {1, 59, 60, 90, 3600, 3605, 9000, 86399, 360000}) {
    const std::string text = DurationText(seconds(s));
    EXPECT_EQ(ReadDuration(text), seconds(s)) << text;
  }
  EXPECT_EQ(DurationText(seconds(9000)), "2h30m");
  EXPECT_EQ(DurationText(seconds(7 * 86400)), "7d");
  EXPECT_EQ(DurationText(seconds(90000)), "1d1h");
}

TEST(OptionValues, WholeNumbersWithinTheirRange) {
  EXPECT_EQ(ReadWholeNumber("0", 0, 5), 0u);
  EXPECT_EQ(ReadWholeNumber("5", 0, 5), 5u);
  EXPECT_EQ(ReadWholeNumber("007", 0, 10), 7u);
  EXPECT_EQ(ReadWholeNumber("18446744073709551615", 0, UINT64_MAX), UINT64_MAX);
  for (const char* text : {"", "6", "-1", "+1", " 1", "1 ", "1e3", "0x1", "18446744073709551616"})
    EXPECT_EQ(ReadWholeNumber(text, 0, 5), std::nullopt) << text;
  EXPECT_EQ(ReadWholeNumber("0", 1, 5), std::nullopt);
}

// Every form a --memory-limit takes, and each wrong one with its problem.
TEST(OptionValues, MemoryLimitsInEveryForm) {
  const std::string kRange = "is out of range: 32 to 17592186044415 MiB (a run claims at least 32 MiB)";
  const std::string kShareRange = "is out of range: 1 to 100 % of the device's memory";
  struct Case {
    const char* text;
    std::optional<MemoryLimit> limit;
    std::string problem;
  };
  const Case cases[] = {
      {"1024", MemoryLimit{1024, 0}, ""},
      {"32", MemoryLimit{32, 0}, ""},
      {"0032", MemoryLimit{32, 0}, ""},
      {"512M", MemoryLimit{512, 0}, ""},
      {"512m", MemoryLimit{512, 0}, ""},
      {"16G", MemoryLimit{16384, 0}, ""},
      {"16g", MemoryLimit{16384, 0}, ""},
      {"1T", MemoryLimit{1048576, 0}, ""},
      {"17592186044415", MemoryLimit{17592186044415, 0}, ""},
      {"17179869183G", MemoryLimit{17179869183ull << 10, 0}, ""},
      {"90%", MemoryLimit{0, 90}, ""},
      {"1%", MemoryLimit{0, 1}, ""},
      {"100%", MemoryLimit{0, 100}, ""},
      {"0", std::nullopt, kRange},
      {"31", std::nullopt, kRange},
      {"31M", std::nullopt, kRange},
      {"0G", std::nullopt, kRange},
      {"17592186044416", std::nullopt, kRange},
      {"17179869184G", std::nullopt, kRange},
      {"16777216T", std::nullopt, kRange},
      {"18446744073709551615T", std::nullopt, kRange},
      {"0%", std::nullopt, kShareRange},
      {"101%", std::nullopt, kShareRange},
      {"18446744073709551616%", std::nullopt, "is not a whole number of per cent"},
      {"%", std::nullopt, "is not a whole number of per cent"},
      {"1.5%", std::nullopt, "is not a whole number of per cent"},
      {"90%%", std::nullopt, "is not a whole number of per cent"},
      {"-5%", std::nullopt, "is not a whole number of per cent"},
      {"", std::nullopt, "is not a whole number of MiB"},
      {"-5", std::nullopt, "is not a whole number of MiB"},
      {"lots", std::nullopt, "is not a whole number of MiB"},
      {"1.5", std::nullopt, "is not a whole number of MiB"},
      {"18446744073709551616", std::nullopt, "is not a whole number of MiB"},
      {"M", std::nullopt, "is not a whole number of MiB"},
      {"512MM", std::nullopt, "is not a whole number of MiB"},
      {"512 M", std::nullopt, "is not a whole number of MiB"},
      {"512MiB", std::nullopt, "is not a whole number of MiB"},
      {"G", std::nullopt, "is not a whole number of GiB"},
      {"1.5G", std::nullopt, "is not a whole number of GiB"},
      {"+16G", std::nullopt, "is not a whole number of GiB"},
      {"16GB", std::nullopt, "is not a whole number of MiB"},
      {"65536K", std::nullopt, "is not a whole number of MiB"},
      {"T", std::nullopt, "is not a whole number of TiB"},
  };
  for (const Case& c : cases) {
    const MemoryLimitReading reading = ReadMemoryLimit(c.text);
    EXPECT_EQ(reading.limit, c.limit) << c.text;
    EXPECT_EQ(reading.problem, c.problem) << c.text;
  }
}

// The text a child is given means what the parent was given, and a share
// is of the device's memory, whole MiB, never 0, which is no limit.
TEST(OptionValues, MemoryLimitsReadBackAndComeToBytes) {
  for (const char* text : {"32", "16G", "90%", "1%", "100%"}) {
    const MemoryLimit limit = *ReadMemoryLimit(text).limit;
    EXPECT_EQ(ReadMemoryLimit(MemoryLimitText(limit)).limit, limit) << text;
  }
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  EXPECT_EQ(MemoryLimitBytes({512, 0}, 0), 512ull << 20);
  EXPECT_EQ(MemoryLimitBytes({0, 50}, 8 * kGiB), 4 * kGiB);
  EXPECT_EQ(MemoryLimitBytes({0, 100}, 8 * kGiB + 12345), 8 * kGiB);
  EXPECT_EQ(MemoryLimitBytes({0, 90}, 1000ull << 20), 900ull << 20);
  EXPECT_EQ(MemoryLimitBytes({0, 33}, 100ull << 20), 33ull << 20);
  EXPECT_EQ(MemoryLimitBytes({0, 1}, 64ull << 20), 1ull << 20);
  EXPECT_EQ(MemoryLimitBytes({0, 100}, UINT64_MAX), UINT64_MAX >> 20 << 20);
}

TEST(OptionValues, DeviceLists) {
  EXPECT_EQ(ReadDeviceList("1:1"), (std::vector<DeviceChoice>{{1, 1}}));
  EXPECT_EQ(ReadDeviceList("1:3,1:1,2:1"), (std::vector<DeviceChoice>{{1, 3}, {1, 1}, {2, 1}}));
  for (const char* text : {"", "1", "1:", ":1", "0:1", "1:0", "1:1,", ",1:1", "1:1,,1:2", "1:1:1", "1-1", "a:b",
                           "1:1,1:1", " 1:1", "1:+1", "1:99999999999"})
    EXPECT_EQ(ReadDeviceList(text), std::nullopt) << text;
  EXPECT_EQ(DeviceChoiceText({1, 3}), "1:3");
  // A card by its PCI address or UUID, in the form the devices tell it.
  EXPECT_EQ(ReadDeviceList("1:1,65:00.0,GPU-12345678-9ABC-DEF0-0123-456789ABCDEF"),
            (std::vector<DeviceChoice>{
                {1, 1}, {0, 0, "0000:65:00.0"}, {0, 0, "12345678-9abc-def0-0123-456789abcdef"}}));
  EXPECT_EQ(ReadDeviceList("0000:65:00.0,65:00.0"), std::nullopt) << "one card named twice";
  EXPECT_EQ(ReadDeviceList("0000:65:00"), std::nullopt);
  EXPECT_EQ(DeviceChoiceText({0, 0, "0000:65:00.0"}), "0000:65:00.0");
}

}  // namespace
}  // namespace quillotron
