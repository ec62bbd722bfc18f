#include "process/line_splitter.h"

namespace quillotron {

std::vector<std::string> LineSplitter::Add(const char* bytes, std::size_t size) {
  pending_.append(bytes, size);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(pending_.substr(start, end - start));
  pending_.erase(0, start);
  return lines;
}

std::optional<std::string> LineSplitter::Rest() {
  if (pending_.empty()) return std::nullopt;
  std::string rest = std::move(pending_);
  pending_.clear();
  return rest;
}

}  // namespace quillotron
