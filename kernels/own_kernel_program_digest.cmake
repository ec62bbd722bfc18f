# Writes the header that compiles the SHA-256 of the packed kernel program
# file into the programs, so that a run can tell its own file from another.
#
#   cmake -DKERNEL_FILE=brcdiff.ogr -DHEADER=own_kernel_program_digest.h -P own_kernel_program_digest.cmake

file(SHA256 ${KERNEL_FILE} digest)
# Rewritten only when the digest changes, so that a repacked but equal file
# recompiles nothing.
file(CONFIGURE OUTPUT ${HEADER} CONTENT "#pragma once

// Generated at build time from the packed kernel program file.

namespace quillotron {

inline constexpr const char kOwnKernelProgramSha256[] = \"${digest}\";

}  // namespace quillotron
")
