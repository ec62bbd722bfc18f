#include "cli/prometheus_series.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cli/json_lines_writer.h"

namespace quillotron {

namespace {

bool NameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool NamePart(char c) { return NameStart(c) || (c >= '0' && c <= '9'); }

// A metric or label name at the start of `text`, taken off it; empty when
// there is none. Metric names may also hold colons.
std::string TakeName(std::string_view& text, bool metric) {
  size_t end = 0;
  while (end < text.size() && (end == 0 ? NameStart(text[end]) || (metric && text[end] == ':')
                                        : NamePart(text[end]) || (metric && text[end] == ':')))
    ++end;
  std::string name(text.substr(0, end));
  text.remove_prefix(end);
  return name;
}

// A quoted label value at the start of `text`, taken off it and unquoted.
std::optional<std::string> TakeQuoted(std::string_view& text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string value;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '"') {
      text.remove_prefix(i + 1);
      return value;
    }
    if (text[i] != '\\') {
      value += text[i];
      continue;
    }
    if (++i == text.size()) break;
    if (text[i] == 'n') value += '\n';
    else if (text[i] == '\\' || text[i] == '"') value += text[i];
    else return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string LabelText(const SeriesLabels& labels) {
  std::string text;
  for (const auto& [name, value] : labels) {
    if (!text.empty()) text += ',';
    text += name + "=\"";
    for (char c : ValidUtf8(value)) {
      if (c == '\\') text += "\\\\";
      else if (c == '"') text += "\\\"";
      else if (c == '\n') text += "\\n";
      else text += c;
    }
    text += '"';
  }
  return text;
}

std::string NumberText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::optional<PrometheusSeries> ReadSeries(std::string_view line) {
  PrometheusSeries series;
  series.metric = TakeName(line, true);
  if (series.metric.empty() || line.empty() || line.front() != '{') return std::nullopt;
  line.remove_prefix(1);
  while (!line.empty() && line.front() != '}') {
    if (!series.labels.empty()) {
      if (line.front() != ',') return std::nullopt;
      line.remove_prefix(1);
    }
    std::string name = TakeName(line, false);
    if (name.empty() || line.empty() || line.front() != '=') return std::nullopt;
    line.remove_prefix(1);
    std::optional<std::string> value = TakeQuoted(line);
    if (!value) return std::nullopt;
    series.labels.emplace_back(std::move(name), std::move(*value));
  }
  if (!line.starts_with("} ") || line.size() == 2) return std::nullopt;
  // strtod needs its text to end: the line's rest, copied.
  const std::string number(line.substr(2));
  char* end = nullptr;
  series.value = std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size() || !std::isfinite(series.value) || number.front() == ' ')
    return std::nullopt;
  return series;
}

std::string LabelOf(const PrometheusSeries& series, std::string_view name) {
  for (const auto& [label, value] : series.labels) {
    if (label == name) return value;
  }
  return {};
}

}  // namespace quillotron
