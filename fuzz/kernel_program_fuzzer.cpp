// Feeds arbitrary bytes to the kernel program file decoder: every input must
// come back as damaged or as a source whose checksums hold, never crash,
// hang or read out of bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "device/kernel_program_format.h"
#include "device/kernel_program_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillotron;
  std::vector<unsigned char> file(data, data + size);
  KernelProgram program = DecodeKernelProgram(file);
  if (program.status == KernelProgramStatus::Ok) {
    // An accepted file packs back to itself.
    if (program.body.empty() || program.body.size() + kKernelProgramHeaderSize != size) std::abort();
    std::vector<unsigned char> body = program.body;
    KernelProgramChecksums sums = ScrambleBody(body);
    std::vector<unsigned char> header(file.begin(), file.begin() + kKernelProgramHeaderSize);
    if (sums.additive != (header[0] | header[1] << 8 | header[2] << 16 | std::uint32_t{header[3]} << 24) ||
        !std::equal(body.begin(), body.end(), file.begin() + kKernelProgramHeaderSize))
      std::abort();
  } else if (program.status != KernelProgramStatus::Damaged || !program.body.empty()) {
    std::abort();
  }
  return 0;
}
