#pragma once

// Which memory layout the kernels are built with, for tests that run both
// on any device.

#include <string>
#include <string_view>

namespace quillotron {

// The line that, put before the kernel source, builds it with the named
// layout ("stretches" or "interleaved"); empty for any other name, which
// leaves the choice to the compiler's target.
inline std::string LayoutDefinition(std::string_view layout) {
  if (layout == "stretches") return "#define WORK_ITEM_STRETCHES 1\n";
  if (layout == "interleaved") return "#define WORK_ITEM_STRETCHES 0\n";
  return {};
}

}  // namespace quillotron
