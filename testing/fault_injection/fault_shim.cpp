// An OpenCL shim that sits in front of the real driver (LD_PRELOAD) and
// injects faults, so anyone can check that the program catches them: a CPU
// device that passes for a GPU, less memory than the device has, refused
// buffers, failing calls, and bits of device memory that flip or stick, and a
// model of a GPU driver's memory (driver_model.h). shim_config.h lists the
// settings.
//
// Its state lives on the heap and is never freed: the process may end while
// a test run's worker still calls OpenCL, and no destructor may pull the
// state from under it.

#include <CL/cl.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/mismatch_record.h"
#include "testing/fault_injection/shim_config.h"

namespace {

using quillotron::shim::CorruptMode;
using quillotron::shim::DriverModel;
using quillotron::shim::ShimConfig;

// Every larger buffer is a memory chunk.
constexpr size_t kResultsBufferSize = quillotron::kResultsBufferBytes;

template <typename Function>
Function Real(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "quillotron fault shim: no %s behind the shim\n", name);
    std::abort();
  }
  return reinterpret_cast<Function>(symbol);
}

#define REAL(name) static const auto real = Real<decltype(&name)>(#name)

struct Buffer {
  cl_mem handle;
  size_t size;
  bool alive;
};

struct ShimState {
  ShimConfig config;
  std::mutex mutex;
  std::map<std::string, std::uint64_t> calls;
  std::uint64_t buffersCreated = 0;
  std::vector<Buffer> buffers;
  std::map<cl_kernel, cl_mem> firstArgument;
  // Every buffer argument of each kernel, by index, for the driver model.
  std::map<cl_kernel, std::map<cl_uint, cl_mem>> bufferArguments;
  DriverModel driver{{}};
  std::uint64_t matchingLaunches = 0;
  std::uint64_t matchingTransfers = 0;
  // When the device last had work: the last command enqueued, or the last
  // wait or blocking call that returned; none before the first launch.
  std::optional<std::chrono::steady_clock::time_point> lastBusy;
  // The chunk whose bit a read-time fault inverted for the launch under way.
  cl_mem readTimeChunk = nullptr;
  // The device of the last context made, as its platform numbers it from 1.
  std::uint32_t contextDevice = 0;
  std::uint64_t markers = 0;
  // The marker that never completes, once it is made.
  cl_event hungMarker = nullptr;
  // The next clFinish never returns.
  bool blockNextFinish = false;
  // What /proc/meminfo reads with the model's MemAvailable; never freed,
  // since a stream may read it until the process ends.
  std::string meminfo;
};

std::optional<std::string> Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

ShimState& State();

// The driver's compiler (LLVM, in PoCL) catches SIGSEGV to print its stack
// and returns, counting on the faulting instruction to fault again: a
// raised signal would just go on. The default action is what a crash is.
void Crash() {
  std::signal(SIGSEGV, SIG_DFL);
  std::raise(SIGSEGV);
}

extern "C" void CrashAtExit() {
  ShimState& state = State();
  const auto& crash = state.config.crash;
  if (crash->device == 0 || crash->device == state.contextDevice) Crash();
}

ShimState& State() {
  static ShimState* state = [] {
    auto* created = new ShimState;
    created->config = quillotron::shim::ReadShimConfig(Getenv);
    created->driver = DriverModel(created->config.driver);
    if (const auto& available = created->config.driver.memAvailableBytes)
      created->meminfo = "MemAvailable:   " + std::to_string(*available / 1024) + " kB\n";
    for (const std::string& error : created->config.errors)
      std::fprintf(stderr, "quillotron fault shim: ignoring %s\n", error.c_str());
    if (created->config.crash && created->config.crash->wait == 0) std::atexit(CrashAtExit);
    return created;
  }();
  return *state;
}

// The code a call must fail with, when it is the chosen occurrence. Every
// call of the program passes here first, which is where the trace is written.
// A launch also counts among its kernel's, for a failure aimed at one kernel.
std::optional<cl_int> Failure(const char* function, const std::string& detail = {}, const std::string& kernel = {}) {
  ShimState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.config.trace) std::fprintf(stderr, "shim: %s%s%s\n", function, detail.empty() ? "" : " ", detail.c_str());
  const std::uint64_t count = ++state.calls[function];
  const std::uint64_t kernelCount = kernel.empty() ? 0 : ++state.calls[std::string(function) + ":" + kernel];
  for (const auto& failure : state.config.failures) {
    if (failure.function != function) continue;
    const std::uint64_t seen = failure.kernel.empty() ? count : failure.kernel == kernel ? kernelCount : 0;
    if (failure.occurrence == seen) return failure.code;
  }
  return std::nullopt;
}

// What the driver model answers to a command on the queue: a transfer or a
// wait needs only a live context, a fill gives `buffer` its memory.
cl_int DriverAnswer(cl_mem buffer = nullptr) {
  ShimState& state = State();
  std::lock_guard lock(state.mutex);
  return buffer != nullptr ? state.driver.Touch(buffer) : state.driver.QueueCall();
}

// The device has work now, or just finished it: an idle spell, as an
// after-idle fault counts it, begins only after this.
void Busy() {
  ShimState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.lastBusy) state.lastBusy = std::chrono::steady_clock::now();
}

