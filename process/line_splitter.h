#pragma once

// Cuts bytes that come in pieces of any size (a child's pipe) into whole
// lines, so that lines of several children never mix within a line.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quillotron {

class LineSplitter {
 public:
  // The lines that `size` more bytes completed, without their line feeds.
  std::vector<std::string> Add(const char* bytes, std::size_t size);
  // What is left once the bytes have ended: a last line without its line
  // feed, if there is one.
  std::optional<std::string> Rest();

 private:
  std::string pending_;
};

}  // namespace quillotron
