#include "cli/report_markup.h"

#include <gtest/gtest.h>

namespace quillotron {
namespace {

TEST(ReportMarkup, EscapesWhatADriverMayName) {
  EXPECT_EQ(EscapeMarkup("a<b>&\"c\"'d'\x01\x7f\xc3\xa9"),
            "a&lt;b&gt;&amp;&quot;c&quot;&#39;d&#39;\xEF\xBF\xBD\xEF\xBF\xBD\xc3\xa9");
  EXPECT_EQ(FormatBytes(1536ull << 20), "1.5 GiB");
  EXPECT_EQ(FormatBytes(16ull << 20), "16 MiB");
  EXPECT_EQ(FormatDuration(3723000), "1 h 02 min");
}

}  // namespace
}  // namespace quillotron