// Whether this launch is the first after the device lay idle for the
// after-idle fault's seconds; from now on the device is busy. Every launch
// is, for a fault without after-idle.
bool FirstAfterIdle() {
  ShimState& state = State();
  std::lock_guard lock(state.mutex);
  const auto now = std::chrono::steady_clock::now();
  const std::uint64_t seconds = state.config.corruption ? state.config.corruption->afterIdle : 0;
  const bool idled = seconds == 0 || (state.lastBusy && now - *state.lastBusy >= std::chrono::seconds(seconds));
  state.lastBusy = now;
  return idled;
}

template <typename Handle>
Handle FailCreate(cl_int code, cl_int* errcode_ret) {
  if (errcode_ret != nullptr) *errcode_ret = code;
  return nullptr;
}

// The K-th live buffer larger than the results buffer is chunk K, since the
// program claims its chunks into consecutive slots.
std::optional<size_t> ChunkSlot(ShimState& state, cl_mem buffer) {
  size_t slot = 0;
  for (const Buffer& candidate : state.buffers) {
    if (!candidate.alive || candidate.size <= kResultsBufferSize) continue;
    if (candidate.handle == buffer) return slot;
    ++slot;
  }
  return std::nullopt;
}

size_t BufferSize(ShimState& state, cl_mem buffer) {
  for (const Buffer& candidate : state.buffers) {
    if (candidate.alive && candidate.handle == buffer) return candidate.size;
  }
  return 0;
}

std::string KernelName(cl_kernel kernel) {
  REAL(clGetKernelInfo);
  char name[256] = {};
  if (real(kernel, CL_KERNEL_FUNCTION_NAME, sizeof name - 1, name, nullptr) != CL_SUCCESS) return {};
  return name;
}

// The device's place in its platform's list of every device, from 1; 0 when
// the driver does not say.
std::uint32_t DeviceNumber(cl_device_id device) {
  static const auto info = Real<decltype(&clGetDeviceInfo)>("clGetDeviceInfo");
  static const auto ids = Real<decltype(&clGetDeviceIDs)>("clGetDeviceIDs");
  cl_platform_id platform = nullptr;
  if (info(device, CL_DEVICE_PLATFORM, sizeof platform, &platform, nullptr) != CL_SUCCESS) return 0;
  cl_uint count = 0;
  if (ids(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count) != CL_SUCCESS || count == 0) return 0;
  std::vector<cl_device_id> devices(count);
  if (ids(platform, CL_DEVICE_TYPE_ALL, count, devices.data(), nullptr) != CL_SUCCESS) return 0;
  auto found = std::find(devices.begin(), devices.end(), device);
  return found == devices.end() ? 0 : static_cast<std::uint32_t>(found - devices.begin() + 1);
}

// The device's platform in clGetPlatformIDs' order, from 1; 0 when the
// driver does not say. A platform listed twice (a duplicated ICD file) is
// the first.
std::uint32_t PlatformNumber(cl_device_id device) {
  static const auto info = Real<decltype(&clGetDeviceInfo)>("clGetDeviceInfo");
  static const auto ids = Real<decltype(&clGetPlatformIDs)>("clGetPlatformIDs");
  cl_platform_id platform = nullptr;
  if (info(device, CL_DEVICE_PLATFORM, sizeof platform, &platform, nullptr) != CL_SUCCESS) return 0;
  cl_uint count = 0;
  if (ids(0, nullptr, &count) != CL_SUCCESS || count == 0) return 0;
  std::vector<cl_platform_id> platforms(count);
  if (ids(count, platforms.data(), nullptr) != CL_SUCCESS) return 0;
  auto found = std::find(platforms.begin(), platforms.end(), platform);
  return found == platforms.end() ? 0 : static_cast<std::uint32_t>(found - platforms.begin() + 1);
}

// The modelled driver's answer to an identity query, when the device has a
// model and the query is one of its own.
std::optional<cl_int> IdentityAnswer(cl_device_id device, cl_device_info param, size_t size, void* value,
                                     size_t* sizeRet) {
  static const auto info = Real<decltype(&clGetDeviceInfo)>("clGetDeviceInfo");
  const auto& models = State().config.identities;
  if (models.empty()) return std::nullopt;
  const auto* model = quillotron::shim::FindIdentityModel(models, PlatformNumber(device), DeviceNumber(device));
  if (model == nullptr) return std::nullopt;
  std::string extensions;
  if (param == CL_DEVICE_EXTENSIONS) {
    size_t length = 0;
    if (info(device, CL_DEVICE_EXTENSIONS, 0, nullptr, &length) != CL_SUCCESS) return std::nullopt;
    std::vector<char> text(length + 1, 0);
    if (info(device, CL_DEVICE_EXTENSIONS, length, text.data(), nullptr) != CL_SUCCESS) return std::nullopt;
    extensions = text.data();
  }
  const auto answer = quillotron::shim::ModelledAnswer(*model, param, extensions);
  if (!answer) return std::nullopt;
  if (answer->empty() || (value != nullptr && size < answer->size())) return CL_INVALID_VALUE;
  if (sizeRet != nullptr) *sizeRet = answer->size();
  if (value != nullptr) std::copy(answer->begin(), answer->end(), static_cast<unsigned char*>(value));
  return CL_SUCCESS;
}

