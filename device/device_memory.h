#pragma once

// Claims as much of the device's global memory as the driver gives (less a
// reserve on a GPU), in as many chunks of at most 1 GiB as it takes, with
// the run's command queue and results buffer, for the memory tests; gives
// chunks back when the driver refuses what it gave.

#include <CL/cl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/opencl_owner.h"
#include "common/test_resources.h"
#include "device/kernel_reach.h"
#include "run/chunk_resizer.h"
#include "run/run_context.h"

namespace quillotron {

class ClaimedMemory;

// Claims the memory a run tests into `memory`, proven: a kernel has reached
// the last word of every chunk (where kernels reach less, the memory is
// claimed again in smaller chunks). On a GPU, every kernel is launched once
// before the claim, and the claim leaves a reserve (claim_target.h). Where
// the driver refuses a chunk's memory at the reach check's kernel, that
// chunk and those above it go back and the rest is kept. Returns 0, or 406,
// 407, 410, 460, 464, 466, 468, 470, 472, 474, 476 or 478.
int ClaimDeviceMemory(RunContext& run, cl_device_id device, cl_context context,
                      const std::array<KernelEntry, kKernelCount>& kernels, ClaimedMemory& memory);

// Enough chunks for the largest devices of today: a device of 1 TiB in chunks
// of 1 GiB, or 640 GiB in the 640 MiB chunks that allocations of 20 GiB give.
inline constexpr int kMaxChunks = 1024;

// The chunks claimed so far, in slots 0, 1, 2, ... in the order claimed, with
// their total size. Chunks go back from the highest slot down, also when the
// list ends, the reverse of the order they were claimed in.
class ChunkList {
 public:
  ChunkList() = default;
  ChunkList(const ChunkList&) = delete;
  ChunkList& operator=(const ChunkList&) = delete;
  ~ChunkList();

  int Count() const { return static_cast<int>(slots_.size()); }
  // Each chunk's size as the driver reported it when the chunk was claimed.
  std::uint32_t Size(int slot) const { return slots_[static_cast<size_t>(slot)].size; }
  // The sum of the sizes, taken in 64 bits: five chunks of 1 GiB exceed 32.
  std::uint64_t TotalSize() const { return totalSize_; }
  // The chunks' handles, slot 0 first, for the tests to walk.
  std::vector<cl_mem> Handles() const;

  // Takes a proven chunk into the next slot.
  void Add(BufferOwner chunk);
  // Releases the chunk in the highest slot.
  void ReleaseLast();

 private:
  struct Slot {
    BufferOwner buffer;
    std::uint32_t size = 0;
  };
  std::vector<Slot> slots_;
  std::uint64_t totalSize_ = 0;
};

// Tries to add a chunk of `size` bytes to the next slot, made resident by a
// fill of the whole chunk and proven by a one-word write; false when the
// driver refuses the buffer or the fill or the write fails, and when all
// kMaxChunks slots are taken (no buffer is requested then). A device that
// does not finish the fill in time ends the run with error 474.
bool CreateChunk(RunContext& run, ChunkList& chunks, std::uint32_t size, cl_context context, cl_command_queue queue);

// Gives back chunks from the highest slot down, but never slot 0, until the
// total no longer exceeds `limit`; logs what it does.
void TrimSpill(RunContext& run, ChunkList& chunks, std::uint64_t limit);

// The memory a run tests, as ClaimDeviceMemory left it, with what the test
// sequence is given: the resources, and the resizer that claims the same
// memory again in smaller chunks when a driver ended a launch early, or
// gives back the top chunk when it refused one for want of memory. Released
// as it ends: the chunks, the reach check's probe, the queue, and the
// results buffer last.
class ClaimedMemory {
 public:
  ClaimedMemory() = default;
  ClaimedMemory(const ClaimedMemory&) = delete;
  ClaimedMemory& operator=(const ClaimedMemory&) = delete;
  ~ClaimedMemory();

  const TestResources& Resources() const { return resources_; }
  ChunkResizer* Resizer() const { return resizer_.get(); }

 private:
  friend int ClaimDeviceMemory(RunContext& run, cl_device_id, cl_context, const std::array<KernelEntry, kKernelCount>&,
                               ClaimedMemory&);

  BufferOwner results_;
  QueueOwner queue_;
  std::optional<ReachProbe> probe_;
  ChunkList chunks_;
  std::unique_ptr<ChunkResizer> resizer_;
  TestResources resources_;
};

}  // namespace quillotron
