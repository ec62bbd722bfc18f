/*
 * Answers the OpenCL entry points inside the test process from one scripted Machine, with no
 * driver or device behind them. A typical entry point takes gMutex, records the call, lets a
 * scripted fault answer first, then checks handles and arguments and leaves the work to
 * MachineAccess. A kernel launch takes effect while it is being enqueued, leaving its results in
 * buffers kept in host memory, where a later read finds them. The logs of calls, launches, reads
 * and releases tell a test what its code did. fopen is replaced too, so that the host's memory
 * figures can be scripted.
 */
#include "testing/fake_opencl.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/mismatch_record.h"
#include "common/random_data_words.h"
#include "common/test_resources.h"

namespace fakecl {

namespace {

// A handle is a number dressed as a pointer and is not to be dereferenced: the tag in the top 16
// bits, the HandleKind in bits 40 to 47, the index in the low 40 bits. Device 2, for example, is
// 0xFA4E020000000002. The layout needs 64-bit pointers.
constexpr std::uintptr_t kTag = std::uintptr_t{0xFA4E} << 48;
constexpr std::uintptr_t kTagMask = std::uintptr_t{0xFFFF} << 48;
constexpr int kKindShift = 40;
constexpr std::uintptr_t kIndexMask = (std::uintptr_t{1} << kKindShift) - 1;

// Platforms, devices and created objects are numbered apart, so index 0 exists once in each.
// Contexts, programs, kernels, queues, buffers and events share Object; which of these a handle
// means is checked by MachineAccess::Find.
enum class HandleKind : std::uintptr_t { Platform = 1, Device = 2, Object = 3 };

// Contents are kept only for small buffers (results, probes); large chunks
// exist by size alone.
constexpr size_t kStoredBufferLimit = 1 << 20;

// Guards the machine while an entry point works on it. It is not recursive, and the MachineAccess
// helpers rely on their caller holding it, so nothing called under it may lock it again.
std::mutex gMutex;

std::uintptr_t MakeHandle(HandleKind kind, size_t index) {
  return kTag | (static_cast<std::uintptr_t>(kind) << kKindShift) | index;
}

// Gives the index back only if both tag and kind fit. A null pointer or a foreign one lacks the
// tag and comes out as no index, so callers can answer with an OpenCL error code. Whether the
// index is in range is left to the caller.
std::optional<size_t> HandleIndex(const void* handle, HandleKind kind) {
  auto bits = reinterpret_cast<std::uintptr_t>(handle);
  if ((bits & kTagMask) != kTag) return std::nullopt;
  if (((bits & ~kTagMask) >> kKindShift) != static_cast<std::uintptr_t>(kind)) return std::nullopt;
  return bits & kIndexMask;
}

}  // namespace

// The entry points' view of the machine's private state.
struct MachineAccess {
  static Machine& m() { return machine(); }

  // Entry points record before they look for faults, so a call that is made to fail is counted
  // like one that succeeds. Launched and the marker numbering depend on these counts.
  static void Record(Api api, cl_uint param) { m().calls_.push_back({api, param}); }
  static void RecordRead(ReadRecord read) { m().reads_.push_back(read); }

  // Returns the fault that hits this call, if any. Every fault counts the
  // calls it matches, so "the third clCreateBuffer" means exactly that.
  static const Fault* Hit(Api api, cl_uint param, std::optional<int> target, Phase phase,
                          const std::string* kernel = nullptr, size_t bufferSize = 0) {
    // Faults may be added between calls; the counters grow to match, and a new fault starts from
    // 0.
    Machine& machine = m();
    machine.faultMatches_.resize(machine.faults.size(), 0);
    const Fault* hit = nullptr;
    for (size_t i = 0; i < machine.faults.size(); ++i) {
      const CallMatch& match = machine.faults[i].match;
      if (match.api != api) continue;
      if (match.param && *match.param != param) continue;
      // A fault bound to a target cannot hit a call that names none: an empty target differs from
      // a set one. The same goes for the kernel name below.
      if (match.target && match.target != target) continue;
      if (match.phase != Phase::Any && match.phase != phase) continue;
      if (match.kernel && (kernel == nullptr || *match.kernel != *kernel)) continue;
      // The limit itself does not match, only sizes above it. Calls that pass no size arrive here
      // with 0, which is above no limit, so a fault with a size limit leaves them alone.
      if (match.bufferSizeAbove && bufferSize <= *match.bufferSizeAbove) continue;
      int seen = ++machine.faultMatches_[i];
      // Occurrence 0 hits at each match. The first fitting fault in the list wins, but the loop
      // goes on so that later faults count this call too. With two faults on the same call, for
      // occurrences 1 and 2, the first call hits one and the second call the other; stopping at
      // the first hit would delay the second fault to the third call.
      if (hit == nullptr && (match.occurrence == 0 || match.occurrence == seen)) hit = &machine.faults[i];
    }
    return hit;
  }

  // A fault can carry a size besides its code, which lets a test script the size a query reports.
  // Without one, the caller's size variable stays as it was.
  static cl_int Apply(const Fault& fault, size_t* sizeRet) {
    if (sizeRet != nullptr && fault.sizeRet) *sizeRet = *fault.sizeRet;
    return fault.code;
  }

  static std::optional<int> PlatformIndex(cl_platform_id platform) {
    auto index = HandleIndex(platform, HandleKind::Platform);
    if (!index || *index >= m().platforms.size()) return std::nullopt;
    return static_cast<int>(*index);
  }

  // Devices are numbered through all platforms in order. With platforms of 2 and 3 devices, index
  // 3 is not below 2, leaves 1 after the subtraction, and so names the second device of the second
  // platform. The number is handed back as well, because faults name their target device by it.
  static const DeviceSpec* Device(cl_device_id device, int* globalIndex = nullptr) {
    auto index = HandleIndex(device, HandleKind::Device);
    if (!index) return nullptr;
    size_t remaining = *index;
    for (const PlatformSpec& platform : m().platforms) {
      if (remaining < platform.devices.size()) {
        if (globalIndex != nullptr) *globalIndex = static_cast<int>(*index);
        return &platform.devices[remaining];
      }
      remaining -= platform.devices.size();
    }
    return nullptr;
  }

  static cl_device_id DeviceAt(size_t globalIndex) {
    return reinterpret_cast<cl_device_id>(MakeHandle(HandleKind::Device, globalIndex));
  }

  // The global number of a platform's first device, which is the count of devices on the platforms
  // before it. It must number devices the same way as Device does, or handles would lead to the
  // wrong specification. The platform index has to be a valid one.
  static int FirstDeviceIndex(int platformIndex) {
    int first = 0;
    for (int p = 0; p < platformIndex; ++p) first += static_cast<int>(m().platforms[p].devices.size());
    return first;
  }

  // The handle holds the object's place in the list. Released objects stay in the list, so a place
  // is not used again before a Reset and an old handle can still be told from a live one. Adding
  // an object may move the list: pointers obtained from Find before this call must not be used
  // after it.
  static void* NewObject(ObjectKind kind, std::string label, size_t size = 0) {
    Machine& machine = m();
    Machine::Object object;
    object.kind = kind;
    object.label = std::move(label);
    object.size = size;
    machine.objects_.push_back(std::move(object));
    return reinterpret_cast<void*>(MakeHandle(HandleKind::Object, machine.objects_.size() - 1));
  }

  // A live object of the given kind, or null.
  static Machine::Object* Find(const void* handle, ObjectKind kind) {
    // A released object, one of another kind and a handle that is no object at all look alike
    // here. Callers turn the null into the error code of their own entry point.
    auto index = HandleIndex(handle, HandleKind::Object);
    if (!index || *index >= m().objects_.size()) return nullptr;
    Machine::Object& object = m().objects_[*index];
    if (object.kind != kind || !object.alive) return nullptr;
    return &object;
  }

