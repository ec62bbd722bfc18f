#pragma once

#include <QString>

#include <string>

namespace quillotron {

// The worker and discovery write narrow text; drivers report their names in
// UTF-8, or in plain ASCII, which UTF-8 includes.
inline QString FromNarrow(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace quillotron
