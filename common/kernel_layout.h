#pragma once

// Which memory layout the kernels are built with: the one the launch shapes
// of the device's type expect, or, in tests, either on any device.

#include <cstdint>
#include <string>
#include <string_view>

namespace quillotron {

// The words a kernel moves at once: a unit of 64 bytes when a work-item
// takes a stretch, of 16 bytes (one element of the block copies) when the
// work-items interleave. The kernels get both from here.
inline constexpr std::uint32_t kStretchUnitWords = 16;
inline constexpr std::uint32_t kInterleavedUnitWords = 4;

// The line that, put before the kernel source, builds it with the named
// layout ("stretches" or "interleaved"); empty for any other name, which
// leaves the choice to the compiler's target.
inline std::string LayoutDefinition(std::string_view layout) {
  if (layout == "stretches") return "#define WORK_ITEM_STRETCHES 1\n";
  if (layout == "interleaved") return "#define WORK_ITEM_STRETCHES 0\n";
  return {};
}

// A CPU runs a group's work-items one after another, so each takes one
// stretch; every other type of device runs them side by side and gets the
// interleaved layout, as its launch shapes expect.
inline std::string DeviceLayoutDefinition(bool cpuDevice) {
  return LayoutDefinition(cpuDevice ? "stretches" : "interleaved");
}

}  // namespace quillotron