  static cl_int Release(const void* handle, ObjectKind kind, Api api, cl_int invalid) {
    Record(api, 0);
    // A release that is made to fail leaves the object alive, so it still shows up in LiveObjects
    // afterwards.
    if (const Fault* fault = Hit(api, 0, std::nullopt, Phase::Any)) return Apply(*fault, nullptr);
    Machine::Object* object = Find(handle, kind);
    // Whatever does not name a live object of this kind is counted here: a second release, but
    // also null or a handle of another kind.
    if (object == nullptr) {
      ++m().doubleReleases_;
      return invalid;
    }
    // The object is only marked as dead, which keeps the places of the others unchanged. The
    // release is logged with the object's label, so that a test can check the order of releases by
    // name.
    object->alive = false;
    m().releases_.push_back({kind, reinterpret_cast<std::uintptr_t>(handle), object->label});
    return CL_SUCCESS;
  }

  // Copies a query's answer the way drivers do: the size is always reported,
  // the value only into a buffer large enough for it.
  static cl_int Answer(const void* data, size_t size, size_t valueSize, void* value, size_t* sizeRet) {
    if (value != nullptr) {
      if (valueSize < size) return CL_INVALID_VALUE;
      std::memcpy(value, data, size);
    }
    if (sizeRet != nullptr) *sizeRet = size;
    return CL_SUCCESS;
  }

  // The size counts the closing zero byte, as OpenCL does for texts: "abc" is answered as 4 bytes,
  // and a buffer of 3 is too small for it.
  static cl_int AnswerText(const std::string& text, size_t valueSize, void* value, size_t* sizeRet) {
    return Answer(text.c_str(), text.size() + 1, valueSize, value, sizeRet);
  }

  // Callers name T explicitly, because the answer's width must be the one OpenCL gives the
  // parameter, not the width the specification's field happens to have. A wrong T would change
  // both the bytes copied and the size reported.
  template <typename T>
  static cl_int AnswerValue(T data, size_t valueSize, void* value, size_t* sizeRet) {
    return Answer(&data, sizeof data, valueSize, value, sizeRet);
  }

  // Answers straight from the test's DeviceSpec. A parameter missing from this list is refused
  // with CL_INVALID_VALUE, so code that starts asking for a new one needs a case here first.
  static cl_int DeviceInfo(const DeviceSpec& d, cl_device_info param, size_t valueSize, void* value,
                           size_t* sizeRet) {
    switch (param) {
      case CL_DEVICE_NAME: return AnswerText(d.name, valueSize, value, sizeRet);
      case CL_DEVICE_VENDOR: return AnswerText(d.vendor, valueSize, value, sizeRet);
      case CL_DEVICE_VERSION: return AnswerText(d.version, valueSize, value, sizeRet);
      case CL_DRIVER_VERSION: return AnswerText(d.driverVersion, valueSize, value, sizeRet);
      case CL_DEVICE_PROFILE: return AnswerText(d.profile, valueSize, value, sizeRet);
      case CL_DEVICE_TYPE: return AnswerValue<cl_device_type>(d.type, valueSize, value, sizeRet);
      case CL_DEVICE_MAX_WORK_GROUP_SIZE: return AnswerValue<size_t>(d.maxWorkGroupSize, valueSize, value, sizeRet);
      case CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS:
        return AnswerValue<cl_uint>(d.workItemDimensions, valueSize, value, sizeRet);
      // The answer is an array with one size_t per dimension, so its length follows the scripted
      // list: three entries make 24 bytes with an 8-byte size_t. The dimension count above is
      // scripted separately, and nothing ties the two together.
      case CL_DEVICE_MAX_WORK_ITEM_SIZES:
        return Answer(d.workItemSizes.data(), d.workItemSizes.size() * sizeof(size_t), valueSize, value, sizeRet);
      case CL_DEVICE_ADDRESS_BITS: return AnswerValue<cl_uint>(d.addressBits, valueSize, value, sizeRet);
      case CL_DEVICE_GLOBAL_MEM_SIZE: return AnswerValue<cl_ulong>(d.globalMemSize, valueSize, value, sizeRet);
      case CL_DEVICE_MAX_MEM_ALLOC_SIZE: return AnswerValue<cl_ulong>(d.maxAllocSize, valueSize, value, sizeRet);
      case CL_DEVICE_MEM_BASE_ADDR_ALIGN:
        return AnswerValue<cl_uint>(d.baseAddressAlignBits, valueSize, value, sizeRet);
      case CL_DEVICE_AVAILABLE: return AnswerValue<cl_bool>(d.available, valueSize, value, sizeRet);
      case CL_DEVICE_ERROR_CORRECTION_SUPPORT:
        return AnswerValue<cl_bool>(d.errorCorrection, valueSize, value, sizeRet);
      case CL_DEVICE_HOST_UNIFIED_MEMORY:
        return AnswerValue<cl_bool>(d.hostUnifiedMemory, valueSize, value, sizeRet);
      case CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE:
        return AnswerValue<cl_uint>(d.cacheLineBytes, valueSize, value, sizeRet);
      case CL_DEVICE_MAX_CLOCK_FREQUENCY: return AnswerValue<cl_uint>(d.clockMHz, valueSize, value, sizeRet);
      case CL_DEVICE_MAX_COMPUTE_UNITS: return AnswerValue<cl_uint>(d.computeUnits, valueSize, value, sizeRet);
      default: return CL_INVALID_VALUE;
    }
  }

  // The first entry with the kernel's name wins; a kernel without an entry gets the machine's
  // default.
  static size_t KernelWorkGroupSize(const std::string& name) {
    for (const auto& [kernel, size] : m().kernelWorkGroupSizes) {
      if (kernel == name) return size;
    }
    return m().defaultKernelWorkGroupSize;
  }

  // Plays a whole launch at once. The arguments are copied, so setting them anew for the next
  // launch does not change this record, and the counts of finishes and reads so far place the
  // launch among the other calls. The launch must be in the list before the helpers run:
  // WriteCheckRecords counts it there to find out which launch on the chunk this is.
  static void Launched(Machine::Object& kernel, size_t global, size_t local) {
    Launch launch{kernel.label, kernel.args, global, local, CallCount(Api::Finish), CallCount(Api::EnqueueReadBuffer)};
    m().launches_.push_back(std::move(launch));
    if (kernel.label.find("Check") != std::string::npos) WriteCheckRecords(m().launches_.back());
    if (kernel.label == "MarkReach") MarkReach(m().launches_.back());
    if (kernel.label == "RandomFill") RandomFill(m().launches_.back());
    CountFinished(m().launches_.back());
  }

  // Adds the launch's work items to the counter its kernel has in the results buffer, which is
  // taken to be the last argument. The kernel's place in kKernelNames is its place among the
  // counters. A kernel not in that list, or a results buffer too small for the counters or too
  // large to be kept, is passed over.
  static void CountFinished(const Launch& launch) {
    const auto* name = std::find(quillotron::kKernelNames.begin(), quillotron::kKernelNames.end(), launch.kernel);
    if (name == quillotron::kKernelNames.end() || launch.args.size() < 2 || !launch.args.back().buffer) return;
    Machine::Object* results = Find(launch.args.back().Buffer(), ObjectKind::Buffer);
    if (results == nullptr || results->size < quillotron::kResultsBufferBytes ||
        results->size > kStoredBufferLimit)
      return;
    // The second argument counts bytes, and the elements are words of 4. They are shared out
    // rounded up: 4096 bytes are 1024 words, which is 4 for each of 256 work items, while 1025
    // words would make it 5.
    const size_t elements = launch.args[1].Value() / 4;
    const size_t perWorkItem = launch.globalSize == 0 ? 0 : (elements + launch.globalSize - 1) / launch.globalSize;
    // A kernel with a scripted loop limit below its share per work item counts as ended early and
    // adds 0, so the counter falls short of what the host expects. A share of 4 passes a limit of
    // 4 and fails a limit of 3.
    bool endedEarly = false;
    for (const Machine::LoopLimit& limit : m().kernelLoopLimits) {
      endedEarly = endedEarly || (limit.kernel == launch.kernel && perWorkItem > limit.loopLimit);
    }
    // Memory is set up on first use and starts as zeros; once it has its size, this changes
    // nothing. The counters are then read, raised and written back, so launches add up until
    // something overwrites them.
    results->memory.resize(results->size);
    quillotron::FinishCounts counts;
    unsigned char* stored = results->memory.data() + quillotron::kFinishCountsOffset;
    std::memcpy(&counts, stored, sizeof counts);
    counts.byKernel[static_cast<size_t>(name - quillotron::kKernelNames.begin())] +=
        endedEarly ? 0 : static_cast<cl_uint>(launch.globalSize);
    std::memcpy(stored, &counts, sizeof counts);
  }

