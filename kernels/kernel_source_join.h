#pragma once

// The kernel program's source, joined from the files of kernels/ by family:
// first the numbers that the host and the kernels share, written as
// `#define`s from the host's own constants, so that the two cannot disagree,
// then every file in the order given, each after a line that names it.

#include <span>
#include <string>

namespace quillotron {

struct KernelSourceFile {
  std::string name;  // the file's name, without its folder
  std::string text;
};

// The `#define` lines of the shared numbers: RESULT_RECORDS, FAULT_REGIONS,
// the unit widths and each kernel's FINISHED_* slot.
std::string SharedNumberDefinitions();

struct JoinedKernelSource {
  std::string source;
  std::string error;  // empty when the files could be joined
};

// Refuses a file that defines a shared number itself: the number would then
// be typed twice again, and the later definition would win unseen.
JoinedKernelSource JoinKernelSource(std::span<const KernelSourceFile> files);

}  // namespace quillotron
