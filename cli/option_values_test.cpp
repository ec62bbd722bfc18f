#include "cli/option_values.h"

#include <gtest/gtest.h>

namespace quillotron {
namespace {

using std::chrono::seconds;

TEST(OptionValues, DurationsInHoursMinutesAndSeconds) {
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
      {"1d", std::nullopt},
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