// A kernel argument for the trace: a buffer by its place in the order of
// creation (its handle differs from run to run), other values by their bytes.
std::string ArgumentText(ShimState& state, size_t size, const void* value) {
  if (value == nullptr) return "local " + std::to_string(size);
  if (size == sizeof(cl_mem)) {
    std::lock_guard lock(state.mutex);
    for (size_t i = 0; i < state.buffers.size(); ++i) {
      if (state.buffers[i].alive && state.buffers[i].handle == *static_cast<const cl_mem*>(value))
        return "buffer " + std::to_string(i);
    }
  }
  std::string text = "0x";
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = size; i-- > 0;) {
    const auto byte = static_cast<const unsigned char*>(value)[i];
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::string SizesText(cl_uint dimensions, const size_t* sizes) {
  if (sizes == nullptr) return "-";
  std::string text;
  for (cl_uint i = 0; i < dimensions; ++i) text.append(i > 0 ? "x" : "").append(std::to_string(sizes[i]));
  return text;
}

// Reads, changes and writes back `bytes` bytes of the chunk at `offset`, and
// logs the first byte that the change altered. The driver's own calls are
// used, so that the program's call counts and failures stay as they were.
template <typename Change>
void Rewrite(cl_command_queue queue, cl_mem chunk, std::uint64_t offset, size_t bytes, Change change) {
  static const auto read = Real<decltype(&clEnqueueReadBuffer)>("clEnqueueReadBuffer");
  static const auto write = Real<decltype(&clEnqueueWriteBuffer)>("clEnqueueWriteBuffer");
  std::vector<unsigned char> before(bytes);
  if (read(queue, chunk, CL_TRUE, offset, bytes, before.data(), 0, nullptr, nullptr) != CL_SUCCESS) return;
  std::vector<unsigned char> after = before;
  change(after.data());
  if (write(queue, chunk, CL_TRUE, offset, bytes, after.data(), 0, nullptr, nullptr) != CL_SUCCESS) return;
  const std::string& logPath = State().config.logPath;
  for (size_t i = 0; i < bytes && !logPath.empty(); ++i) {
    if (before[i] == after[i]) continue;
    if (std::FILE* log = std::fopen(logPath.c_str(), "a")) {
      std::fprintf(log, "%llu %u %u\n", static_cast<unsigned long long>(offset + i), before[i], after[i]);
      std::fclose(log);
    }
    break;
  }
}

// The live buffer that is chunk `slot`, or nullptr.
cl_mem ChunkOfSlot(ShimState& state, size_t slot) {
  size_t seen = 0;
  for (const Buffer& candidate : state.buffers) {
    if (!candidate.alive || candidate.size <= kResultsBufferSize) continue;
    if (seen++ == slot) return candidate.handle;
  }
  return nullptr;
}

// Whether the 32-bit word at `offset` of `chunk` could be read into `word`.
bool ReadWord(cl_command_queue queue, cl_mem chunk, std::uint64_t offset, std::uint32_t& word) {
  static const auto read = Real<decltype(&clEnqueueReadBuffer)>("clEnqueueReadBuffer");
  return read(queue, chunk, CL_TRUE, offset, 4, &word, 0, nullptr, nullptr) == CL_SUCCESS;
}

std::uint32_t WordOf(const unsigned char* bytes) {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes, 4);
  return word;
}

