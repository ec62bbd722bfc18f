/*
 * Turns the events of a run into one-line JSON objects, writes them to a stream and folds the same
 * lines into a running summary. Calls that bring context (device, plan, kernel file, pass start)
 * store it under the mutex without writing; calls that tell of something that happened hand a
 * building lambda to Emit, which locks, serializes, folds and writes. Context must therefore
 * arrive before the event that quotes it: device and plan before RunStarted, PassStarted before
 * the pass's end, idle spell or fault. The end event raises a flag under the same lock, and Emit
 * drops whatever comes later.
 */
#include "cli/json_lines_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <nlohmann/json.hpp>
#include <numeric>

#include "cli/devices_json.h"
#include "cli/end_figures.h"
#include "cli/health_json.h"
#include "common/opencl_status_name.h"
#include "common/program_title.h"
#include "events/outcomes.h"
#include "events/tested_share.h"
#include "process/whole_write.h"
#include "run/bounded_wait.h"
#include "run/progress_message.h"

namespace quillotron {

namespace {

// Keeps the fields in the order the document lists them, for people reading
// the file.
using Json = nlohmann::ordered_json;

// Text that is not UTF-8 (a driver's device name, say) is replaced rather
// than thrown over.
constexpr Json::error_handler_t kInvalidUtf8 = Json::error_handler_t::replace;

// gmtime_r fills the caller's own struct, where gmtime would share a static one between threads.
// 1797415200 comes out as 2026-12-16T10:00:00Z.
std::string UtcTime(std::time_t time) {
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The machine's name, which a page of the run's report is placed by; empty
// when it cannot be had.
std::string HostName() {
  // A name that is cut to fit may come back without its terminator, so the last byte is kept out
  // of the call and stays zero.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// One object per chunk with differing words.
Json MapOfFaults(const std::vector<ChunkFaultMap>& map) {
  Json chunks = Json::array();
  for (const ChunkFaultMap& chunk : map) {
    chunks.push_back(Json{{"chunk", chunk.chunk}, {"regionBytes", chunk.regionBytes}, {"badWords", chunk.badWords}});
  }
  return chunks;
}

// The fault event lists the lowest of the pass's distinct failing bytes
// only, so that a dead region's event stays some kilobytes long; its
// addressCount counts them all.
constexpr std::size_t kListedFailingBytes = 256;

Json FailingBytesOf(const std::vector<FailingByte>& bytes) {
  Json listed = Json::array();
  // Takes the front of the list as it stands, so these are the lowest bytes only if the caller
  // hands them over in ascending order. With 257 entries, 256 are listed.
  for (std::size_t i = 0; i < std::min(bytes.size(), kListedFailingBytes); ++i) {
    const FailingByte& byte = bytes[i];
    listed.push_back(Json{{"chunk", byte.chunk},
                          {"chunkOffset", byte.chunkOffset},
                          {"testedOffset", byte.testedOffset},
                          {"expected", byte.expected},
                          {"found", byte.found}});
  }
  return listed;
}

// The rates' three decimals, as the events give them.
double ThreeDecimals(double rate) { return std::round(rate * 1000) / 1000; }

}  // namespace

// A pass always takes its pauses, but a pass timed at 0 ms would divide by
// zero: it counts as 1 ms.
double GigabytesPerSecond(std::uint64_t bytes, std::uint32_t milliseconds) {
  // Bytes per millisecond divided by 10^6 is 10^9 bytes per second: 6,000,000,000 bytes in 1500 ms
  // are 4,000,000 per ms, hence 4.0.
  return ThreeDecimals(static_cast<double>(bytes) / std::max<std::uint32_t>(milliseconds, 1) / 1e6);
}

std::string ValidUtf8(const std::string& text) {
  // The dump does the replacing, but it also adds quotes and escapes; parsing its output takes
  // these off again. With the default handler the dump would throw on the first bad byte.
  return Json::parse(Json(text).dump(-1, ' ', false, kInvalidUtf8)).get<std::string>();
}

JsonLinesWriter::JsonLinesWriter(std::FILE* out) : out_(out) {}

void JsonLinesWriter::SetDevice(const PlatformInfo& platform, const DeviceInfo& device, std::time_t start) {
  std::lock_guard lock(mutex_);
  platformName_ = platform.name;
  platformVersion_ = platform.version;
  deviceName_ = device.name;
  deviceVersion_ = device.version;
  driverVersion_ = device.driverVersion;
  globalMemory_ = device.globalMemSize;
  identity_ = device.identity;
  errorCorrection_ = device.eccSupport;
  start_ = start;
}

void JsonLinesWriter::SetPlan(PlanChoice plan) {
  std::lock_guard lock(mutex_);
  plan_ = plan;
}

// The builder runs with the lock held, so it may read and change members, but it must not call a
// public method of the writer: the mutex is not recursive.
template <typename Build>
void JsonLinesWriter::Emit(Build build) noexcept {
  std::lock_guard lock(mutex_);
  // Tested before the builder runs, so that a late event changes no counter either. The end event
  // itself gets through, because its own builder sets the flag.
  if (ended_) return;
  try {
    std::string line = build().dump(-1, ' ', false, kInvalidUtf8);
    // Folds the text parsed back, not the object built, so that the summary sees replaced bytes as
    // a reader of the line would. This happens without a stream and after a write error too.
    AbsorbEvent(fold_, nlohmann::json::parse(line));
    line += '\n';
    if (out_ != nullptr && writeError_ == 0) writeError_ = WriteWhole(out_, line);
  } catch (...) {
    // Building a line can fail only for want of memory.
    writeError_ = ENOMEM;
  }
}

void JsonLinesWriter::KernelFileRead(const KernelFileUsed& file) {
  std::lock_guard lock(mutex_);
  kernelFile_ = file;
}

void JsonLinesWriter::RunStarted(std::uint32_t seed, const std::vector<std::uint64_t>& chunkBytes) {
  Emit([&] {
    // The sum takes the type of its starting value; a plain 0 would add the chunks up in an int,
    // which two chunks of nearly 4 GiB overflow.
    testedBytes_ = std::accumulate(chunkBytes.begin(), chunkBytes.end(), std::uint64_t{0});
    Json start{{"event", "start"},
               {"schema", kJsonLinesSchema},
               {"version", ProgramVersion},
               {"time", UtcTime(start_)},
               {"host", HostName()},
               {"platform", {{"name", platformName_}, {"version", platformVersion_}}},
               {"device",
                {{"name", deviceName_},
                 {"version", deviceVersion_},
                 {"driver", driverVersion_},
                 {"globalMemory", globalMemory_},
                 {"errorCorrection", errorCorrection_}}},
               {"plan", PlanOf(plan_).name},
               {"kernelFile", {{"path", kernelFile_.path}, {"sha256", kernelFile_.sha256}, {"own", kernelFile_.own}}},
               {"seed", seed},
               {"chunks", chunkBytes},
               {"testedBytes", *testedBytes_}};
    AddIdentity(start["device"], identity_);
    return start;
  });
}

void JsonLinesWriter::ChunksClaimedAgain(const std::vector<std::uint64_t>& chunkBytes) {
  Emit([&] {
    // Replaces the earlier sum instead of adding to it: 16 + 8 GiB at the start, then 4 + 2 GiB
    // claimed again, leaves 6 GiB for the end event to tell.
    testedBytes_ = std::accumulate(chunkBytes.begin(), chunkBytes.end(), std::uint64_t{0});
    return Json{{"event", "chunks"}, {"chunks", chunkBytes}};
  });
}

void JsonLinesWriter::LoopStarted(std::uint32_t loop, std::uint32_t loops, std::uint32_t seed) {
  Emit([&] {
    loop_ = loop;
    return Json{{"event", "loop"}, {"loop", loop}, {"loops", loops}, {"seed", seed}};
  });
}

void JsonLinesWriter::PassStarted(const PassStart& pass) {
  std::lock_guard lock(mutex_);
  // Kept until the next pass start replaces it; pass, idle and fault lines take their test and
  // pass numbers from here.
  pass_ = pass;
}

void JsonLinesWriter::PassEnded(const PassEnd& pass) {
  Emit([&] {
    Json line{{"event", "pass"},
                {"loop", loop_},
                {"test", pass_.test},
                {"tests", pass_.tests},
                {"pass", pass_.pass},
                {"passes", pass_.passes},
                {"name", pass_.name},
                {"milliseconds", pass.milliseconds},
                {"bytes", pass.bytes},
                {"gigabytesPerSecond", GigabytesPerSecond(pass.bytes, pass.milliseconds)}};
    if (pass.bus) {
      line["toDeviceGigabytesPerSecond"] = ThreeDecimals(pass.bus->toDevice.GigabytesPerSecond());
      line["toHostGigabytesPerSecond"] = ThreeDecimals(pass.bus->toHost.GigabytesPerSecond());
    }
    return line;
  });
}

void JsonLinesWriter::IdleSpellEnded(const IdleSpell& spell) {
  Emit([&] {
    Json line{{"event", "idle"},
              {"loop", loop_},
              {"test", pass_.test},
              {"pass", pass_.pass},
              {"milliseconds", spell.milliseconds}};
    // A reading that is not known leaves its key out, so a reader can tell it from a clock of 0.
    if (spell.memoryClockBeforeMHz) line["memoryClockBeforeMHz"] = *spell.memoryClockBeforeMHz;
    if (spell.memoryClockAfterMHz) line["memoryClockAfterMHz"] = *spell.memoryClockAfterMHz;
    return line;
  });
}

void JsonLinesWriter::FaultFound(const FaultReport& fault) {
  Emit([&] {
    // Counts calls, so the end's failingPasses is right as long as a failing pass is reported
    // once.
    ++failingPasses_;
    Json line{{"event", "fault"},
              {"loop", loop_},
              {"test", pass_.test},
              {"pass", pass_.pass},
              {"chunk", fault.chunk},
              {"chunkOffset", fault.chunkOffset},
              {"testedOffset", fault.testedOffset},
              {"expected", fault.expected},
              {"found", fault.found},
              {"badWords", fault.badWords},
              {"bitCounts", fault.bitCounts},
              {"map", MapOfFaults(fault.map)},
              {"highestChunk", fault.highestChunk},
              {"highestOffset", fault.highestOffset},
              {"addresses", FailingBytesOf(fault.addresses)},
              {"addressCount", fault.addressCount}};
    // Comes from the report, not from the 256-entry limit above: 257 kept bytes give 256 listed
    // ones and no flag. A reader sees that case by comparing addressCount with the list's length.
    if (fault.addressesCut) line["addressesCut"] = true;
    line["expectedWord"] = fault.expectedWord;
    line["foundWord"] = fault.foundWord;
    if (fault.reread) {
      line["reread"] = fault.reread->stored ? "stored" : "readError";
      line["rereadByte"] = fault.reread->byte;
    }
    if (fault.direction) line["direction"] = *fault.direction == TransferDirection::ToDevice ? "toDevice" : "toHost";
    return line;
  });
}

void JsonLinesWriter::HealthRead(HealthWhen when, const CardHealth& health) {
  Emit([&] {
    Json line{{"event", "health"}, {"when", HealthWhenName(when)}};
    AddCardHealth(line, health);
    return line;
  });
}

void JsonLinesWriter::ErrorReported(int code, const std::string& message, const ErrorDetail& detail) {
  Emit([&] {
    Json line{{"event", "error"}, {"code", code}, {"message", message}};
    if (detail.openclStatus) line["openclStatus"] = OpenClStatusName(*detail.openclStatus);
    if (detail.buildLog) line["buildLog"] = *detail.buildLog;
    if (detail.kernel) line["kernel"] = *detail.kernel;
    if (code == kDeviceHung) line["hung"] = true;
    return line;
  });
}

void JsonLinesWriter::RunEnded(const RunEnd& end) {
  Emit([&] {
    Json line{{"event", "end"},
              {"outcome", RowOfOutcome(end.outcome).name},
              {"exitStatus", end.exitStatus},
              {"failingPasses", failingPasses_},
              {"milliseconds", end.milliseconds}};
    // Without a start event there is no sum, and the end says nothing of tested memory. The check
    // for 0 keeps an unknown memory size out of the share's division.
    if (testedBytes_) {
      line["testedBytes"] = *testedBytes_;
      if (globalMemory_ != 0) line["testedShare"] = TestedShare(*testedBytes_, globalMemory_);
    }
    if (!end.message.empty()) line["message"] = end.message;
    if (end.hung) line["hung"] = true;
    if (end.health) AddHealthOutcome(line, *end.health);
    // The fold holds the events before this one, since Emit absorbs a line after its builder has
    // returned.
    AddEndFigures(line, fold_, end.milliseconds);
    // Set under the lock that also covers the writing, so no other thread's line can follow the
    // end.
    ended_ = true;
    return line;
  });
}

void JsonLinesWriter::WriteEvent(const Json& event) {
  // Goes through the same lock, end flag and UTF-8 replacement as the writer's own events, but
  // leaves the counters alone: a fault passed on here does not raise failingPasses_.
  Emit([&] { return event; });
}

DeviceSummary JsonLinesWriter::Fold() const {
  // Returns a copy made under the lock, which the caller can read while the worker goes on adding
  // events.
  std::lock_guard lock(mutex_);
  return fold_;
}

int JsonLinesWriter::WriteError() const {
  std::lock_guard lock(mutex_);
  return writeError_;
}

}  // namespace quillotron
