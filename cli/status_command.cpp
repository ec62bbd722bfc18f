#include "cli/status_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cli/status_message.h"
#include "device/card_health_reader.h"
#include "process/whole_write.h"
#include "report/report_reading.h"

namespace quillotron {

namespace {

namespace fs = std::filesystem;

// Folding events takes about 35 ms a MiB on a core of a shared build
// machine: 16 MiB stays well within a second. That is about 40,000 passes
// with the card's readings, days of a burn-in; a longer one is `report`'s.
constexpr std::uint64_t kMostResultBytes = std::uint64_t{16} << 20;
// Years of one result a day: a folder with more entries is no results
// folder, and listing it must not outlast the timeout.
constexpr std::size_t kMostFolderEntries = 65536;

struct Result {
  std::string path;
  struct stat status {};
  std::string problem;  // why there is no result to read
};

Result NewestInFolder(const fs::path& folder) {
  Result newest;
  std::error_code error;
  std::size_t entries = 0;
  for (fs::directory_iterator entry(folder, error); !error && entry != fs::directory_iterator();
       entry.increment(error)) {
    if (++entries > kMostFolderEntries) return {{}, {}, "no result: the folder holds more than 65536 files"};
    if (entry->path().extension() != ".jsonl") continue;
    struct stat status {};
    if (::stat(entry->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    const auto newer = [&] {
      if (newest.path.empty()) return true;
      const timespec& a = status.st_mtim;
      const timespec& b = newest.status.st_mtim;
      if (a.tv_sec != b.tv_sec) return a.tv_sec > b.tv_sec;
      if (a.tv_nsec != b.tv_nsec) return a.tv_nsec > b.tv_nsec;
      return entry->path().string() > newest.path;
    };
    if (newer()) newest = {entry->path().string(), status, {}};
  }
  if (error) return {{}, {}, "no result: folder not read: " + error.message()};
  if (newest.path.empty()) newest.problem = "no result: no .jsonl file in the folder";
  return newest;
}

Result FindResult(const std::string& path) {
  Result result{path, {}, {}};
  if (::stat(path.c_str(), &result.status) != 0) {
    result.problem = errno == ENOENT ? "no result: no such file or folder" : "no result: " + std::string(std::strerror(errno));
    return result;
  }
  if (S_ISDIR(result.status.st_mode)) return NewestInFolder(path);
  return result;
}

std::chrono::seconds AgeOf(const struct stat& status) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(now) - std::chrono::seconds(status.st_mtim.tv_sec);
}

// Each card the result names by its PCI address, with what it says now; a
// source's note (NVML that does not start) goes to standard error, once.
std::vector<StatusCard> CardsOf(std::vector<DeviceSummary> devices, const HealthSources& sources) {
  std::vector<StatusCard> cards;
  std::string notesTold;
  for (DeviceSummary& device : devices) {
    StatusCard& card = cards.emplace_back();
    card.run = std::move(device);
    if (card.run.pciBusId.empty()) continue;
    std::string note;
    const std::unique_ptr<CardHealthReader> reader = OpenCardHealth(card.run.pciBusId, sources, note);
    if (!note.empty() && notesTold.find(note + "\n") == std::string::npos) {
      notesTold += note + "\n";
      (void)WriteWhole(stderr, "quillotron-cli: " + note + "\n");
    }
    if (reader) card.now = reader->Read(true);
  }
  return cards;
}

PluginStatus StatusOfResult(const CliRequest& request) {
  const Result result = FindResult(request.statusResult);
  if (!result.problem.empty()) return {kPluginUnknown, result.problem};
  // Told before a byte is read: a result past the limit takes no time.
  if (S_ISREG(result.status.st_mode) && static_cast<std::uint64_t>(result.status.st_size) > kMostResultBytes)
    return {kPluginUnknown, "result not read: larger than 16 MiB"};
  ReportRuns runs;
  bool cut = false;
  if (const std::string problem = ReadRunFile(result.path, kMostResultBytes, runs, cut); !problem.empty())
    return {kPluginUnknown, FittedMessage("result not read: " + problem)};
  if (cut) return {kPluginUnknown, "result not read: larger than 16 MiB"};
  HealthSources sources;
  if (request.sysfs) sources.sysfs = *request.sysfs;
  return StatusOf(CardsOf(std::move(runs.devices), sources), AgeOf(result.status), request.statusMaxAge);
}

}  // namespace

int StatusCommand(const CliRequest& request) {
  const PluginStatus status = StatusOfResult(request);
  if (const int error = WriteWhole(stdout, status.message + "\n"); error != 0) {
    std::fprintf(stderr, "quillotron-cli: cannot write to standard output: %s\n", std::strerror(error));
    return kPluginUnknown;
  }
  return status.exit;
}

}  // namespace quillotron