// `source` is chunk J of a ChunkAlias, nullptr for every other mode; `size`
// the bytes that both chunks hold.
void Corrupt(cl_command_queue queue, cl_mem chunk, cl_mem source, size_t size,
             const quillotron::shim::Corruption& corruption) {
  static const auto finish = Real<decltype(&clFinish)>("clFinish");
  static const auto read = Real<decltype(&clEnqueueReadBuffer)>("clEnqueueReadBuffer");
  if (finish(queue) != CL_SUCCESS) return;
  auto mask = static_cast<unsigned char>(1u << corruption.bit);
  const std::uint64_t word = corruption.offset / 4 * 4;
  const std::uint64_t inWord = corruption.offset - word;
  switch (corruption.mode) {
    case CorruptMode::Flip:
    case CorruptMode::ReadTime:
      Rewrite(queue, chunk, corruption.offset, 1, [&](unsigned char* byte) { *byte ^= mask; });
      break;
    case CorruptMode::StuckAt0:
      Rewrite(queue, chunk, corruption.offset, 1, [&](unsigned char* byte) { *byte &= static_cast<unsigned char>(~mask); });
      break;
    case CorruptMode::StuckAt1:
      Rewrite(queue, chunk, corruption.offset, 1, [&](unsigned char* byte) { *byte |= mask; });
      break;
    case CorruptMode::Word:
      if (word + 4 > size) return;
      Rewrite(queue, chunk, word, 4, [&](unsigned char* bytes) {
        for (int i = 0; i < 4; ++i) bytes[i] ^= static_cast<unsigned char>(corruption.mask >> (8 * i));
      });
      break;
    case CorruptMode::Alias: {
      const std::uint64_t partner = word ^ (std::uint64_t{1} << corruption.aliasBit);
      unsigned char written[4] = {};
      if (word + 4 > size || partner + 4 > size) return;
      if (read(queue, chunk, CL_TRUE, word, 4, written, 0, nullptr, nullptr) != CL_SUCCESS) return;
      Rewrite(queue, chunk, partner, 4, [&](unsigned char* bytes) { std::copy(written, written + 4, bytes); });
      break;
    }
    case CorruptMode::Couple:
      if (corruption.victim >= size) return;
      Rewrite(queue, chunk, corruption.victim, 1, [&](unsigned char* byte) { *byte ^= mask; });
      break;
    case CorruptMode::AllOnesClears:
    case CorruptMode::AllZerosSets: {
      const bool ones = corruption.mode == CorruptMode::AllOnesClears;
      if (word + 4 > size) return;
      Rewrite(queue, chunk, word, 4, [&](unsigned char* bytes) {
        if (WordOf(bytes) != (ones ? 0xFFFFFFFFu : 0u)) return;
        bytes[inWord] = ones ? static_cast<unsigned char>(bytes[inWord] & ~mask) : bytes[inWord] | mask;
      });
      break;
    }
    case CorruptMode::Neighbour: {
      const std::uint64_t neighbour = word + 4 * corruption.distance;
      std::uint32_t around = 0;
      if (neighbour + 4 > size || !ReadWord(queue, chunk, neighbour, around)) return;
      Rewrite(queue, chunk, word, 4, [&](unsigned char* bytes) {
        if (WordOf(bytes) == ~around) bytes[inWord] ^= mask;
      });
      break;
    }
    case CorruptMode::ChunkAlias: {
      std::uint32_t held = 0;
      if (word + 4 > size || !ReadWord(queue, source, word, held)) return;
      Rewrite(queue, chunk, word, 4, [&](unsigned char* bytes) { std::memcpy(bytes, &held, 4); });
      break;
    }
    case CorruptMode::Zero: {
      const size_t bytes = static_cast<size_t>(std::min<std::uint64_t>(corruption.bytes, size - corruption.offset));
      Rewrite(queue, chunk, corruption.offset, bytes, [&](unsigned char* data) { std::fill_n(data, bytes, 0); });
      break;
    }
    case CorruptMode::Stride: {
      const size_t bytes = size - corruption.offset;
      Rewrite(queue, chunk, corruption.offset, bytes, [&](unsigned char* data) {
        for (size_t at = 0; at < bytes; at += corruption.stride) data[at] &= static_cast<unsigned char>(~mask);
      });
      break;
    }
    case CorruptMode::Scatter: {
      const size_t bytes = size - corruption.offset;
      Rewrite(queue, chunk, corruption.offset, bytes, [&](unsigned char* data) {
        // A fixed sequence (xorshift64), so that a test sees the same flips each run.
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        for (std::uint64_t i = 0; i < corruption.count; ++i) {
          state ^= state << 13;
          state ^= state >> 7;
          state ^= state << 17;
          data[state % bytes] ^= static_cast<unsigned char>(1u << (state >> 61));
        }
      });
      break;
    }
    case CorruptMode::Transfer: break;
  }
}

// The chunk slot a launch of `kernel` works on, when the corruption may act
// in this process and on this kernel; under the state's lock.
std::optional<size_t> AimedSlot(ShimState& state, cl_kernel kernel, const std::string& name) {
  const auto& corruption = *state.config.corruption;
  auto argument = state.firstArgument.find(kernel);
  if (argument == state.firstArgument.end()) return std::nullopt;
  if (corruption.device != 0 && corruption.device != state.contextDevice) return std::nullopt;
  if (!corruption.kernel.empty() && corruption.kernel != name) return std::nullopt;
  return ChunkSlot(state, argument->second);
}

// A read-time fault inverts its bit before a check kernel reads its chunk.
// `counts`: the launch may strike (FirstAfterIdle).
void BeforeLaunch(cl_command_queue queue, cl_kernel kernel, const std::string& name, bool counts) {
  ShimState& state = State();
  const auto& corruption = state.config.corruption;
  if (!corruption || corruption->mode != CorruptMode::ReadTime || !counts) return;
  cl_mem chunk = nullptr;
  size_t size = 0;
  {
    std::lock_guard lock(state.mutex);
    const bool check = !corruption->kernel.empty() || name.ends_with("Check");
    const auto slot = AimedSlot(state, kernel, name);
    if (!check || !slot || *slot != corruption->chunk) return;
    chunk = ChunkOfSlot(state, *slot);
    size = BufferSize(state, chunk);
    if (corruption->offset >= size) return;
    state.readTimeChunk = chunk;
  }
  Corrupt(queue, chunk, nullptr, size, *corruption);
}

