#pragma once

// What the fault-injection shim does, read from the environment once.
//
//   QUILLOTRON_SHIM_TRACE=1                   every OpenCL call is named on standard error
//   QUILLOTRON_SHIM_AS_GPU=1                  every device reports itself as a GPU
//   QUILLOTRON_SHIM_COMPUTE_UNITS=N           every device reports N compute units (N >= 1)
//   QUILLOTRON_SHIM_GLOBAL_MEM_MIB=N          global memory reported as at most N MiB
//   QUILLOTRON_SHIM_MAX_ALLOC_MIB=N           largest allocation reported as at most N MiB
//   QUILLOTRON_SHIM_REFUSE_BUFFERS_ABOVE=B    buffers above B bytes are refused
//   QUILLOTRON_SHIM_REFUSE_BUFFERS_AFTER=N    every buffer after the first N is refused
//   QUILLOTRON_SHIM_FAIL_PROBE_WRITES=1       4-byte blocking writes at offset 0 fail
//   QUILLOTRON_SHIM_FAIL=clFinish:3[:-5],...  the 3rd clFinish fails (with code -5)
//   QUILLOTRON_SHIM_FAIL=clEnqueueNDRangeKernel:2:-4:NAME  the 2nd launch of kernel NAME fails
//   QUILLOTRON_SHIM_HANG=N[,device=D]         the N-th wait for the device never ends
//   QUILLOTRON_SHIM_CRASH=N|exit[,device=D]   SIGSEGV at the N-th wait for the device, or at exit
//   QUILLOTRON_SHIM_BLOCK=N[,device=D]        the clFinish after the N-th wait's marker never returns
//   QUILLOTRON_SHIM_CORRUPT=chunk=K,offset=A,bit=B,mode=flip|stuck0|stuck1[,kernel=NAME][,launch=N]
//   QUILLOTRON_SHIM_CORRUPT=chunk=K,offset=A,mode=word,mask=M[,kernel=NAME][,launch=N]
//   QUILLOTRON_SHIM_CORRUPT=chunk=K,offset=A,mode=alias,alias=J[,kernel=NAME]
//   QUILLOTRON_SHIM_CORRUPT=chunk=K,offset=A,mode=couple,victim=V,bit=B[,kernel=NAME]
//   QUILLOTRON_SHIM_CORRUPT=chunk=K,offset=A,bit=B,mode=ones0|zeros1[,kernel=NAME]
//   QUILLOTRON_SHIM_CORRUPT=chunk=K,offset=A,bit=B,mode=neighbour[,distance=D][,kernel=NAME]
//   QUILLOTRON_SHIM_CORRUPT=chunk=K,offset=A,mode=chunkalias,source=J
//   QUILLOTRON_SHIM_CORRUPT=chunk=K,offset=A,bit=B,mode=readtime[,kernel=NAME]
//   QUILLOTRON_SHIM_CORRUPT=chunk=K,offset=A,mode=zero,bytes=N[,kernel=NAME]
//   QUILLOTRON_SHIM_CORRUPT=chunk=K,offset=A,bit=B,mode=stride,stride=S[,kernel=NAME]
//   QUILLOTRON_SHIM_CORRUPT=chunk=K,offset=A,mode=scatter,count=N[,kernel=NAME][,launch=N]
//   QUILLOTRON_SHIM_CORRUPT=chunk=K,offset=A,bit=B,mode=transfer,direction=toDevice|toHost[,transfer=N]
//   QUILLOTRON_SHIM_CORRUPT=...,after-idle=N  only the first launch after the device idled N s counts
//   QUILLOTRON_SHIM_LOG=PATH                  every byte the corruption changed is appended to PATH
//   QUILLOTRON_SHIM_IDENTITY=P:D,style=...;...  devices tell a PCI address and UUID (device_identity_model.h)
//
// driver_model.h lists the settings of the model of a GPU driver's memory.
//
// Any corruption may add ",device=N": it then acts only in a process whose
// context is on the N-th device (from 1) that its platform lists, so that
// one of several processes testing devices side by side sees the fault.
// The trace also names each kernel argument and launch, with its values.
//
// A hang stands for a GPU that never completes a kernel, as faulty cards
// and drivers do: the program waits for the device behind a marker
// (clEnqueueMarkerWithWaitList), and the N-th marker's event answers
// CL_RUNNING to every clGetEventInfo from then on and never calls back
// (clSetEventCallback), while the commands before it have in truth
// completed. ",device=D" acts as for a corruption.
//
// A crash stands for a driver that brings its process down: at the N-th
// marker, as the program starts to wait for the device, or, with "exit",
// in the handlers that run as the process exits, after everything it wrote
// (a driver torn down badly). ",device=D" acts as for a corruption.
//
// A block stands for a driver stuck in a call of its own after its GPU
// fell off the bus: the N-th marker completes, and the clFinish that
// follows it never returns, whatever signal the process gets, so that no
// limit inside the process reaches it. ",device=D" acts as for a
// corruption.
//
// Corruption acts on chunk K (the K-th live buffer larger than the results
// buffer, in the order of creation). "flip" inverts bit B of the byte at offset A once, right
// after the N-th launch (default 1) of kernel NAME (default: any kernel) on
// that chunk. "stuck0" and "stuck1" force the bit after every launch on the
// chunk, so it behaves as a bit stuck at that value. "word" inverts the bits
// of the 32-bit mask M (decimal or 0x hex) in the word that holds offset A,
// once, as a word fetched over a faulty bus. "alias" copies the word that
// holds A onto the word at the address that differs from it in address bit J,
// after every launch: every write to A also lands there. "couple" inverts
// bit B of the byte at offset V after every launch, as writing the word at A
// disturbs a neighbour. "ones0" clears bit B of the byte at A after every
// launch on the chunk that leaves the word holding A all ones (0xFFFFFFFF),
// a cell that fails only under that data; "zeros1", its dual, sets the bit
// when the word is all zeros. "neighbour" inverts bit B of the byte at A
// after every launch that leaves the word D words above it (default 20)
// holding the complement of the word that holds A, a fault of a pattern in
// the cells around it. "chunkalias" copies the word that holds A in chunk J
// onto the same word of chunk K after every launch on either chunk: chunk K
// reads there what chunk J holds, which only a test that writes different
// values at the same offset of two chunks tells. "readtime" inverts bit B of
// the byte at A just before each launch of a check kernel (a name that ends
// in "Check", or kernel NAME) on the chunk, and inverts it back once that
// launch has completed: the value is wrong only while a check reads it, as
// a fault of the bus rather than of the cell, and the memory holds the right
// value afterwards (a check that writes the byte meanwhile, such as
// RandomAccessAndCheck, then keeps the inverted bit). "zero" sets the N
// bytes from offset A to 0 after every launch, as a dead stretch of memory
// that reads all zeros. "stride" clears bit B of the byte at A and of every
// S-th byte above it after every launch, as a data line or a chip's pin
// stuck at 0 (S a multiple of 4 keeps the same bit of every word it hits).
// "scatter" inverts one bit of each of N bytes spread over the chunk from
// offset A on, once, after the N-th matching launch: each byte and its bit
// chosen by a fixed sequence, as unstable memory flips bits here and there.
// "transfer" inverts bit B of the byte at A as it crosses the bus, once, in
// the N-th (default 1) clEnqueueWriteBuffer (toDevice) or clEnqueueReadBuffer
// (toHost) on chunk K whose range holds A: a write lands in the chunk with
// the bit wrong while the caller's host memory keeps it right, a read hands
// the host the bit wrong while the chunk keeps it right, as a marginal link
// corrupts a transfer. The transfer is made blocking to do so.
// "after-idle=N" (N seconds, 1 or more) with any mode lets only the first
// launch after the device lay idle for N seconds count as a matching one
// (when it is on chunk K and, with NAME, of that kernel), as memory that
// fails only while its clock comes back from the idle step, or in the first
// moments after an idle spell: "flip" strikes at the `launch`-th such launch,
// "stuck0" at every one. The device is idle from the end of its last work:
// the later of the last command enqueued and the last wait, finish or
// blocking transfer that returned; before the process's first kernel launch
// nothing counts as idle, so that building the kernels and claiming the
// memory is no spell.
// The log has one line per changed word (for "zero",
// per launch), naming its first changed byte: "offset before after" in
// decimal, offset in the chunk.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/fault_injection/device_identity_model.h"
#include "testing/fault_injection/driver_model.h"

