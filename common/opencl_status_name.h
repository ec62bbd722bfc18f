#pragma once

// The name an OpenCL result has in CL/cl.h, for messages that tell what a
// driver answered.

#include <cstdint>
#include <string>

namespace quillotron {

// "CL_OUT_OF_RESOURCES" for -5; a value OpenCL 1.2 does not name, such as an
// extension's, as "CL error -1001".
std::string OpenClStatusName(std::int32_t status);

}  // namespace quillotron
