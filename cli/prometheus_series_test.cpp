#include "cli/prometheus_series.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillotron {
namespace {

// Lines as a former metrics file may hold them: ours, read back exactly,
// and everything else skipped rather than trusted.
TEST(PrometheusSeries, ReadsBackWhatItWritesAndSkipsEverythingElse) {
  const SeriesLabels labels = {{"device", "1:2"}, {"name", "a \"b\"\\c\nd }, e=\"f\""}, {"pci_bus_id", ""}};
  const std::string line = "quillotron_bad_words{" + LabelText(labels) + "} " + NumberText(1797328800.25);
  const std::optional<PrometheusSeries> read = ReadSeries(line);
  ASSERT_TRUE(read) << line;
  EXPECT_EQ(read->metric, "quillotron_bad_words");
  EXPECT_EQ(read->labels, labels);
  EXPECT_EQ(read->value, 1797328800.25);
  EXPECT_EQ(LabelOf(*read, "name"), labels[1].second);
  EXPECT_EQ(LabelOf(*read, "uuid"), "");

  for (const char* skipped : {
           "", "# HELP quillotron_bad_words x", "quillotron_bad_words 1", "quillotron_bad_words{} ",
           R"(quillotron_bad_words{device="1"} 1 1797328800)", R"(quillotron_bad_words{device="1"} NaN)",
           R"(quillotron_bad_words{device="1"} +Inf)", R"(quillotron_bad_words{device="1"}  1)",
           R"(quillotron_bad_words{device="1} 1)", R"(quillotron_bad_words{device="\x"} 1)",
           R"(quillotron_bad_words{device="1",} 1)", R"(quillotron_bad_words{1device="1"} 1)",
           R"(quillotron_bad_words{device="1"device="2"} 1)", R"(9metric{device="1"} 1)",
       })
    EXPECT_FALSE(ReadSeries(skipped)) << skipped;
}

}  // namespace
}  // namespace quillotron