namespace quillotron::shim {

struct CallFailure {
  std::string function;
  std::uint64_t occurrence = 0;  // 1 for the first call
  std::int32_t code = -5;        // CL_OUT_OF_RESOURCES
  std::string kernel;            // launches only: counts that kernel's alone
};

struct Hang {
  std::uint64_t wait = 0;    // 1 for the first marker
  std::uint32_t device = 0;  // from 1: only on that device of its platform; 0: any
};

struct Crash {
  std::uint64_t wait = 0;    // 1 for the first marker; 0 for at exit
  std::uint32_t device = 0;  // as for a hang
};

enum class CorruptMode {
  Flip,
  StuckAt0,
  StuckAt1,
  Word,
  Alias,
  Couple,
  AllOnesClears,
  AllZerosSets,
  Neighbour,
  ChunkAlias,
  ReadTime,
  Zero,
  Stride,
  Scatter,
  Transfer,
};

// Which way a transfer fault's byte is corrupted as it crosses the bus.
enum class TransferWay { ToDevice, ToHost };

struct Corruption {
  std::uint32_t chunk = 0;
  std::uint64_t offset = 0;
  std::uint32_t bit = 0;
  CorruptMode mode = CorruptMode::Flip;
  std::string kernel;            // empty: any kernel
  std::uint64_t launch = 1;      // for Flip and Word: which matching launch
  std::uint32_t mask = 0;        // for Word
  std::uint32_t aliasBit = 0;    // for Alias
  std::uint64_t victim = 0;      // for Couple
  std::uint64_t distance = 20;   // for Neighbour: in 32-bit words
  std::uint32_t source = 0;      // for ChunkAlias: chunk J
  std::uint64_t bytes = 0;       // for Zero
  std::uint64_t stride = 0;      // for Stride
  std::uint64_t count = 0;       // for Scatter
  TransferWay direction = TransferWay::ToDevice;  // for Transfer
  std::uint64_t transfer = 1;    // for Transfer: which matching transfer
  std::uint64_t afterIdle = 0;   // seconds; 0: every launch counts
  std::uint32_t device = 0;      // from 1: only on that device of its platform; 0: any
};

struct ShimConfig {
  bool trace = false;
  bool asGpu = false;
  std::optional<std::uint32_t> computeUnits;
  std::optional<std::uint64_t> globalMemBytes;
  std::optional<std::uint64_t> maxAllocBytes;
  std::optional<std::uint64_t> refuseBuffersAbove;
  std::optional<std::uint64_t> refuseBuffersAfter;
  bool failProbeWrites = false;
  std::vector<CallFailure> failures;
  std::optional<Hang> hang;
  std::optional<Crash> crash;
  std::optional<Hang> block;
  std::optional<Corruption> corruption;
  std::string logPath;
  std::vector<IdentityModel> identities;
  DriverModelSettings driver;
  // Settings that could not be read; the shim reports them and ignores them.
  std::vector<std::string> errors;
};

using Environment = std::function<std::optional<std::string>(const char* name)>;

ShimConfig ReadShimConfig(Environment environment);

}  // namespace quillotron::shim
