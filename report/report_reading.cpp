#include "report/report_reading.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "events/event_line.h"
#include "events/file_lines.h"

namespace quillotron {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr char kNodeList[] = "nodes.txt";
// A day of passes on the largest cards writes a few hundred MB; a list of
// nodes is tens of bytes a node.
constexpr std::uint64_t kMostNodeFileBytes = std::uint64_t{1} << 30;
constexpr std::uint64_t kMostNodeListBytes = std::uint64_t{16} << 20;
// More devices than a machine holds; ids such as "1:2" are short.
constexpr std::size_t kMostDevicesPerFile = 64;
constexpr std::size_t kMostDeviceIdBytes = 64;

std::string NodeName(const fs::path& path) {
  const std::string name = path.filename().string();
  return name.ends_with(".jsonl") ? name.substr(0, name.size() - 6) : name;
}

// A host name by RFC 1123: labels of 1 to 63 letters, digits and hyphens,
// none starting or ending with a hyphen, at most 253 bytes; and never
// Slurm's `ALL` or `DEFAULT`, which it takes for many nodes. Such a name
// joined to a folder stays in it.
bool IsHostName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  std::string upper;
  for (const char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (upper == "ALL" || upper == "DEFAULT") return false;
  std::size_t label = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '.') {
      if (label == 0 || label > 63 || name[i - 1] == '-') return false;
      label = 0;
      continue;
    }
    const char c = name[i];
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed || (label == 0 && c == '-')) return false;
    ++label;
  }
  return true;
}

// "3 unreadable lines skipped, the first at line 7".
std::string Skipped(std::uint64_t count, std::uint64_t first, const char* kind) {
  return std::to_string(count) + " " + kind + " line" + (count == 1 ? "" : "s") + " skipped, the first at line " +
         std::to_string(first);
}

// The device an event belongs to: "device" of every line of a --devices
// run, "device.id" of its start; empty for a run on one device.
std::string DeviceOf(const Json& event) {
  auto device = event.find("device");
  if (device == event.end()) return {};
  if (device->is_string()) return device->get<std::string>();
  if (device->is_object()) {
    auto id = device->find("id");
    if (id != device->end() && id->is_string()) return id->get<std::string>();
  }
  return {};
}

void AddWholeNode(ReportRuns& runs, const std::string& node, DeviceSummary::Presence presence,
                  const std::string& problem = {}) {
  DeviceSummary& report = runs.devices.emplace_back();
  report.node = node;
  report.presence = presence;
  report.problem = problem;
}

std::set<std::string> ListedNodes(const fs::path& folder, ReportRuns& runs) {
  std::set<std::string> nodes;
  std::uint64_t skipped = 0, firstSkipped = 0;
  auto take = [&](std::string_view line, bool whole, std::uint64_t number) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (whole && first == std::string_view::npos) return;
    const std::string_view name = whole ? line.substr(first, line.find_last_not_of(" \t\r") + 1 - first) : "";
    if (IsHostName(name)) {
      nodes.emplace(name);
    } else if (skipped++ == 0) {
      firstSkipped = number;
    }
  };
  const FileLines read = ReadFileLines((folder / kNodeList).string(), kMostNodeListBytes, take);
  const std::string list = kNodeList;
  if (!read.problem.empty() && !read.missing) runs.notes.push_back(list + ": not read: " + read.problem);
  if (read.cut) runs.notes.push_back(list + ": only its first 16 MiB read");
  if (skipped > 0) runs.notes.push_back(list + ": " + Skipped(skipped, firstSkipped, "non-host-name"));
  return nodes;
}

// "1 GiB", "64 MiB": a limit on what is read, in the notes.
std::string LimitText(std::uint64_t bytes) {
  const bool gibibytes = bytes % (std::uint64_t{1} << 30) == 0;
  return std::to_string(bytes >> (gibibytes ? 30 : 20)) + (gibibytes ? " GiB" : " MiB");
}