  // RandomFill(chunk, words, seed, iteration) writes the host's twin of its
  // data into a chunk the fake keeps whole, so that a check made on the host
  // (the transfer test's) sees what a device's fill leaves.
  static void RandomFill(const Launch& launch) {
    // Anything but the expected five arguments, a chunk too large to be kept whole, or more words
    // than the chunk holds leaves the chunk as it was.
    if (launch.args.size() != 5 || !launch.args[0].buffer) return;
    Machine::Object* chunk = Find(launch.args[0].Buffer(), ObjectKind::Buffer);
    const size_t words = launch.args[1].Value();
    if (chunk == nullptr || chunk->size > kStoredBufferLimit || words * 4 > chunk->size) return;
    const std::uint32_t key = quillotron::RandomDataKey(launch.args[2].Value());
    const std::uint32_t flip = quillotron::RandomDataFlip(launch.args[3].Value());
    std::vector<std::uint32_t> data(words);
    // Each word depends on its index in the chunk as well as on seed and iteration, so the index
    // has to start at 0 at the chunk's start.
    for (size_t w = 0; w < words; ++w) data[w] = quillotron::RandomDataWord(key, flip, static_cast<std::uint32_t>(w));
    Store(*chunk, 0, data.data(), words * 4);
  }

  // Acts as a kernel that writes a marker into the last word of the range it is asked to reach.
  // The arguments are the range in words, the number of steps, the marker and the buffer. If the
  // scripted reach or loop limit is too small, nothing is written, and the host sees the old word.
  static void MarkReach(const Launch& launch) {
    if (launch.args.size() != 4 || !launch.args[3].buffer || launch.globalSize == 0) return;
    Machine::Object* buffer = Find(launch.args[3].Buffer(), ObjectKind::Buffer);
    // Widened before the multiplication: 0x40000000 words are 4 GiB, which would wrap to 0 in 32
    // bits.
    const size_t bytes = size_t{launch.args[0].Value()} * 4;
    if (buffer == nullptr || bytes < 4 || bytes > buffer->size || bytes > m().kernelReach) return;
    const size_t steps = launch.args[1].Value();
    // Steps per work item, rounded up: 1000 steps on 256 work items give 999 / 256 + 1 = 4. Zero
    // steps are turned away first, since steps - 1 would wrap around to a huge number.
    if (steps == 0 || (steps - 1) / launch.globalSize + 1 > m().kernelLoopLimit) return;
    cl_uint marker = launch.args[2].Value();
    // The last word of the range: 1024 words are 4096 bytes, so the marker goes to offset 4092.
    // The check for at least 4 bytes above keeps the subtraction from wrapping.
    Store(*buffer, bytes - 4, &marker, sizeof marker);
  }

  // Callers must have checked that offset and size lie inside the buffer. A buffer above the
  // storage limit keeps single bytes by their offset, so that a few words far into a huge chunk
  // cost little memory; a smaller one gets its full memory on the first use.
  static void Store(Machine::Object& buffer, size_t offset, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (buffer.size > kStoredBufferLimit) {
      for (size_t i = 0; i < size; ++i) buffer.sparse[offset + i] = bytes[i];
      return;
    }
    buffer.memory.resize(buffer.size);
    std::memcpy(buffer.memory.data() + offset, bytes, size);
  }

  // By convention the first argument is the chunk a kernel works on. It is null when there are no
  // arguments or the first is no buffer.
  static cl_mem ChunkOf(const Launch& launch) { return launch.args.empty() ? nullptr : launch.args[0].Buffer(); }

  // The records a check kernel leaves in its results buffer: one clean one
  // per work-group, then whatever the test scripted for this launch.
  static void WriteCheckRecords(const Launch& launch) {
    if (launch.args.empty() || !launch.args.back().buffer) return;
    Machine::Object* results = Find(launch.args.back().Buffer(), ObjectKind::Buffer);
    if (results == nullptr || results->size > kStoredBufferLimit) return;
    results->memory.resize(results->size);
    constexpr size_t kRecordBytes = sizeof(quillotron::MismatchRecord);
    // One record per work-group, rounded up: 1024 work items in groups of 64 give 16. A local size
    // of 0 means that the caller left it open, and then each work item counts as a group.
    const size_t groups = launch.localSize == 0 ? launch.globalSize
                                                : (launch.globalSize + launch.localSize - 1) / launch.localSize;
    // Capped by what the buffer holds. The records are then zeroed, so that findings from an
    // earlier launch do not show up again in this one.
    size_t records = std::min(groups, results->size / kRecordBytes);
    std::fill_n(results->memory.begin(), records * kRecordBytes, 0);
    cl_mem chunk = ChunkOf(launch);
    // Counts the launches of this kernel on this chunk, the present one included, as Launched has
    // already listed it. The first launch on a chunk is therefore number 1, whatever ran on other
    // chunks in between.
    int launchesOnChunk = static_cast<int>(
        std::count_if(m().launches_.begin(), m().launches_.end(), [&](const Launch& earlier) {
          return earlier.kernel == launch.kernel && ChunkOf(earlier) == chunk;
        }));
    // A script without a chunk fits all chunks, and occurrence 0 fits each launch. A record number
    // beyond the records of this launch is skipped, tally included. Where two scripts name the
    // same record, the later one overwrites it, while both are added to the tally.
    for (const ScriptedRecord& script : m().scriptedRecords) {
      if (script.kernel != launch.kernel || (script.chunk != nullptr && script.chunk != chunk)) continue;
      if (script.occurrence != 0 && script.occurrence != launchesOnChunk) continue;
      if (script.record < 0 || static_cast<size_t>(script.record) >= records) continue;
      // The address and the single bytes are placed by fixed offsets (0, 4, 5 and 7), the two
      // words by offsetof. A change to the layout of MismatchRecord must therefore be followed
      // here by hand for the fixed ones.
      unsigned char* record = results->memory.data() + static_cast<size_t>(script.record) * kRecordBytes;
      std::memcpy(record, &script.address, sizeof script.address);
      record[4] = script.expected;
      record[5] = script.found;
      record[7] = script.parameterError;
      const auto [expectedWord, foundWord] = WordsOf(script);
      std::memcpy(record + offsetof(quillotron::MismatchRecord, expectedWord), &expectedWord, sizeof expectedWord);
      std::memcpy(record + offsetof(quillotron::MismatchRecord, foundWord), &foundWord, sizeof foundWord);
      AddToTally(*results, script);
    }
  }

  // The words a scripted record names: its own, or, where the script gives
  // none, words of zeros around its two bytes, as a check would name them.
  static std::pair<cl_uint, cl_uint> WordsOf(const ScriptedRecord& script) {
    // Two zero words count as not given. The bytes are then put where the address falls within its
    // little-endian word: for address 6 the shift is 8 * (6 % 4) = 16, so an expected byte 0xAA
    // becomes the word 0x00AA0000.
    if (script.expectedWord != 0 || script.foundWord != 0) return {script.expectedWord, script.foundWord};
    const unsigned shift = 8 * (script.address % 4);
    return {cl_uint{script.expected} << shift, cl_uint{script.found} << shift};
  }

