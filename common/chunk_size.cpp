#include "common/chunk_size.h"

#include "common/saturate.h"

namespace quillotron {

std::uint32_t ChunkSize(cl_mem buffer) {
  size_t size = 0;
  size_t written = 0;
  if (clGetMemObjectInfo(buffer, CL_MEM_SIZE, sizeof size, &size, &written) != CL_SUCCESS || written != sizeof size)
    return 0;
  return SaturateToUint32(size);
}

}  // namespace quillotron
