#pragma once

// CLI11's help, laid out for an 80-column terminal: each option with its
// form, then its description wrapped beside it and its default at the end.

#include <CLI/CLI.hpp>
#include <string>

namespace quillotron {

class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter();

  std::string make_option_opts(const CLI::Option* option) const override;
  std::string make_option_desc(const CLI::Option* option) const override;
  std::string make_subcommand(const CLI::App* command) const override;
};

// `text` broken at blanks into lines of at most `width` characters, joined
// by line feeds; a word longer than `width` stands alone on its line.
std::string Wrapped(const std::string& text, std::size_t width);

}  // namespace quillotron
