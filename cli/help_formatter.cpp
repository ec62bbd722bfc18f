#include "cli/help_formatter.h"

#include <sstream>

namespace quillotron {

namespace {

constexpr std::size_t kNameColumn = 26;
constexpr std::size_t kLineWidth = 79;

}  // namespace

std::string Wrapped(const std::string& text, std::size_t width) {
  std::istringstream words(text);
  std::string wrapped;
  std::size_t lineLength = 0;
  for (std::string word; words >> word;) {
    if (lineLength > 0 && lineLength + 1 + word.size() > width) {
      wrapped += '\n';
      lineLength = 0;
    } else if (lineLength > 0) {
      wrapped += ' ';
      ++lineLength;
    }
    wrapped += word;
    lineLength += word.size();
  }
  return wrapped;
}

HelpFormatter::HelpFormatter() { column_width(kNameColumn); }

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
  return option->get_type_name().empty() ? std::string() : " " + option->get_type_name();
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
  std::string description = option->get_description();
  if (!option->get_default_str().empty()) description += " (default: " + option->get_default_str() + ")";
  return Wrapped(description, kLineWidth - kNameColumn);
}

std::string HelpFormatter::make_subcommand(const CLI::App* command) const {
  std::ostringstream out;
  CLI::detail::format_help(out, command->get_name(), Wrapped(command->get_description(), kLineWidth - kNameColumn),
                           kNameColumn);
  return out.str();
}

}  // namespace quillotron
