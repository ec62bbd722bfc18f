#pragma once

// A scripted stand-in for the OpenCL driver. Unit-test programs link it in
// place of the ICD loader; each test describes the machine it wants (platforms,
// devices and every property the program queries), injects failures into
// chosen calls, and afterwards inspects what the program did: which calls it
// made, which objects it still holds, in which order it released them.
//
// Handles are tagged integers in a range no real allocation uses
// (0xFA4E...), so a program that dereferenced one would crash at once rather
// than read plausible data.

#include <CL/cl.h>
#include <CL/cl_ext.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fakecl {

inline constexpr cl_ulong kMiB = 1024ull * 1024ull;
inline constexpr cl_ulong kGiB = 1024ull * kMiB;

enum class Api {
  GetPlatformIDs,
  GetPlatformInfo,
  GetDeviceIDs,
  GetDeviceInfo,
  CreateContext,
  ReleaseContext,
  CreateProgramWithSource,
  BuildProgram,
  GetProgramBuildInfo,
  ReleaseProgram,
  CreateKernel,
  GetKernelInfo,
  GetKernelWorkGroupInfo,
  ReleaseKernel,
  CreateCommandQueue,
  ReleaseCommandQueue,
  CreateBuffer,
  EnqueueWriteBuffer,
  EnqueueFillBuffer,
  GetMemObjectInfo,
  ReleaseMemObject,
  SetKernelArg,
  EnqueueNDRangeKernel,
  EnqueueReadBuffer,
  Finish,
  Flush,
  EnqueueMarkerWithWaitList,
  GetEventInfo,
  SetEventCallback,
  ReleaseEvent,
};

const char* ApiName(Api api);

struct DeviceSpec {
  std::string name = "Fake GPU";
  std::string vendor = "Fake Vendor";
  std::string version = "OpenCL 1.2 Fake";
  std::string driverVersion = "1.0.0";
  std::string profile = "FULL_PROFILE";
  cl_device_type type = CL_DEVICE_TYPE_GPU;
  size_t maxWorkGroupSize = 1024;
  cl_uint workItemDimensions = 3;
  std::vector<size_t> workItemSizes{1024, 1024, 64};
  cl_uint addressBits = 64;
  cl_ulong globalMemSize = 4 * kGiB;
  cl_ulong maxAllocSize = 1 * kGiB;
  cl_uint baseAddressAlignBits = 4096;
  cl_bool available = CL_TRUE;
  cl_bool errorCorrection = CL_FALSE;
  cl_bool hostUnifiedMemory = CL_FALSE;
  cl_uint cacheLineBytes = 128;
  cl_uint clockMHz = 1500;
  cl_uint computeUnits = 32;
};

struct PlatformSpec {
  std::string name = "Fake Platform";
  std::string vendor = "Fake Platform Vendor";
  std::string version = "OpenCL 1.2 Fake";
  std::string profile = "FULL_PROFILE";
  std::vector<DeviceSpec> devices{DeviceSpec{}};
  // Position in `devices` of the device returned for CL_DEVICE_TYPE_DEFAULT;
  // -1 makes that query fail with CL_DEVICE_NOT_FOUND.
  int defaultDevice = 0;
};

// Which two-call query step a fault hits: asking for the size (no value
// buffer) or fetching the value.
enum class Phase { Any, Size, Value };

// Selects the calls a fault applies to. Unset fields match anything.
struct CallMatch {
  Api api;
  // The info name of a query (CL_DEVICE_VENDOR, CL_MEM_SIZE, ...).
  std::optional<cl_uint> param = std::nullopt;
  // Platform calls: the platform's position. Device calls: the device's
  // position counted over all platforms in order.
  std::optional<int> target = std::nullopt;
  Phase phase = Phase::Any;
  // 1 for the first matching call, 2 for the second, ...; 0 for every one.
  int occurrence = 0;
  // clSetKernelArg and clEnqueueNDRangeKernel: the kernel's name.
  std::optional<std::string> kernel = std::nullopt;
  // clCreateBuffer: the size asked for; clEnqueueWriteBuffer and
  // clEnqueueFillBuffer: the size of the buffer written into. The call matches when that size is larger.
  std::optional<size_t> bufferSizeAbove = std::nullopt;
};

struct Fault {
  CallMatch match;
  // Returned instead of the real result. CL_SUCCESS with `sizeRet` set lets
  // the call succeed while reporting a wrong size.
  cl_int code = CL_INVALID_VALUE;
  // Written to the "size written" out-parameter, when the caller passes one.
  std::optional<size_t> sizeRet = std::nullopt;
};

enum class ObjectKind { Context, Program, Kernel, Queue, Buffer, Event };

const char* ObjectKindName(ObjectKind kind);

struct ReleaseEvent {
  ObjectKind kind;
  std::uintptr_t handle;
  std::string label;  // the kernel's name, the buffer's size, ...
};

struct CallRecord {
  Api api;
  cl_uint param;  // info name of a query, 0 otherwise
};

// One argument as the program set it: a buffer handle or a plain value.
struct KernelArg {
  bool set = false;
  // A handle of a buffer this driver made, passed with the size of a handle.
  bool buffer = false;
  std::vector<unsigned char> bytes;

  cl_mem Buffer() const;
  // The value of a 4-byte argument.
  cl_uint Value() const;
};

struct Launch {
  std::string kernel;
  std::vector<KernelArg> args;
  size_t globalSize = 0;
  size_t localSize = 0;
  // How many clFinish and clEnqueueReadBuffer calls came before this launch,
  // to tell where it stood among the waits and read-backs.
  int finishesBefore = 0;
  int readsBefore = 0;
};