// After a launch (`launched`: the driver took it; `counts`: it may strike,
// FirstAfterIdle): a read-time fault turns its bit back, every other fault
// strikes.
void AfterLaunch(cl_command_queue queue, cl_kernel kernel, const std::string& name, bool launched, bool counts) {
  ShimState& state = State();
  if (!state.config.corruption || state.config.corruption->mode == CorruptMode::Transfer) return;
  const auto& corruption = *state.config.corruption;
  cl_mem chunk = nullptr;
  cl_mem source = nullptr;
  size_t size = 0;
  {
    std::lock_guard lock(state.mutex);
    if (corruption.mode == CorruptMode::ReadTime) {
      chunk = std::exchange(state.readTimeChunk, nullptr);
      size = BufferSize(state, chunk);
    } else {
      const auto slot = launched && counts ? AimedSlot(state, kernel, name) : std::nullopt;
      const bool aliased = corruption.mode == CorruptMode::ChunkAlias;
      if (!slot || (*slot != corruption.chunk && !(aliased && *slot == corruption.source))) return;
      chunk = ChunkOfSlot(state, corruption.chunk);
      size = BufferSize(state, chunk);
      if (aliased) {
        source = ChunkOfSlot(state, corruption.source);
        if (source == nullptr) return;
        size = std::min(size, BufferSize(state, source));
      }
      ++state.matchingLaunches;
      bool once = corruption.mode == CorruptMode::Flip || corruption.mode == CorruptMode::Word ||
                  corruption.mode == CorruptMode::Scatter;
      if (once && state.matchingLaunches != corruption.launch) return;
    }
    if (chunk == nullptr || corruption.offset >= size) return;
  }
  Corrupt(queue, chunk, source, size, corruption);
}

// Whether this transfer of `size` bytes from `offset` of `buffer`, in
// `way`, is the one a transfer fault corrupts.
bool TransferStrikes(cl_mem buffer, size_t offset, size_t size, quillotron::shim::TransferWay way) {
  ShimState& state = State();
  const auto& corruption = state.config.corruption;
  if (!corruption || corruption->mode != CorruptMode::Transfer || corruption->direction != way) return false;
  if (corruption->offset < offset || corruption->offset - offset >= size) return false;
  std::lock_guard lock(state.mutex);
  if (corruption->device != 0 && corruption->device != state.contextDevice) return false;
  const auto slot = ChunkSlot(state, buffer);
  if (!slot || *slot != corruption->chunk) return false;
  return ++state.matchingTransfers == corruption->transfer;
}

// Inverts the corruption's bit in `bytes`, the transfer's data from
// `offset` of the chunk on, and logs it.
void CorruptInTransit(unsigned char* bytes, size_t offset) {
  const auto& corruption = *State().config.corruption;
  unsigned char& byte = bytes[corruption.offset - offset];
  const unsigned char before = byte;
  byte ^= static_cast<unsigned char>(1u << corruption.bit);
  const std::string& logPath = State().config.logPath;
  if (logPath.empty()) return;
  if (std::FILE* log = std::fopen(logPath.c_str(), "a")) {
    std::fprintf(log, "%llu %u %u\n", static_cast<unsigned long long>(corruption.offset), before, byte);
    std::fclose(log);
  }
}

}  // namespace