  // The caller must have given the results their full memory already. A buffer below the full
  // results size has no room for a tally and is left alone.
  static void AddToTally(Machine::Object& results, const ScriptedRecord& script) {
    if (results.size < quillotron::kResultsBufferBytes) return;
    quillotron::FaultTally tally;
    unsigned char* stored = results.memory.data() + quillotron::kFaultTallyOffset;
    std::memcpy(&tally, stored, sizeof tally);
    // Adds to what the buffer holds, as several scripts can hit one launch. Each bit set in
    // badBits is taken as wrong in all of the script's bad words: 3 bad words with badBits 0x5 add
    // 3 to badWords and 3 each to the counts of bits 0 and 2.
    tally.badWords += script.badWords;
    for (unsigned bit = 0; bit < 32; ++bit) {
      if ((script.badBits >> bit) & 1u) tally.bitCounts[bit] += script.badWords;
    }
    std::memcpy(stored, &tally, sizeof tally);
  }

  static int CallCount(Api api) { return m().CallCount(api); }

  // The one path for reads, writes and fills that touch a buffer's bytes. The data moves at once,
  // whether or not the caller asked to block. For a write, host is only read from, which is what
  // lets callers cast away its const.
  static cl_int Transfer(cl_command_queue queue, cl_mem buffer, size_t offset, size_t size, void* host,
                         bool toDevice) {
    if (Find(queue, ObjectKind::Queue) == nullptr) return CL_INVALID_COMMAND_QUEUE;
    Machine::Object* object = Find(buffer, ObjectKind::Buffer);
    if (object == nullptr) return CL_INVALID_MEM_OBJECT;
    // The offset is checked first so that the subtraction cannot wrap; offset + size could
    // overflow and let a bad range through.
    if (host == nullptr || offset > object->size || size > object->size - offset) return CL_INVALID_VALUE;
    // A large buffer keeps the bytes of small writes only; it reads 0
    // wherever nothing was kept.
    constexpr size_t kSparseWriteLimit = 64;
    // For a large buffer, a write of up to 64 bytes is kept byte by byte; a longer one succeeds
    // without being kept, so bytes kept earlier at those offsets remain.
    if (object->size > kStoredBufferLimit) {
      if (toDevice && size <= kSparseWriteLimit) Store(*object, offset, host, size);
      if (!toDevice) {
        auto* bytes = static_cast<unsigned char*>(host);
        // Zeros first, then the kept bytes over them. With nothing kept, the loop ends before its
        // first lookup, which matters for reads of many megabytes.
        std::memset(bytes, 0, size);
        for (size_t i = 0; i < size && !object->sparse.empty(); ++i) {
          auto kept = object->sparse.find(offset + i);
          if (kept != object->sparse.end()) bytes[i] = kept->second;
        }
      }
      return CL_SUCCESS;
    }
    if (toDevice) {
      Store(*object, offset, host, size);
    } else {
      // A buffer that has not been written yet gets its memory here and so reads as zeros.
      object->memory.resize(object->size);
      std::memcpy(host, object->memory.data() + offset, size);
    }
    return CL_SUCCESS;
  }
};

// Built on first use, so that it is there even for a caller that runs during static
// initialisation, such as the fopen below. Tests and entry points share this one instance.
Machine& machine() {
  static Machine instance;
  return instance;
}

// Puts back the defaults for the script and the logs alike. Object numbers start over as well, so
// a handle from before a reset may name a new object and must not be used any longer. No lock is
// taken here, so no other thread may be inside an entry point.
void Machine::Reset() { *this = Machine{}; }

// The handle as it was when the argument was set; the buffer may have been released since, so
// users look it up again with Find. It is null for an argument that is not a buffer.
cl_mem KernelArg::Buffer() const {
  cl_mem handle = nullptr;
  if (buffer) std::memcpy(&handle, bytes.data(), sizeof handle);
  return handle;
}

// Yields 0 for a buffer and for a value that is not exactly 4 bytes wide, so a 0 does not prove
// that the argument was set to 0.
cl_uint KernelArg::Value() const {
  cl_uint value = 0;
  if (!buffer && bytes.size() == sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

// Lists what has not been released, in the order of creation, as kind and label. A buffer's label
// is its size, as in "buffer 4096"; contexts and queues have an empty label, which leaves a space
// at the end.
std::vector<std::string> Machine::LiveObjects() const {
  std::vector<std::string> live;
  for (const Object& object : objects_) {
    if (object.alive) live.push_back(std::string(ObjectKindName(object.kind)) + " " + object.label);
  }
  return live;
}

// In the order of release. Releases that failed, by a fault or by a bad handle, are not among
// them.
std::vector<std::string> Machine::ReleasedLabels(ObjectKind kind) const {
  std::vector<std::string> labels;
  for (const ReleaseEvent& event : releases_) {
    if (event.kind == kind) labels.push_back(event.label);
  }
  return labels;
}

int Machine::CallCount(Api api) const {
  return static_cast<int>(
      std::count_if(calls_.begin(), calls_.end(), [api](const CallRecord& call) { return call.api == api; }));
}

// Makes the handle without checking that the platform exists, so a test can also get one that the
// entry points refuse. It takes no lock, which allows clGetPlatformIDs to call it while holding
// gMutex.
cl_platform_id PlatformHandle(int platformIndex) {
  return reinterpret_cast<cl_platform_id>(MakeHandle(HandleKind::Platform, static_cast<size_t>(platformIndex)));
}

// For tests only: it locks gMutex itself, so an entry point calling it would block forever. Those
// use DeviceAt. The platforms must be scripted before this call, since the number depends on the
// devices of the platforms before.
cl_device_id DeviceHandle(int platformIndex, int deviceIndex) {
  std::lock_guard lock(gMutex);
  return MachineAccess::DeviceAt(static_cast<size_t>(MachineAccess::FirstDeviceIndex(platformIndex) + deviceIndex));
}

// Looks at the tag alone, so a released object's handle passes too.
bool IsFakeHandle(const void* handle) {
  return (reinterpret_cast<std::uintptr_t>(handle) & kTagMask) == kTag;
}

const char* ObjectKindName(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Context: return "context";
    case ObjectKind::Program: return "program";
    case ObjectKind::Kernel: return "kernel";
    case ObjectKind::Queue: return "queue";
    case ObjectKind::Buffer: return "buffer";
    case ObjectKind::Event: return "event";
  }
  return "?";
}

const char* ApiName(Api api) {
  switch (api) {
    case Api::GetPlatformIDs: return "clGetPlatformIDs";
    case Api::GetPlatformInfo: return "clGetPlatformInfo";
    case Api::GetDeviceIDs: return "clGetDeviceIDs";
    case Api::GetDeviceInfo: return "clGetDeviceInfo";
    case Api::CreateContext: return "clCreateContext";
    case Api::ReleaseContext: return "clReleaseContext";
    case Api::CreateProgramWithSource: return "clCreateProgramWithSource";
    case Api::BuildProgram: return "clBuildProgram";
    case Api::GetProgramBuildInfo: return "clGetProgramBuildInfo";
    case Api::ReleaseProgram: return "clReleaseProgram";
    case Api::CreateKernel: return "clCreateKernel";
    case Api::GetKernelInfo: return "clGetKernelInfo";
    case Api::GetKernelWorkGroupInfo: return "clGetKernelWorkGroupInfo";
    case Api::ReleaseKernel: return "clReleaseKernel";
    case Api::CreateCommandQueue: return "clCreateCommandQueue";
    case Api::ReleaseCommandQueue: return "clReleaseCommandQueue";
    case Api::CreateBuffer: return "clCreateBuffer";
    case Api::EnqueueWriteBuffer: return "clEnqueueWriteBuffer";
    case Api::EnqueueFillBuffer: return "clEnqueueFillBuffer";
    case Api::GetMemObjectInfo: return "clGetMemObjectInfo";
    case Api::ReleaseMemObject: return "clReleaseMemObject";
    case Api::SetKernelArg: return "clSetKernelArg";
    case Api::EnqueueNDRangeKernel: return "clEnqueueNDRangeKernel";
    case Api::EnqueueReadBuffer: return "clEnqueueReadBuffer";
    case Api::Finish: return "clFinish";
    case Api::Flush: return "clFlush";
    case Api::EnqueueMarkerWithWaitList: return "clEnqueueMarkerWithWaitList";
    case Api::GetEventInfo: return "clGetEventInfo";
    case Api::SetEventCallback: return "clSetEventCallback";
    case Api::ReleaseEvent: return "clReleaseEvent";
  }
  return "?";
}

}  // namespace fakecl

using fakecl::Api;
using fakecl::gMutex;
using fakecl::MachineAccess;
using fakecl::ObjectKind;
using fakecl::Phase;

namespace {

// OpenCL queries are commonly made twice, first without a buffer to learn the size, then with one
// for the value. The difference lets a fault hit just one of the two.
Phase QueryPhase(const void* value) { return value == nullptr ? Phase::Size : Phase::Value; }

// A create call's result: the handle, or null with the code in errcode_ret.
template <typename Handle>
Handle Created(Handle handle, cl_int code, cl_int* errcodeRet) {
  if (errcodeRet != nullptr) *errcodeRet = code;
  return code == CL_SUCCESS ? handle : nullptr;
}

}  // namespace

extern "C" {

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformIDs(cl_uint num_entries, cl_platform_id* platforms,
                                                 cl_uint* num_platforms) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::GetPlatformIDs, 0);
  if (const auto* fault = MachineAccess::Hit(Api::GetPlatformIDs, 0, std::nullopt, QueryPhase(platforms)))
    return fault->code;
  if (platforms == nullptr && num_platforms == nullptr) return CL_INVALID_VALUE;
  if (platforms != nullptr && num_entries == 0) return CL_INVALID_VALUE;
  auto count = static_cast<cl_uint>(MachineAccess::m().platforms.size());
  // A machine without platforms answers with an error, as an OpenCL loader without drivers does,
  // not with a count of 0.
  if (count == 0) return CL_PLATFORM_NOT_FOUND_KHR;
  // The count reported is the full one, even if the caller's array is shorter; the loop below
  // fills no more than the array holds.
  if (num_platforms != nullptr) *num_platforms = count;
  for (cl_uint i = 0; platforms != nullptr && i < std::min(num_entries, count); ++i)
    platforms[i] = fakecl::PlatformHandle(static_cast<int>(i));
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformInfo(cl_platform_id platform, cl_platform_info param_name,
                                                  size_t param_value_size, void* param_value,
                                                  size_t* param_value_size_ret) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::GetPlatformInfo, param_name);
  auto index = MachineAccess::PlatformIndex(platform);
  // The fault is looked for before the handle is checked, so that a scripted code wins over
  // CL_INVALID_PLATFORM. The index serves as the target, which ties a fault to one platform.
  if (const auto* fault = MachineAccess::Hit(Api::GetPlatformInfo, param_name, index, QueryPhase(param_value)))
    return MachineAccess::Apply(*fault, param_value_size_ret);
  if (!index) return CL_INVALID_PLATFORM;
  const fakecl::PlatformSpec& spec = MachineAccess::m().platforms[*index];
  const std::string* text = nullptr;
  switch (param_name) {
    case CL_PLATFORM_NAME: text = &spec.name; break;
    case CL_PLATFORM_VENDOR: text = &spec.vendor; break;
    case CL_PLATFORM_VERSION: text = &spec.version; break;
    case CL_PLATFORM_PROFILE: text = &spec.profile; break;
    default: return CL_INVALID_VALUE;
  }
  return MachineAccess::AnswerText(*text, param_value_size, param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDs(cl_platform_id platform, cl_device_type device_type,
                                               cl_uint num_entries, cl_device_id* devices, cl_uint* num_devices) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::GetDeviceIDs, static_cast<cl_uint>(device_type));
  auto index = MachineAccess::PlatformIndex(platform);
  if (const auto* fault = MachineAccess::Hit(Api::GetDeviceIDs, static_cast<cl_uint>(device_type), index,
                                             QueryPhase(devices)))
    return fault->code;
  if (!index) return CL_INVALID_PLATFORM;
  if (devices == nullptr && num_devices == nullptr) return CL_INVALID_VALUE;
  if (devices != nullptr && num_entries == 0) return CL_INVALID_VALUE;
  const fakecl::PlatformSpec& spec = MachineAccess::m().platforms[*index];
  std::vector<int> matching;
  // The default type names the one device the platform is scripted to prefer, not a type bit to
  // compare. An index outside the list means that there is no default device, and the call ends in
  // CL_DEVICE_NOT_FOUND.
  if (device_type == CL_DEVICE_TYPE_DEFAULT) {
    if (spec.defaultDevice >= 0 && spec.defaultDevice < static_cast<int>(spec.devices.size()))
      matching.push_back(spec.defaultDevice);
  } else {
    for (size_t d = 0; d < spec.devices.size(); ++d) {
      if (device_type == CL_DEVICE_TYPE_ALL || (spec.devices[d].type & device_type) != 0)
        matching.push_back(static_cast<int>(d));
    }
  }
  if (matching.empty()) return CL_DEVICE_NOT_FOUND;
  if (num_devices != nullptr) *num_devices = static_cast<cl_uint>(matching.size());
  // The matches are places within the platform, while handles need global numbers. If 2 devices
  // come before this platform, its matches 0 and 2 become devices 2 and 4.
  int first = MachineAccess::FirstDeviceIndex(*index);
  for (size_t i = 0; devices != nullptr && i < std::min<size_t>(num_entries, matching.size()); ++i)
    devices[i] = MachineAccess::DeviceAt(static_cast<size_t>(first + matching[i]));
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceInfo(cl_device_id device, cl_device_info param_name,
                                                size_t param_value_size, void* param_value,
                                                size_t* param_value_size_ret) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::GetDeviceInfo, param_name);
  int globalIndex = -1;
  const fakecl::DeviceSpec* spec = MachineAccess::Device(device, &globalIndex);
  // An unknown device leaves the target empty, so a fault bound to a device passes it by, while an
  // unbound one still hits it before CL_INVALID_DEVICE is returned.
  std::optional<int> target = spec != nullptr ? std::optional<int>(globalIndex) : std::nullopt;
  if (const auto* fault = MachineAccess::Hit(Api::GetDeviceInfo, param_name, target, QueryPhase(param_value)))
    return MachineAccess::Apply(*fault, param_value_size_ret);
  if (spec == nullptr) return CL_INVALID_DEVICE;
  return MachineAccess::DeviceInfo(*spec, param_name, param_value_size, param_value, param_value_size_ret);
}

