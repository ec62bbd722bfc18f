#include "report/report_markup.h"

#include <gtest/gtest.h>

namespace quillotron {
namespace {

TEST(ReportMarkup, EscapesWhatADriverMayName) {
  EXPECT_EQ(EscapeMarkup("a<b>&\"c\"'d'\x01\x7f\xc3\xa9"),
            "a&lt;b&gt;&amp;&quot;c&quot;&#39;d&#39;\xEF\xBF\xBD\xEF\xBF\xBD\xc3\xa9");
  // ESC, CR and C1's CSI break a line or a terminal's colours; a file's name
  // may hold bytes of no UTF-8, a lone lead byte at the end too.
  EXPECT_EQ(EscapeMarkup("\x1b[31m\r\xc2\x9b\xc2\xa0\xff\xed\xa0\x80\xf0\x9f\x98\x80\xe2\x82"),
            "\xEF\xBF\xBD[31m\xEF\xBF\xBD\xEF\xBF\xBD\xc2\xa0\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "\xf0\x9f\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(FormatBytes(1536ull << 20), "1.5 GiB");
  EXPECT_EQ(FormatBytes(16ull << 20), "16 MiB");
  EXPECT_EQ(FormatDuration(3723000), "1 h 02 min");
}

}  // namespace
}  // namespace quillotron
