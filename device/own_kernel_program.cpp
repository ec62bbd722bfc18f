#include "device/own_kernel_program.h"

// Kept to this one file, so that a changed kernel source recompiles nothing
// else.
#include "kernels/own_kernel_program_digest.h"

namespace quillotron {

std::string_view OwnKernelProgramSha256() { return kOwnKernelProgramSha256; }

}  // namespace quillotron