extern "C" {

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformIDs(cl_uint num_entries, cl_platform_id* platforms,
                                                 cl_uint* num_platforms) {
  REAL(clGetPlatformIDs);
  if (auto code = Failure("clGetPlatformIDs")) return *code;
  return real(num_entries, platforms, num_platforms);
}

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformInfo(cl_platform_id platform, cl_platform_info param_name,
                                                  size_t param_value_size, void* param_value,
                                                  size_t* param_value_size_ret) {
  REAL(clGetPlatformInfo);
  if (auto code = Failure("clGetPlatformInfo")) return *code;
  return real(platform, param_name, param_value_size, param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDs(cl_platform_id platform, cl_device_type device_type,
                                               cl_uint num_entries, cl_device_id* devices, cl_uint* num_devices) {
  REAL(clGetDeviceIDs);
  if (auto code = Failure("clGetDeviceIDs")) return *code;
  if (State().config.asGpu && device_type == CL_DEVICE_TYPE_GPU) device_type = CL_DEVICE_TYPE_ALL;
  return real(platform, device_type, num_entries, devices, num_devices);
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceInfo(cl_device_id device, cl_device_info param_name,
                                                size_t param_value_size, void* param_value,
                                                size_t* param_value_size_ret) {
  REAL(clGetDeviceInfo);
  if (auto code = Failure("clGetDeviceInfo")) return *code;
  if (auto code = IdentityAnswer(device, param_name, param_value_size, param_value, param_value_size_ret)) return *code;
  cl_int result = real(device, param_name, param_value_size, param_value, param_value_size_ret);
  const ShimConfig& config = State().config;
  if (result != CL_SUCCESS || param_value == nullptr) return result;
  if (param_name == CL_DEVICE_TYPE && config.asGpu && param_value_size >= sizeof(cl_device_type)) {
    *static_cast<cl_device_type*>(param_value) = CL_DEVICE_TYPE_GPU;
  }
  auto cap = [&](const std::optional<std::uint64_t>& limit) {
    if (!limit || param_value_size < sizeof(cl_ulong)) return;
    auto* value = static_cast<cl_ulong*>(param_value);
    if (*value > *limit) *value = *limit;
  };
  if (param_name == CL_DEVICE_MAX_COMPUTE_UNITS && config.computeUnits && param_value_size >= sizeof(cl_uint)) {
    *static_cast<cl_uint*>(param_value) = *config.computeUnits;
  }
  if (param_name == CL_DEVICE_GLOBAL_MEM_SIZE) cap(config.globalMemBytes);
  auto answer = [&](bool modelled) {
    if (param_value_size >= sizeof(cl_bool)) *static_cast<cl_bool*>(param_value) = modelled ? CL_TRUE : CL_FALSE;
  };
  // A processor device shares the host's memory; seen as a GPU, it is a
  // discrete one unless the model says otherwise.
  if (param_name == CL_DEVICE_HOST_UNIFIED_MEMORY && (config.asGpu || config.driver.unified))
    answer(config.driver.unified);
  if (param_name == CL_DEVICE_ERROR_CORRECTION_SUPPORT && config.driver.errorCorrection) answer(true);
  if (param_name == CL_DEVICE_MAX_MEM_ALLOC_SIZE) cap(config.maxAllocBytes);
  return result;
}

CL_API_ENTRY cl_context CL_API_CALL clCreateContext(const cl_context_properties* properties, cl_uint num_devices,
                                                   const cl_device_id* devices,
                                                   void(CL_CALLBACK* pfn_notify)(const char*, const void*, size_t,
                                                                                 void*),
                                                   void* user_data, cl_int* errcode_ret) {
  REAL(clCreateContext);
  if (auto code = Failure("clCreateContext")) return FailCreate<cl_context>(*code, errcode_ret);
  ShimState& state = State();
  const bool byDevice = (state.config.corruption && state.config.corruption->device != 0) ||
                        (state.config.hang && state.config.hang->device != 0) ||
                        (state.config.crash && state.config.crash->device != 0);
  if (byDevice && num_devices > 0 && devices != nullptr) {
    const std::uint32_t number = DeviceNumber(devices[0]);
    std::lock_guard lock(state.mutex);
    state.contextDevice = number;
  }
  return real(properties, num_devices, devices, pfn_notify, user_data, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseContext(cl_context context) {
  REAL(clReleaseContext);
  if (auto code = Failure("clReleaseContext")) return *code;
  return real(context);
}

CL_API_ENTRY cl_program CL_API_CALL clCreateProgramWithSource(cl_context context, cl_uint count,
                                                              const char** strings, const size_t* lengths,
                                                              cl_int* errcode_ret) {
  REAL(clCreateProgramWithSource);
  if (auto code = Failure("clCreateProgramWithSource")) return FailCreate<cl_program>(*code, errcode_ret);
  return real(context, count, strings, lengths, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clBuildProgram(cl_program program, cl_uint num_devices, const cl_device_id* device_list,
                                               const char* options, void(CL_CALLBACK* pfn_notify)(cl_program, void*),
                                               void* user_data) {
  REAL(clBuildProgram);
  if (auto code = Failure("clBuildProgram")) return *code;
  return real(program, num_devices, device_list, options, pfn_notify, user_data);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseProgram(cl_program program) {
  REAL(clReleaseProgram);
  if (auto code = Failure("clReleaseProgram")) return *code;
  return real(program);
}

CL_API_ENTRY cl_kernel CL_API_CALL clCreateKernel(cl_program program, const char* kernel_name, cl_int* errcode_ret) {
  REAL(clCreateKernel);
  if (auto code = Failure("clCreateKernel", kernel_name != nullptr ? kernel_name : "")) return FailCreate<cl_kernel>(*code, errcode_ret);
  return real(program, kernel_name, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clGetKernelWorkGroupInfo(cl_kernel kernel, cl_device_id device,
                                                         cl_kernel_work_group_info param_name, size_t param_value_size,
                                                         void* param_value, size_t* param_value_size_ret) {
  REAL(clGetKernelWorkGroupInfo);
  if (auto code = Failure("clGetKernelWorkGroupInfo")) return *code;
  return real(kernel, device, param_name, param_value_size, param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseKernel(cl_kernel kernel) {
  REAL(clReleaseKernel);
  if (auto code = Failure("clReleaseKernel", State().config.trace ? KernelName(kernel) : "")) return *code;
  {
    ShimState& state = State();
    std::lock_guard lock(state.mutex);
    state.firstArgument.erase(kernel);
    state.bufferArguments.erase(kernel);
  }
  return real(kernel);
}

CL_API_ENTRY cl_command_queue CL_API_CALL clCreateCommandQueue(cl_context context, cl_device_id device,
                                                               cl_command_queue_properties properties,
                                                               cl_int* errcode_ret) {
  REAL(clCreateCommandQueue);
  if (auto code = Failure("clCreateCommandQueue")) return FailCreate<cl_command_queue>(*code, errcode_ret);
  return real(context, device, properties, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseCommandQueue(cl_command_queue queue) {
  REAL(clReleaseCommandQueue);
  if (auto code = Failure("clReleaseCommandQueue")) return *code;
  return real(queue);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size, void* host_ptr,
                                               cl_int* errcode_ret) {
  REAL(clCreateBuffer);
  if (auto code = Failure("clCreateBuffer", State().config.trace ? std::to_string(size) : "")) return FailCreate<cl_mem>(*code, errcode_ret);
  ShimState& state = State();
  {
    std::lock_guard lock(state.mutex);
    const ShimConfig& config = state.config;
    bool tooLarge = config.refuseBuffersAbove && size > *config.refuseBuffersAbove;
    bool tooMany = config.refuseBuffersAfter && state.buffersCreated >= *config.refuseBuffersAfter;
    if (tooLarge || tooMany) return FailCreate<cl_mem>(CL_MEM_OBJECT_ALLOCATION_FAILURE, errcode_ret);
    if (cl_int refused = state.driver.AdmitBuffer(size); refused != CL_SUCCESS)
      return FailCreate<cl_mem>(refused, errcode_ret);
  }
  cl_mem buffer = real(context, flags, size, host_ptr, errcode_ret);
  if (buffer != nullptr) {
    std::lock_guard lock(state.mutex);
    ++state.buffersCreated;
    state.buffers.push_back({buffer, size, true});
    state.driver.Created(buffer, size);
  }
  return buffer;
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseMemObject(cl_mem memobj) {
  REAL(clReleaseMemObject);
  if (auto code = Failure("clReleaseMemObject")) return *code;
  {
    ShimState& state = State();
    std::lock_guard lock(state.mutex);
    for (Buffer& buffer : state.buffers) {
      if (buffer.handle == memobj) buffer.alive = false;
    }
    state.driver.Released(memobj);
  }
  return real(memobj);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueWriteBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking,
                                                     size_t offset, size_t size, const void* ptr,
                                                     cl_uint num_events, const cl_event* events, cl_event* event) {
  REAL(clEnqueueWriteBuffer);
  if (auto code = Failure("clEnqueueWriteBuffer")) return *code;
  if (cl_int answer = DriverAnswer(); answer != CL_SUCCESS) return answer;
  ShimState& state = State();
  if (state.config.failProbeWrites && offset == 0 && size == 4) {
    std::lock_guard lock(state.mutex);
    if (BufferSize(state, buffer) > kResultsBufferSize) return CL_OUT_OF_RESOURCES;
  }
  Busy();
  cl_int result;
  if (TransferStrikes(buffer, offset, size, quillotron::shim::TransferWay::ToDevice)) {
    std::vector<unsigned char> landing(static_cast<const unsigned char*>(ptr),
                                       static_cast<const unsigned char*>(ptr) + size);
    CorruptInTransit(landing.data(), offset);
    result = real(queue, buffer, CL_TRUE, offset, size, landing.data(), num_events, events, event);
  } else {
    result = real(queue, buffer, blocking, offset, size, ptr, num_events, events, event);
  }
  Busy();
  return result;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueFillBuffer(cl_command_queue queue, cl_mem buffer, const void* pattern,
                                                    size_t pattern_size, size_t offset, size_t size,
                                                    cl_uint num_events, const cl_event* events, cl_event* event) {
  REAL(clEnqueueFillBuffer);
  if (auto code = Failure("clEnqueueFillBuffer")) return *code;
  if (cl_int answer = DriverAnswer(buffer); answer != CL_SUCCESS) return answer;
  Busy();
  return real(queue, buffer, pattern, pattern_size, offset, size, num_events, events, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking,
                                                    size_t offset, size_t size, void* ptr, cl_uint num_events,
                                                    const cl_event* events, cl_event* event) {
  REAL(clEnqueueReadBuffer);
  if (auto code = Failure("clEnqueueReadBuffer")) return *code;
  if (cl_int answer = DriverAnswer(); answer != CL_SUCCESS) return answer;
  Busy();
  cl_int result;
  if (TransferStrikes(buffer, offset, size, quillotron::shim::TransferWay::ToHost)) {
    result = real(queue, buffer, CL_TRUE, offset, size, ptr, num_events, events, event);
    if (result == CL_SUCCESS) CorruptInTransit(static_cast<unsigned char*>(ptr), offset);
  } else {
    result = real(queue, buffer, blocking, offset, size, ptr, num_events, events, event);
  }
  Busy();
  return result;
}

CL_API_ENTRY cl_int CL_API_CALL clGetMemObjectInfo(cl_mem memobj, cl_mem_info param_name, size_t param_value_size,
                                                   void* param_value, size_t* param_value_size_ret) {
  REAL(clGetMemObjectInfo);
  if (auto code = Failure("clGetMemObjectInfo")) return *code;
  return real(memobj, param_name, param_value_size, param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clSetKernelArg(cl_kernel kernel, cl_uint arg_index, size_t arg_size,
                                               const void* arg_value) {
  REAL(clSetKernelArg);
  const bool trace = State().config.trace;
  const std::string detail =
      trace ? KernelName(kernel) + " " + std::to_string(arg_index) + " " + ArgumentText(State(), arg_size, arg_value)
            : std::string();
  if (auto code = Failure("clSetKernelArg", detail)) return *code;
  cl_int result = real(kernel, arg_index, arg_size, arg_value);
  if (result == CL_SUCCESS) {
    ShimState& state = State();
    std::lock_guard lock(state.mutex);
    const bool buffer = arg_size == sizeof(cl_mem) && arg_value != nullptr &&
                        BufferSize(state, *static_cast<const cl_mem*>(arg_value)) != 0;
    if (buffer) {
      state.bufferArguments[kernel][arg_index] = *static_cast<const cl_mem*>(arg_value);
    } else {
      state.bufferArguments[kernel].erase(arg_index);
    }
    if (arg_index == 0 && arg_size == sizeof(cl_mem) && arg_value != nullptr)
      state.firstArgument[kernel] = *static_cast<const cl_mem*>(arg_value);
  }
  return result;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel, cl_uint work_dim,
                                                       const size_t* global_work_offset, const size_t* global_work_size,
                                                       const size_t* local_work_size, cl_uint num_events,
                                                       const cl_event* events, cl_event* event) {
  REAL(clEnqueueNDRangeKernel);
  const std::string name = KernelName(kernel);
  const std::string detail = State().config.trace ? name + " " + SizesText(work_dim, global_work_size) + " " +
                                                        SizesText(work_dim, local_work_size)
                                                  : std::string();
  if (auto code = Failure("clEnqueueNDRangeKernel", detail, name)) return *code;
  {
    ShimState& state = State();
    std::lock_guard lock(state.mutex);
    std::vector<const void*> buffers;
    for (const auto& [index, buffer] : state.bufferArguments[kernel]) buffers.push_back(buffer);
    if (cl_int answer = state.driver.Launch(name, buffers); answer != CL_SUCCESS) return answer;
  }
  const bool counts = FirstAfterIdle();
  BeforeLaunch(queue, kernel, name, counts);
  cl_int result = real(queue, kernel, work_dim, global_work_offset, global_work_size, local_work_size, num_events,
                       events, event);
  AfterLaunch(queue, kernel, name, result == CL_SUCCESS, counts);
  Busy();
  return result;
}

CL_API_ENTRY cl_int CL_API_CALL clFinish(cl_command_queue queue) {
  REAL(clFinish);
  if (auto code = Failure("clFinish")) return *code;
  ShimState& state = State();
  if (std::unique_lock lock(state.mutex); state.blockNextFinish) {
    lock.unlock();
    // A signal handler that returns wakes pause(), not the driver.
    for (;;) pause();
  }
  if (cl_int answer = DriverAnswer(); answer != CL_SUCCESS) return answer;
  const cl_int result = real(queue);
  Busy();
  return result;
}

CL_API_ENTRY cl_int CL_API_CALL clFlush(cl_command_queue queue) {
  REAL(clFlush);
  if (auto code = Failure("clFlush")) return *code;
  if (cl_int answer = DriverAnswer(); answer != CL_SUCCESS) return answer;
  return real(queue);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueMarkerWithWaitList(cl_command_queue queue, cl_uint num_events,
                                                             const cl_event* events, cl_event* event) {
  REAL(clEnqueueMarkerWithWaitList);
  if (auto code = Failure("clEnqueueMarkerWithWaitList")) return *code;
  ShimState& state = State();
  {
    std::lock_guard lock(state.mutex);
    if (cl_int answer = state.driver.Wait(); answer != CL_SUCCESS) return answer;
  }
  Busy();
  cl_int result = real(queue, num_events, events, event);
  std::lock_guard lock(state.mutex);
  if (result != CL_SUCCESS || event == nullptr) return result;
  ++state.markers;
  const auto& hang = state.config.hang;
  if (hang && state.markers == hang->wait && (hang->device == 0 || hang->device == state.contextDevice))
    state.hungMarker = *event;
  const auto& block = state.config.block;
  if (block && state.markers == block->wait && (block->device == 0 || block->device == state.contextDevice))
    state.blockNextFinish = true;
  const auto& crash = state.config.crash;
  if (crash && state.markers == crash->wait && (crash->device == 0 || crash->device == state.contextDevice)) Crash();
  return result;
}

CL_API_ENTRY cl_int CL_API_CALL clGetEventInfo(cl_event event, cl_event_info param_name, size_t param_value_size,
                                               void* param_value, size_t* param_value_size_ret) {
  REAL(clGetEventInfo);
  if (auto code = Failure("clGetEventInfo")) return *code;
  cl_int result = real(event, param_name, param_value_size, param_value, param_value_size_ret);
  // Asked while the program waits for the device, which is busy until the
  // wait ends.
  Busy();
  ShimState& state = State();
  std::lock_guard lock(state.mutex);
  if (result == CL_SUCCESS && event == state.hungMarker && param_name == CL_EVENT_COMMAND_EXECUTION_STATUS &&
      param_value != nullptr && param_value_size >= sizeof(cl_int))
    *static_cast<cl_int*>(param_value) = CL_RUNNING;
  return result;
}

// The hung marker's end never comes: the driver is asked to call back and
// never does, as it would not for a kernel that never completes.
CL_API_ENTRY cl_int CL_API_CALL clSetEventCallback(cl_event event, cl_int type,
                                                   void(CL_CALLBACK* notify)(cl_event, cl_int, void*), void* data) {
  REAL(clSetEventCallback);
  if (auto code = Failure("clSetEventCallback")) return *code;
  {
    ShimState& state = State();
    std::lock_guard lock(state.mutex);
    if (event == state.hungMarker) return CL_SUCCESS;
  }
  return real(event, type, notify, data);
}

// The host's memory as the program reads it, for a model of a device whose
// memory is the host's: /proc/meminfo says MemAvailable is what the model
// says, so that a test sees the claim capped without the host's real figure.
FILE* fopen(const char* path, const char* mode) {
  static const auto real = Real<FILE* (*)(const char*, const char*)>("fopen");
  const std::string& meminfo = State().meminfo;
  if (path != nullptr && !meminfo.empty() && std::strcmp(path, "/proc/meminfo") == 0)
    return fmemopen(const_cast<char*>(meminfo.data()), meminfo.size(), "r");
  return real(path, mode);
}

}  // extern "C"
