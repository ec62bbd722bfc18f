#include "common/control_characters.h"

#include <gtest/gtest.h>

#include <string>

namespace quillotron {
namespace {

TEST(ControlCharacters, AreEscapedAndEverythingElseStays) {
  struct Case {
    std::string text;
    std::string shown;
  };
  for (const Case& c : {
           Case{"NVIDIA GeForce RTX 4090", "NVIDIA GeForce RTX 4090"},
           Case{"", ""},
           Case{"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
           Case{std::string("a\0b", 3), "a\\x00b"},
           Case{"bell\a", "bell\\x07"},
           Case{"over\rwritten", "over\\x0dwritten"},
           Case{"two\nlines", "two\\x0alines"},
           Case{"del\x7f", "del\\x7f"},
           Case{"\x1f\x20", "\\x1f "},
           // A tab only moves the cursor on; it stays.
           Case{"a\tb", "a\tb"},
           // CSI as a C1 control in UTF-8, at the end too, and the character
           // just past the C1 range, which is text.
           Case{"\xc2\x9b" "2J", "\\xc2\\x9b2J"},
           Case{"end\xc2\x80", "end\\xc2\\x80"},
           Case{"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
           // UTF-8 text, a lone C2 and bytes that are not UTF-8 are left as
           // they are: the JSON writer and the terminal deal with encoding.
           Case{"Radeon\xe2\x84\xa2 \xc3\xa9", "Radeon\xe2\x84\xa2 \xc3\xa9"},
           Case{"lone\xc2", "lone\xc2"},
           Case{"\x9b\xff", "\x9b\xff"},
       }) {
    EXPECT_EQ(EscapeControlCharacters(c.text), c.shown) << ::testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace quillotron
