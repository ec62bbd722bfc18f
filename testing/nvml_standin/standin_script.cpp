#include "testing/nvml_standin/standin_script.h"

#include <charconv>
#include <sstream>

namespace quillotron::standin {

namespace {

// How many numbers each reading's answer holds.
const std::map<std::string, std::size_t> kValueCounts = {
    {"eccMode", 2},     {"corrected", 1},           {"uncorrected", 1}, {"remappedRows", 4},
    {"retiredPagesPending", 1}, {"temperature", 1}, {"memoryClock", 1},
};

std::optional<std::uint64_t> Number(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<Answer> ParseAnswer(const std::string& word, std::size_t count) {
  Answer answer;
  if (word.starts_with('!')) {
    const std::optional<std::uint64_t> error = Number(word.substr(1));
    if (!error || *error == 0 || *error > 999) return std::nullopt;
    answer.error = static_cast<int>(*error);
    return answer;
  }
  std::stringstream values(word);
  for (std::string value; std::getline(values, value, ',');) {
    const std::optional<std::uint64_t> number = Number(value);
    if (!number) return std::nullopt;
    answer.values.push_back(*number);
  }
  if (answer.values.size() != count) return std::nullopt;
  return answer;
}

}  // namespace

std::optional<Script> ParseScript(const std::string& text, std::string& problem) {
  Script script;
  std::stringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    std::stringstream words(line);
    std::string key;
    if (!(words >> key) || key.starts_with('#')) continue;
    std::vector<std::string> rest;
    for (std::string word; words >> word;) rest.push_back(word);
    bool good = !rest.empty();
    if (key == "init") {
      const std::optional<Answer> answer = good ? ParseAnswer(rest[0], 0) : std::nullopt;
      good = rest.size() == 1 && answer && answer->error != 0;
      if (good) script.init = answer->error;
    } else if (key == "device") {
      good = good && rest.size() == 1;
      if (good) script.devices.push_back(rest[0]);
    } else if (key == "calls") {
      good = good && rest.size() == 1;
      if (good) script.callsFile = rest[0];
    } else if (const auto count = kValueCounts.find(key); count != kValueCounts.end()) {
      for (const std::string& word : rest) {
        const std::optional<Answer> answer = ParseAnswer(word, count->second);
        if (!answer) {
          good = false;
          break;
        }
        script.answers[key].push_back(*answer);
      }
    } else {
      good = false;
    }
    if (!good) {
      problem = "line " + std::to_string(number) + ": " + line;
      return std::nullopt;
    }
  }
  return script;
}

}  // namespace quillotron::standin
