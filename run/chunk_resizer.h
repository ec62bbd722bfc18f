#pragma once

// What the test sequence asks of the memory layer when a driver ended a
// kernel's work-items early on chunks of the size it has: the same memory in
// smaller chunks, on which the launches have less to do each; and when a
// driver refused a launch for want of memory: the chunks below the top one,
// which leave the driver that one's memory.

#include <CL/cl.h>

#include <span>

namespace quillotron {

class ChunkResizer {
 public:
  virtual ~ChunkResizer() = default;
  // Gives back every chunk and claims the same memory again in chunks of at
  // most half the largest one's size, with one log line that names
  // `kernelName` and both sizes; sets `chunks` to the new ones. Returns 0, or
  // the error it reported when no smaller chunks can hold the memory.
  virtual int ClaimSmallerChunks(const char* kernelName, std::span<const cl_mem>& chunks) = 0;
  // Gives back the chunk in the highest slot, once the work queued before is
  // done, after the driver refused the launch of `kernelName` on the chunk
  // in `slot` with `status` for want of memory; one log line names the
  // kernel, both chunks and what is left. Sets `chunks` to the ones left.
  // Returns 0, or error 476 when only one chunk was there to begin with.
  virtual int ReleaseTopChunk(const char* kernelName, int slot, cl_int status, std::span<const cl_mem>& chunks) = 0;
};

}  // namespace quillotron