CL_API_ENTRY cl_context CL_API_CALL clCreateContext(const cl_context_properties*, cl_uint num_devices,
                                                   const cl_device_id* devices,
                                                   void(CL_CALLBACK*)(const char*, const void*, size_t, void*),
                                                   void*, cl_int* errcode_ret) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::CreateContext, 0);
  if (const auto* fault = MachineAccess::Hit(Api::CreateContext, 0, std::nullopt, Phase::Any))
    return Created<cl_context>(nullptr, fault->code, errcode_ret);
  // Exactly one known device per context is accepted. The properties and the error callback are
  // ignored.
  if (num_devices != 1 || devices == nullptr || MachineAccess::Device(devices[0]) == nullptr)
    return Created<cl_context>(nullptr, CL_INVALID_DEVICE, errcode_ret);
  return Created(static_cast<cl_context>(MachineAccess::NewObject(ObjectKind::Context, "")), CL_SUCCESS,
                 errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseContext(cl_context context) {
  std::lock_guard lock(gMutex);
  return MachineAccess::Release(context, ObjectKind::Context, Api::ReleaseContext, CL_INVALID_CONTEXT);
}

CL_API_ENTRY cl_program CL_API_CALL clCreateProgramWithSource(cl_context context, cl_uint count,
                                                              const char** strings, const size_t* lengths,
                                                              cl_int* errcode_ret) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::CreateProgramWithSource, 0);
  if (const auto* fault = MachineAccess::Hit(Api::CreateProgramWithSource, 0, std::nullopt, Phase::Any))
    return Created<cl_program>(nullptr, fault->code, errcode_ret);
  if (MachineAccess::Find(context, ObjectKind::Context) == nullptr)
    return Created<cl_program>(nullptr, CL_INVALID_CONTEXT, errcode_ret);
  if (count == 0 || strings == nullptr) return Created<cl_program>(nullptr, CL_INVALID_VALUE, errcode_ret);
  // The program's source is its strings in order, as a compiler reads them.
  std::string source;
  for (cl_uint i = 0; i < count; ++i) {
    if (strings[i] == nullptr) return Created<cl_program>(nullptr, CL_INVALID_VALUE, errcode_ret);
    // A missing or zero length means that the string ends at its zero byte; otherwise exactly that
    // many characters are taken. The joined source becomes the program's label, through which a
    // test can see what was handed over.
    source += lengths != nullptr && lengths[i] != 0 ? std::string(strings[i], lengths[i]) : std::string(strings[i]);
  }
  return Created(static_cast<cl_program>(MachineAccess::NewObject(ObjectKind::Program, source)), CL_SUCCESS,
                 errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clBuildProgram(cl_program program, cl_uint, const cl_device_id*, const char*,
                                               void(CL_CALLBACK*)(cl_program, void*), void*) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::BuildProgram, 0);
  if (const auto* fault = MachineAccess::Hit(Api::BuildProgram, 0, std::nullopt, Phase::Any)) return fault->code;
  // The source is not looked at: for a live program, a failing build has to be scripted as a
  // fault, with its text in Machine::buildLog. The completion callback is not called.
  return MachineAccess::Find(program, ObjectKind::Program) != nullptr ? CL_SUCCESS : CL_INVALID_PROGRAM;
}