struct ReadRecord {
  bool blocking = false;
  size_t offset = 0;
  size_t size = 0;
};

// What a check kernel (a kernel whose name contains "Check") writes into one
// record of its results buffer (its last argument) at a chosen launch. Every
// check launch first writes one record per work-group as all zero, as a clean
// check does.
struct ScriptedRecord {
  std::string kernel;
  // The chunk it checks (argument 0); null for any chunk.
  cl_mem chunk = nullptr;
  // The nth launch of `kernel` on that chunk, 1 for the first; 0 for every one.
  int occurrence = 1;
  int record = 0;
  cl_uint address = 0;
  cl_uchar expected = 0;
  cl_uchar found = 0;
  cl_uchar parameterError = 0;
  // Added to the tally after the records, as the kernel counts differing
  // words: `badWords` words, each with the bits of `badBits` wrong.
  cl_uint badWords = 0;
  cl_uint badBits = 0;
  // The failing byte's whole word, as expected and as found; both 0: the
  // two bytes in a word of zeros.
  cl_uint expectedWord = 0;
  cl_uint foundWord = 0;
};

// The state of the scripted machine. One per process; every test resets it.
class Machine {
 public:
  std::vector<PlatformSpec> platforms;
  std::vector<Fault> faults;
  // What CL_PROGRAM_BUILD_LOG answers, for every program and device.
  std::string buildLog;
  // The kernel names a built program provides; empty means any name.
  std::vector<std::string> programKernels;
  // CL_KERNEL_WORK_GROUP_SIZE by kernel name, for names not listed the default.
  std::vector<std::pair<std::string, size_t>> kernelWorkGroupSizes;
  size_t defaultKernelWorkGroupSize = 1024;
  // What /proc/meminfo holds for the program while it is not empty, so that
  // a claim that the host's memory caps does not depend on the host the
  // tests run on; empty reads the real file.
  std::string meminfo;
  // What the check kernels report, launch by launch.
  std::vector<ScriptedRecord> scriptedRecords;
  // How far the kernels get. The one kernel this driver carries out is
  // MarkReach(wordCount, steps, marker, buffer): its work-items take `steps`
  // loop steps between them, and the one that takes the last writes `marker`
  // into word wordCount - 1. A walk longer than kernelReach bytes from the
  // buffer's start, or one in which that work-item makes more than
  // kernelLoopLimit loop steps, stops short, as on a driver that ends long
  // loops early, and writes nothing.
  size_t kernelReach = SIZE_MAX;
  size_t kernelLoopLimit = SIZE_MAX;
  // Every launch of a test kernel counts all its work-items finished into
  // its results buffer (its last argument), as the kernels do, but for the
  // kernels listed here: a launch of `kernel` on a chunk of wordCount words
  // (argument 1) in which a work-item has more than `loopLimit` 16-byte
  // elements to go through counts none finished, as on a driver that ends
  // long loops early (llvmpipe: after 65535 iterations in all).
  struct LoopLimit {
    std::string kernel;
    size_t loopLimit;
  };
  std::vector<LoopLimit> kernelLoopLimits;
  // What CL_EVENT_COMMAND_EXECUTION_STATUS answers for the nth marker, 1 for
  // the first; every marker not listed has completed (CL_COMPLETE). CL_RUNNING
  // makes one that never completes, as on a GPU hung in a kernel; a negative
  // status, one whose commands failed.
  std::map<int, cl_int> markerStatuses;
  // How many looks the nth marker answers CL_RUNNING to before its status:
  // a device busy for a while.
  std::map<int, int> markerBusyLooks;

  void Reset();
  void AddFault(Fault fault) { faults.push_back(fault); }
  void ScriptRecord(ScriptedRecord record) { scriptedRecords.push_back(record); }

  std::vector<std::string> LiveObjects() const;
  int DoubleReleases() const { return doubleReleases_; }
  const std::vector<ReleaseEvent>& Releases() const { return releases_; }
  std::vector<std::string> ReleasedLabels(ObjectKind kind) const;
  const std::vector<CallRecord>& Calls() const { return calls_; }
  int CallCount(Api api) const;
  const std::vector<Launch>& Launches() const { return launches_; }
  const std::vector<ReadRecord>& Reads() const { return reads_; }

 private:
  friend struct MachineAccess;

  struct Object {
    ObjectKind kind = ObjectKind::Context;
    bool alive = true;
    std::string label;
    // Buffers: their size and, when small, their contents; of a large one,
    // the bytes written into it one by one.
    size_t size = 0;
    std::vector<unsigned char> memory;
    std::map<size_t, unsigned char> sparse;
    // Kernels: the program they came from.
    const void* program = nullptr;
    // Kernels: the arguments set so far.
    std::vector<KernelArg> args;
  };
  std::vector<Object> objects_;
  std::vector<ReleaseEvent> releases_;
  std::vector<CallRecord> calls_;
  std::vector<int> faultMatches_;
  std::vector<Launch> launches_;
  std::vector<ReadRecord> reads_;
  int doubleReleases_ = 0;
};

Machine& machine();

// Handles for the configured platforms and devices, for assertions.
cl_platform_id PlatformHandle(int platformIndex);
cl_device_id DeviceHandle(int platformIndex, int deviceIndex);

// Recognises a handle made by this driver, of any kind.
bool IsFakeHandle(const void* handle);

}  // namespace fakecl
