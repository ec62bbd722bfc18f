#pragma once

// The host memory that a transfer test's slices cross the bus from and to:
// pinned where the driver offers it (a buffer made with CL_MEM_ALLOC_HOST_PTR
// and mapped, the way OpenCL hands out page-locked host memory, which a GPU
// reaches by direct memory access at the bus's full rate), plain host memory
// where it does not.

#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/opencl_owner.h"
#include "run/run_context.h"

namespace quillotron {

// The most host memory a transfer test holds: one slice of a chunk. A
// driver that copies with the host's memcpy, as PoCL does, moves a slice
// this large with streaming stores that leave the cache alone (glibc takes
// them from about 180 MiB on this project's test machine), twice as fast
// as a slice of 64 MiB, which goes through the cache; on a GPU, fewer and
// larger transfers wait less between them.
inline constexpr std::size_t kTransferSliceBytes = std::size_t{256} << 20;

class TransferStaging {
 public:
  // `bytes` of staging memory (a multiple of 4), pinned on the context of
  // `queue` when the driver makes and maps such a buffer within the run's
  // hang limit; a device that does not answer in time ends the run as hung.
  TransferStaging(RunContext& run, cl_command_queue queue, std::size_t bytes);
  TransferStaging(const TransferStaging&) = delete;
  TransferStaging& operator=(const TransferStaging&) = delete;
  // Unmaps the pinned buffer; its release waits for nothing, the driver
  // frees it once the unmap is done.
  ~TransferStaging();

  std::uint32_t* words() { return words_; }
  bool pinned() const { return mapped_ != nullptr; }

 private:
  cl_command_queue queue_;
  BufferOwner buffer_;
  void* mapped_ = nullptr;
  std::vector<std::uint32_t> plain_;
  std::uint32_t* words_ = nullptr;
};

}  // namespace quillotron