CL_API_ENTRY cl_int CL_API_CALL clGetProgramBuildInfo(cl_program program, cl_device_id device,
                                                      cl_program_build_info param_name, size_t param_value_size,
                                                      void* param_value, size_t* param_value_size_ret) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::GetProgramBuildInfo, param_name);
  if (const auto* fault =
          MachineAccess::Hit(Api::GetProgramBuildInfo, param_name, std::nullopt, QueryPhase(param_value)))
    return MachineAccess::Apply(*fault, param_value_size_ret);
  if (MachineAccess::Find(program, ObjectKind::Program) == nullptr) return CL_INVALID_PROGRAM;
  if (MachineAccess::Device(device) == nullptr) return CL_INVALID_DEVICE;
  if (param_name != CL_PROGRAM_BUILD_LOG) return CL_INVALID_VALUE;
  return MachineAccess::AnswerText(MachineAccess::m().buildLog, param_value_size, param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseProgram(cl_program program) {
  std::lock_guard lock(gMutex);
  return MachineAccess::Release(program, ObjectKind::Program, Api::ReleaseProgram, CL_INVALID_PROGRAM);
}

CL_API_ENTRY cl_kernel CL_API_CALL clCreateKernel(cl_program program, const char* kernel_name,
                                                  cl_int* errcode_ret) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::CreateKernel, 0);
  if (const auto* fault = MachineAccess::Hit(Api::CreateKernel, 0, std::nullopt, Phase::Any))
    return Created<cl_kernel>(nullptr, fault->code, errcode_ret);
  if (MachineAccess::Find(program, ObjectKind::Program) == nullptr)
    return Created<cl_kernel>(nullptr, CL_INVALID_PROGRAM, errcode_ret);
  const auto& names = MachineAccess::m().programKernels;
  // An empty list of program kernels accepts whatever name is asked for; a filled one makes a
  // missing kernel fail as a real program would.
  if (kernel_name == nullptr || (!names.empty() && std::find(names.begin(), names.end(), kernel_name) == names.end()))
    return Created<cl_kernel>(nullptr, CL_INVALID_KERNEL_NAME, errcode_ret);
  auto* kernel = static_cast<cl_kernel>(MachineAccess::NewObject(ObjectKind::Kernel, kernel_name));
  // Looked up again by its handle, because NewObject returns no pointer to the object. The program
  // kept here is what clGetKernelInfo answers with, even if the program itself has been released
  // since.
  MachineAccess::Find(kernel, ObjectKind::Kernel)->program = program;
  return Created(kernel, CL_SUCCESS, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clGetKernelInfo(cl_kernel kernel, cl_kernel_info param_name, size_t param_value_size,
                                                void* param_value, size_t* param_value_size_ret) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::GetKernelInfo, param_name);
  if (const auto* fault = MachineAccess::Hit(Api::GetKernelInfo, param_name, std::nullopt, QueryPhase(param_value)))
    return MachineAccess::Apply(*fault, param_value_size_ret);
  auto* object = MachineAccess::Find(kernel, ObjectKind::Kernel);
  if (object == nullptr) return CL_INVALID_KERNEL;
  switch (param_name) {
    case CL_KERNEL_FUNCTION_NAME:
      return MachineAccess::AnswerText(object->label, param_value_size, param_value, param_value_size_ret);
    case CL_KERNEL_PROGRAM:
      return MachineAccess::AnswerValue<cl_program>(static_cast<cl_program>(const_cast<void*>(object->program)),
                                                    param_value_size, param_value, param_value_size_ret);
    default: return CL_INVALID_VALUE;
  }
}

CL_API_ENTRY cl_int CL_API_CALL clGetKernelWorkGroupInfo(cl_kernel kernel, cl_device_id device,
                                                         cl_kernel_work_group_info param_name,
                                                         size_t param_value_size, void* param_value,
                                                         size_t* param_value_size_ret) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::GetKernelWorkGroupInfo, param_name);
  // Passes Phase::Any, so only a fault that leaves its phase open can hit here; one scripted for
  // the size or the value query does not match.
  if (const auto* fault = MachineAccess::Hit(Api::GetKernelWorkGroupInfo, param_name, std::nullopt, Phase::Any))
    return MachineAccess::Apply(*fault, param_value_size_ret);
  auto* object = MachineAccess::Find(kernel, ObjectKind::Kernel);
  if (object == nullptr) return CL_INVALID_KERNEL;
  if (MachineAccess::Device(device) == nullptr) return CL_INVALID_DEVICE;
  if (param_name != CL_KERNEL_WORK_GROUP_SIZE) return CL_INVALID_VALUE;
  return MachineAccess::AnswerValue<size_t>(MachineAccess::KernelWorkGroupSize(object->label), param_value_size,
                                            param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseKernel(cl_kernel kernel) {
  std::lock_guard lock(gMutex);
  return MachineAccess::Release(kernel, ObjectKind::Kernel, Api::ReleaseKernel, CL_INVALID_KERNEL);
}

CL_API_ENTRY cl_command_queue CL_API_CALL clCreateCommandQueue(cl_context context, cl_device_id device,
                                                               cl_command_queue_properties,
                                                               cl_int* errcode_ret) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::CreateCommandQueue, 0);
  if (const auto* fault = MachineAccess::Hit(Api::CreateCommandQueue, 0, std::nullopt, Phase::Any))
    return Created<cl_command_queue>(nullptr, fault->code, errcode_ret);
  if (MachineAccess::Find(context, ObjectKind::Context) == nullptr)
    return Created<cl_command_queue>(nullptr, CL_INVALID_CONTEXT, errcode_ret);
  if (MachineAccess::Device(device) == nullptr) return Created<cl_command_queue>(nullptr, CL_INVALID_DEVICE, errcode_ret);
  return Created(static_cast<cl_command_queue>(MachineAccess::NewObject(ObjectKind::Queue, "")), CL_SUCCESS,
                 errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseCommandQueue(cl_command_queue queue) {
  std::lock_guard lock(gMutex);
  return MachineAccess::Release(queue, ObjectKind::Queue, Api::ReleaseCommandQueue, CL_INVALID_COMMAND_QUEUE);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateBuffer(cl_context context, cl_mem_flags, size_t size, void* host_ptr,
                                               cl_int* errcode_ret) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::CreateBuffer, 0);
  // The size goes into the fault check, so that a test can make only buffers above some size fail,
  // as on a device short of memory. The scripted memory sizes are not enforced here.
  if (const auto* fault = MachineAccess::Hit(Api::CreateBuffer, 0, std::nullopt, Phase::Any, nullptr, size))
    return Created<cl_mem>(nullptr, fault->code, errcode_ret);
  if (MachineAccess::Find(context, ObjectKind::Context) == nullptr)
    return Created<cl_mem>(nullptr, CL_INVALID_CONTEXT, errcode_ret);
  if (size == 0 || host_ptr != nullptr) return Created<cl_mem>(nullptr, CL_INVALID_VALUE, errcode_ret);
  // No memory is set aside yet, so chunks of many gigabytes cost nothing. The size in decimal is
  // the label.
  return Created(static_cast<cl_mem>(MachineAccess::NewObject(ObjectKind::Buffer, std::to_string(size), size)),
                 CL_SUCCESS, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueWriteBuffer(cl_command_queue queue, cl_mem buffer, cl_bool, size_t offset,
                                                     size_t size, const void* ptr, cl_uint, const cl_event*,
                                                     cl_event*) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::EnqueueWriteBuffer, 0);
  // Looked up before the fault check to learn its size for faults with a size limit. A dead handle
  // counts as size 0; the error for it comes later, from Transfer.
  const auto* target = MachineAccess::Find(buffer, ObjectKind::Buffer);
  if (const auto* fault = MachineAccess::Hit(Api::EnqueueWriteBuffer, 0, std::nullopt, Phase::Any, nullptr,
                                             target != nullptr ? target->size : 0))
    return fault->code;
  return MachineAccess::Transfer(queue, buffer, offset, size, const_cast<void*>(ptr), true);
}

