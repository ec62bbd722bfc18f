#pragma once

// What the test sequence asks of the memory layer when a driver ended a
// kernel's work-items early on chunks of the size it has: the same memory in
// smaller chunks, on which the launches have less to do each; and when a
// driver refused a chunk's memory at a launch: the chunks below it.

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
  // Gives back the chunk in `slot`, whose memory the driver refused at a
  // launch of `kernelName`, and every chunk above it, once the work queued
  // before is done, with one log line; sets `chunks` to the ones left.
  // Returns 0, or the error it reported when no chunk is left.
  virtual int ReleaseRefusedChunks(const char* kernelName, int slot, std::span<const cl_mem>& chunks) = 0;
};

}  // namespace quillotron
