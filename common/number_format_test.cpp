#include "common/number_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quillotron {
namespace {

TEST(NumberFormat, BinaryWritesBitSevenFirst) {
  struct Case {
    std::uint8_t value;
    const char* text;
  };
  for (const Case& c : {Case{0x00, "00000000b"}, Case{0x55, "01010101b"}, Case{0x57, "01010111b"},
                        Case{0x80, "10000000b"}, Case{0x01, "00000001b"}, Case{0xFF, "11111111b"}}) {
    EXPECT_EQ(FormatBinary8(c.value), c.text) << int{c.value};
  }
}

TEST(NumberFormat, HexKeepsLeadingZerosInEightUpperCaseDigits) {
  struct Case {
    std::uint32_t value;
    const char* text;
  };
  for (const Case& c : {Case{0, "00000000h"}, Case{0x1A2B, "00001A2Bh"}, Case{0x12A4C0, "0012A4C0h"},
                        Case{0xFFFFFFFF, "FFFFFFFFh"}, Case{0x80000000, "80000000h"}, Case{0xabcdef01, "ABCDEF01h"}}) {
    EXPECT_EQ(FormatHex8(c.value), c.text) << c.value;
  }
}

TEST(NumberFormat, PaddedHexHasAtLeastEightUpperCaseDigitsAfterTheMark) {
  struct Case {
    std::uint64_t value;
    const char* text;
  };
  for (const Case& c :
       {Case{0, "0x00000000"}, Case{0x20, "0x00000020"}, Case{0x22dfffff, "0x22DFFFFF"}, Case{0xFFFFFFFF, "0xFFFFFFFF"},
        Case{0x122DFFFFF, "0x122DFFFFF"}, Case{0xFFFFFFFFFFFFFFFF, "0xFFFFFFFFFFFFFFFF"}}) {
    EXPECT_EQ(FormatHexPadded(c.value), c.text) << c.value;
  }
}

TEST(NumberFormat, DecimalHasNoLeadingZerosAndSignOnlyWhenNegative) {
  EXPECT_EQ(FormatUnsigned(0), "0");
  EXPECT_EQ(FormatUnsigned(100), "100");
  EXPECT_EQ(FormatUnsigned(0xFFFFFFFF), "4294967295");
  EXPECT_EQ(FormatSigned(0), "0");
  EXPECT_EQ(FormatSigned(5020), "5020");
  EXPECT_EQ(FormatSigned(-1), "-1");
  EXPECT_EQ(FormatSigned(std::numeric_limits<std::int32_t>::max()), "2147483647");
  EXPECT_EQ(FormatSigned(std::numeric_limits<std::int32_t>::min()), "-2147483648");
}

}  // namespace
}  // namespace quillotron