// Fills only the small buffers it keeps whole; a large one keeps reading 0
// where nothing was written one by one.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueFillBuffer(cl_command_queue queue, cl_mem buffer, const void* pattern,
                                                    size_t pattern_size, size_t offset, size_t size, cl_uint,
                                                    const cl_event*, cl_event*) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::EnqueueFillBuffer, 0);
  auto* target = MachineAccess::Find(buffer, ObjectKind::Buffer);
  if (const auto* fault = MachineAccess::Hit(Api::EnqueueFillBuffer, 0, std::nullopt, Phase::Any, nullptr,
                                             target != nullptr ? target->size : 0))
    return fault->code;
  if (MachineAccess::Find(queue, ObjectKind::Queue) == nullptr) return CL_INVALID_COMMAND_QUEUE;
  if (target == nullptr) return CL_INVALID_MEM_OBJECT;
  // OpenCL wants offset and size to be multiples of the pattern's size. The range is tested by
  // subtraction, so that a huge size cannot wrap past the end.
  if (pattern == nullptr || pattern_size == 0 || offset % pattern_size != 0 || size % pattern_size != 0 ||
      offset > target->size || size > target->size - offset)
    return CL_INVALID_VALUE;
  if (target->size > fakecl::kStoredBufferLimit) return CL_SUCCESS;
  std::vector<unsigned char> bytes(size);
  // Repeats the pattern over the range: the pattern 01 02 over 6 bytes gives 01 02 01 02 01 02. As
  // the size is a multiple of the pattern, it is not cut off at the end.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<const unsigned char*>(pattern)[i % pattern_size];
  return MachineAccess::Transfer(queue, buffer, offset, size, bytes.data(), true);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking_read,
                                                    size_t offset, size_t size, void* ptr, cl_uint, const cl_event*,
                                                    cl_event*) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::EnqueueReadBuffer, 0);
  // Logged before the fault check, so failed reads are in the log as well. Whether a read blocks
  // matters only to this log, as the data is copied at once in both cases.
  MachineAccess::RecordRead({blocking_read == CL_TRUE, offset, size});
  if (const auto* fault = MachineAccess::Hit(Api::EnqueueReadBuffer, 0, std::nullopt, Phase::Any))
    return fault->code;
  return MachineAccess::Transfer(queue, buffer, offset, size, ptr, false);
}

CL_API_ENTRY cl_int CL_API_CALL clGetMemObjectInfo(cl_mem memobj, cl_mem_info param_name, size_t param_value_size,
                                                   void* param_value, size_t* param_value_size_ret) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::GetMemObjectInfo, param_name);
  if (const auto* fault = MachineAccess::Hit(Api::GetMemObjectInfo, param_name, std::nullopt, Phase::Any))
    return MachineAccess::Apply(*fault, param_value_size_ret);
  auto* object = MachineAccess::Find(memobj, ObjectKind::Buffer);
  if (object == nullptr) return CL_INVALID_MEM_OBJECT;
  if (param_name != CL_MEM_SIZE) return CL_INVALID_VALUE;
  return MachineAccess::AnswerValue<size_t>(object->size, param_value_size, param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseMemObject(cl_mem memobj) {
  std::lock_guard lock(gMutex);
  return MachineAccess::Release(memobj, ObjectKind::Buffer, Api::ReleaseMemObject, CL_INVALID_MEM_OBJECT);
}

CL_API_ENTRY cl_int CL_API_CALL clSetKernelArg(cl_kernel kernel, cl_uint arg_index, size_t arg_size,
                                               const void* arg_value) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::SetKernelArg, arg_index);
  auto* object = MachineAccess::Find(kernel, ObjectKind::Kernel);
  const std::string* name = object != nullptr ? &object->label : nullptr;
  if (const auto* fault = MachineAccess::Hit(Api::SetKernelArg, arg_index, std::nullopt, Phase::Any, name))
    return fault->code;
  if (object == nullptr) return CL_INVALID_KERNEL;
  if (arg_value == nullptr || arg_size == 0) return CL_INVALID_ARG_VALUE;
  // Arguments may be set in any order: setting index 3 first makes a list of 4 with the others
  // still empty. Setting one again replaces it, and arguments stay in place from launch to launch.
  if (object->args.size() <= arg_index) object->args.resize(arg_index + 1);
  const auto* bytes = static_cast<const unsigned char*>(arg_value);
  // The size is tested first, so a smaller value is not read as a handle. An 8-byte value that
  // names no live buffer is kept as plain bytes, and KernelArg::Buffer then gives null for it.
  bool buffer = arg_size == sizeof(cl_mem) &&
                MachineAccess::Find(*static_cast<const cl_mem*>(arg_value), ObjectKind::Buffer) != nullptr;
  // The bytes are copied, as OpenCL lets the caller reuse its variable once the call returns.
  object->args[arg_index] = {true, buffer, std::vector<unsigned char>(bytes, bytes + arg_size)};
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel, cl_uint work_dim,
                                                       const size_t* global_work_offset,
                                                       const size_t* global_work_size, const size_t* local_work_size,
                                                       cl_uint, const cl_event*, cl_event*) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::EnqueueNDRangeKernel, 0);
  auto* object = MachineAccess::Find(kernel, ObjectKind::Kernel);
  const std::string* name = object != nullptr ? &object->label : nullptr;
  if (const auto* fault = MachineAccess::Hit(Api::EnqueueNDRangeKernel, 0, std::nullopt, Phase::Any, name))
    return fault->code;
  if (MachineAccess::Find(queue, ObjectKind::Queue) == nullptr) return CL_INVALID_COMMAND_QUEUE;
  if (object == nullptr) return CL_INVALID_KERNEL;
  if (work_dim != 1 || global_work_offset != nullptr || global_work_size == nullptr) return CL_INVALID_VALUE;
  // From here on, 0 stands for a local size left to the driver.
  size_t local = local_work_size != nullptr ? *local_work_size : 0;
  // The global size must be a multiple of the local one: 1024 with 64 is accepted, 1000 with 64
  // leaves 40 and is refused.
  if (*global_work_size == 0 || (local != 0 && *global_work_size % local != 0)) return CL_INVALID_WORK_GROUP_SIZE;
  MachineAccess::Launched(*object, *global_work_size, local);
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clFinish(cl_command_queue queue) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::Finish, 0);
  if (const auto* fault = MachineAccess::Hit(Api::Finish, 0, std::nullopt, Phase::Any)) return fault->code;
  // There is nothing to wait for, as launches and transfers were done when they were enqueued.
  // What remains is the recorded call, whose count Launched copies into the launches that follow.
  return MachineAccess::Find(queue, ObjectKind::Queue) != nullptr ? CL_SUCCESS : CL_INVALID_COMMAND_QUEUE;
}