// The events of one node's file, read line by line into `runs` from at most
// `mostBytes` of it; the reason when it cannot be read, and then nothing of
// it is kept.
std::string ReadNodeFile(const std::string& path, const std::string& node, ReportRuns& runs,
                         std::uint64_t mostBytes = kMostNodeFileBytes, bool* cut = nullptr) {
  const std::size_t firstOfNode = runs.devices.size();
  std::map<std::string, std::size_t> devices;  // by id, its place in runs.devices
  std::uint64_t skipped = 0, firstSkipped = 0;
  const FileLines read = ReadFileLines(path, mostBytes, [&](std::string_view line, bool whole, auto number) {
    if (whole && line.find_first_not_of(" \t\r") == std::string_view::npos) return;
    const auto event = whole ? ParseEventLine(line) : std::nullopt;
    bool taken = false;
    if (event && event->contains("event") && (*event)["event"].is_string()) {
      const std::string id = DeviceOf(*event);
      auto device = devices.find(id);
      const bool named = device == devices.end();
      if (named && id.size() <= kMostDeviceIdBytes && devices.size() < kMostDevicesPerFile) {
        device = devices.emplace(id, runs.devices.size()).first;
        DeviceSummary& report = runs.devices.emplace_back();
        report.node = node;
        report.device = id;
      }
      taken = device != devices.end() && AbsorbEvent(runs.devices[device->second], *event);
      // A device that only an unreadable line names is none.
      if (!taken && named && device != devices.end()) {
        devices.erase(device);
        runs.devices.pop_back();
      }
    }
    if (!taken && skipped++ == 0) firstSkipped = number;
  });
  if (!read.problem.empty()) {
    runs.devices.resize(firstOfNode);
    return read.problem;
  }
  if (runs.devices.size() == firstOfNode) AddWholeNode(runs, node, DeviceSummary::Presence::Empty);
  const std::string name = fs::path(path).filename().string();
  if (cut) *cut = read.cut;
  if (read.cut) runs.notes.push_back(name + ": only its first " + LimitText(mostBytes) + " read");
  if (skipped > 0) runs.notes.push_back(name + ": " + Skipped(skipped, firstSkipped, "unreadable"));
  return {};
}

bool ReadFolder(const fs::path& folder, ReportRuns& runs, ReportReadError& error) {
  std::map<std::string, bool> nodes;  // whether the folder holds its file
  for (const std::string& node : ListedNodes(folder, runs)) nodes[node] = false;
  std::error_code status;
  for (fs::directory_iterator entry(folder, status); !status && entry != fs::directory_iterator();
       entry.increment(status)) {
    if (entry->path().extension() == ".jsonl") nodes[NodeName(entry->path())] = true;
  }
  if (status) {
    error = {folder.string(), status.message(), {}};
    return false;
  }
  for (const auto& [node, hasFile] : nodes) {
    const fs::path path = folder / (node + ".jsonl");
    if (!hasFile) {
      AddWholeNode(runs, node, DeviceSummary::Presence::Missing);
    } else if (const std::string problem = ReadNodeFile(path.string(), node, runs); !problem.empty()) {
      AddWholeNode(runs, node, DeviceSummary::Presence::Unreadable, problem);
      runs.notes.push_back(path.filename().string() + ": not read: " + problem);
    }
  }
  return true;
}

}  // namespace

std::string ReadRunFile(const std::string& path, std::uint64_t mostBytes, ReportRuns& runs, bool& cut) {
  cut = false;
  return ReadNodeFile(path, NodeName(path), runs, mostBytes, &cut);
}

ReportRuns ReadReportRuns(const std::vector<std::string>& inputs, ReportReadError& error) {
  ReportRuns runs;
  runs.fleet = inputs.size() > 1;
  bool folder = false;
  for (const std::string& input : inputs) {
    std::error_code status;
    if (fs::is_directory(input, status)) {
      runs.fleet = folder = true;
      if (!ReadFolder(input, runs, error)) return runs;
    } else if (const std::string problem = ReadNodeFile(input, NodeName(input), runs); !problem.empty()) {
      error = {input, problem, {}};
      return runs;
    }
  }
  const bool noEvent = std::all_of(runs.devices.begin(), runs.devices.end(), [](const DeviceSummary& device) {
    return device.presence == DeviceSummary::Presence::Empty;
  });
  if (!folder && noEvent) error.eventless = inputs;
  return runs;
}

}  // namespace quillotron
