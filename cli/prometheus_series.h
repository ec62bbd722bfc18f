#pragma once

// A series line of Prometheus's text format, both ways: written with label
// values quoted and in UTF-8, and read back from a metrics file that
// another run left, where every line is checked and one that is not a
// well-formed series is skipped.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillotron {

using SeriesLabels = std::vector<std::pair<std::string, std::string>>;

struct PrometheusSeries {
  std::string metric;
  SeriesLabels labels;  // as the line orders them, their values unquoted
  double value = 0;
};

// `labels` as the text between a series' braces: `name="value",...`, each
// value made valid UTF-8 (node_exporter refuses a whole file over one bad
// byte) and quoted.
std::string LabelText(const SeriesLabels& labels);

// A sample's value: as many digits as a double holds.
std::string NumberText(double value);

// The series of `line`: a metric name, labels in braces and a finite value,
// nothing after it; nothing for a comment or anything else.
std::optional<PrometheusSeries> ReadSeries(std::string_view line);

// The value of the label `name`, or empty when the series has none.
std::string LabelOf(const PrometheusSeries& series, std::string_view name);

}  // namespace quillotron