CL_API_ENTRY cl_int CL_API_CALL clFlush(cl_command_queue queue) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::Flush, 0);
  if (const auto* fault = MachineAccess::Hit(Api::Flush, 0, std::nullopt, Phase::Any)) return fault->code;
  return MachineAccess::Find(queue, ObjectKind::Queue) != nullptr ? CL_SUCCESS : CL_INVALID_COMMAND_QUEUE;
}

// The nth marker's event is labelled n, for its scripted status.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueMarkerWithWaitList(cl_command_queue queue, cl_uint, const cl_event*,
                                                             cl_event* event) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::EnqueueMarkerWithWaitList, 0);
  if (const auto* fault = MachineAccess::Hit(Api::EnqueueMarkerWithWaitList, 0, std::nullopt, Phase::Any))
    return fault->code;
  if (MachineAccess::Find(queue, ObjectKind::Queue) == nullptr) return CL_INVALID_COMMAND_QUEUE;
  // The present call is already recorded, so numbers start at 1. A marker call that failed uses up
  // a number as well: if the first one fails, the next event is labelled 2, and its status must be
  // scripted under 2.
  const int nth = fakecl::machine().CallCount(Api::EnqueueMarkerWithWaitList);
  if (event != nullptr) *event = static_cast<cl_event>(MachineAccess::NewObject(ObjectKind::Event, std::to_string(nth)));
  return CL_SUCCESS;
}

// The fake machine offers no pinned host memory: without the queue's
// context, the transfer test stages its slices in plain host memory.
CL_API_ENTRY cl_int CL_API_CALL clGetCommandQueueInfo(cl_command_queue, cl_command_queue_info, size_t, void*,
                                                      size_t*) {
  // Neither this nor the two mapping calls below are recorded or open to faults, and they need no
  // lock, as they do not touch the machine.
  return CL_INVALID_OPERATION;
}

CL_API_ENTRY void* CL_API_CALL clEnqueueMapBuffer(cl_command_queue, cl_mem, cl_bool, cl_map_flags, size_t, size_t,
                                                  cl_uint, const cl_event*, cl_event*, cl_int* errcode_ret) {
  return Created<void*>(nullptr, CL_INVALID_OPERATION, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueUnmapMemObject(cl_command_queue, cl_mem, void*, cl_uint, const cl_event*,
                                                        cl_event*) {
  return CL_INVALID_OPERATION;
}

CL_API_ENTRY cl_int CL_API_CALL clGetEventInfo(cl_event event, cl_event_info param_name, size_t param_value_size,
                                               void* param_value, size_t* param_value_size_ret) {
  std::lock_guard lock(gMutex);
  MachineAccess::Record(Api::GetEventInfo, param_name);
  if (const auto* fault = MachineAccess::Hit(Api::GetEventInfo, param_name, std::nullopt, Phase::Any))
    return fault->code;
  const auto* object = MachineAccess::Find(event, ObjectKind::Event);
  if (object == nullptr) return CL_INVALID_EVENT;
  if (param_name != CL_EVENT_COMMAND_EXECUTION_STATUS) return CL_INVALID_VALUE;
  const int nth = std::stoi(object->label);
  const auto& statuses = fakecl::machine().markerStatuses;
  const auto scripted = statuses.find(nth);
  cl_int status = scripted != statuses.end() ? scripted->second : CL_COMPLETE;
  // Each look at a busy marker uses up one of its scripted busy looks, even a look that asks for
  // the size alone. With 2 scripted, the first two calls report CL_RUNNING and the third the
  // marker's own status. A marker without an entry gets one of 0 here.
  if (int& busy = fakecl::machine().markerBusyLooks[nth]; busy > 0) {
    --busy;
    status = CL_RUNNING;
  }
  if (param_value_size_ret != nullptr) *param_value_size_ret = sizeof status;
  if (param_value == nullptr) return CL_SUCCESS;
  if (param_value_size < sizeof status) return CL_INVALID_VALUE;
  std::memcpy(param_value, &status, sizeof status);
  return CL_SUCCESS;
}

// A marker that has ended by the time its callback is asked for calls back
// at once; one still running or busy calls back when its event is released,
// as this driver has no device that would end it later.
struct PendingCallback {
  cl_event event;
  void(CL_CALLBACK* notify)(cl_event, cl_int, void*);
  void* data;
};
// Belongs to gMutex like the machine, but lies outside it. Entries leave when clReleaseEvent is
// called for their event.
std::vector<PendingCallback> gPendingCallbacks;

CL_API_ENTRY cl_int CL_API_CALL clSetEventCallback(cl_event event, cl_int type,
                                                   void(CL_CALLBACK* notify)(cl_event, cl_int, void*), void* data) {
  // A unique_lock, because it has to be given up before the callback runs.
  std::unique_lock lock(gMutex);
  MachineAccess::Record(Api::SetEventCallback, 0);
  if (const auto* fault = MachineAccess::Hit(Api::SetEventCallback, 0, std::nullopt, Phase::Any)) return fault->code;
  const auto* object = MachineAccess::Find(event, ObjectKind::Event);
  if (object == nullptr) return CL_INVALID_EVENT;
  if (type != CL_COMPLETE || notify == nullptr) return CL_INVALID_VALUE;
  const int nth = std::stoi(object->label);
  const auto& statuses = fakecl::machine().markerStatuses;
  const auto scripted = statuses.find(nth);
  const cl_int status = scripted != statuses.end() ? scripted->second : CL_COMPLETE;
  const auto& busyLooks = fakecl::machine().markerBusyLooks;
  // Searched without changing it: asking for a callback does not use up a busy look, unlike
  // clGetEventInfo.
  const auto busy = busyLooks.find(nth);
  // CL_COMPLETE is 0, states still under way are above it and errors below. A marker scripted with
  // a negative status has therefore ended, and its callback gets that error at once.
  if (status > CL_COMPLETE || (busy != busyLooks.end() && busy->second > 0)) {
    gPendingCallbacks.push_back({event, notify, data});
    return CL_SUCCESS;
  }
  // The callback may call entry points itself, and those lock gMutex; calling it under the lock
  // would block this thread forever.
  lock.unlock();
  notify(event, status, data);
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseEvent(cl_event event) {
  // Callbacks are gathered under the lock and called after it is given up, for the same reason as
  // in clSetEventCallback.
  std::vector<PendingCallback> due;
  cl_int result = CL_SUCCESS;
  {
    std::lock_guard lock(gMutex);
    // The event is dead by the time its callbacks run, unless the release failed. They are called
    // in either case.
    result = MachineAccess::Release(event, ObjectKind::Event, Api::ReleaseEvent, CL_INVALID_EVENT);
    for (auto pending = gPendingCallbacks.begin(); pending != gPendingCallbacks.end();) {
      if (pending->event != event) {
        ++pending;
        continue;
      }
      due.push_back(*pending);
      pending = gPendingCallbacks.erase(pending);
    }
  }
  // The status passed on is CL_COMPLETE, whatever status was scripted for the marker.
  for (const PendingCallback& callback : due) callback.notify(callback.event, CL_COMPLETE, callback.data);
  return result;
}

// The host's memory as Machine::meminfo tells it; every other file is the
// real one.
FILE* fopen(const char* path, const char* mode) {
  // This definition takes the place of the C library's in the test program; RTLD_NEXT finds the
  // one behind it. The pointer is looked up once, at the first call, and calling fopen by name
  // here would only lead back to this function.
  static const auto real = reinterpret_cast<FILE* (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "fopen"));
  const std::string& meminfo = fakecl::machine().meminfo;
  // With an empty script the machine's real figures are read. Otherwise the stream reads straight
  // from the scripted string, so the string must neither change nor go away until the caller has
  // closed it.
  if (path != nullptr && !meminfo.empty() && std::strcmp(path, "/proc/meminfo") == 0)
    return fmemopen(const_cast<char*>(meminfo.data()), meminfo.size(), "r");
  return real(path, mode);
}

}  // extern "C"
