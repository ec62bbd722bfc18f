#include "cli/report_reading.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>

namespace quillotron {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr char kNodeList[] = "nodes.txt";

std::string NodeName(const fs::path& path) {
  const std::string name = path.filename().string();
  return name.ends_with(".jsonl") ? name.substr(0, name.size() - 6) : name;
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

DeviceReport& DeviceOfNode(ReportRuns& runs, std::size_t firstOfNode, const std::string& node,
                           const std::string& device) {
  for (std::size_t i = firstOfNode; i < runs.devices.size(); ++i) {
    if (runs.devices[i].device == device) return runs.devices[i];
  }
  DeviceReport& report = runs.devices.emplace_back();
  report.node = node;
  report.device = device;
  return report;
}

void AddWholeNode(ReportRuns& runs, const std::string& node, DeviceReport::Presence presence) {
  DeviceReport& report = runs.devices.emplace_back();
  report.node = node;
  report.presence = presence;
}

std::set<std::string> ListedNodes(const fs::path& folder) {
  std::set<std::string> nodes;
  std::ifstream list(folder / kNodeList);
  for (std::string line; std::getline(list, line);) {
    line.erase(0, line.find_first_not_of(" \t\r"));
    line.erase(line.find_last_not_of(" \t\r") + 1);
    if (!line.empty()) nodes.insert(line);
  }
  return nodes;
}

// The events of one node's file, read line by line into `runs`; false, with
// errno set, when it cannot be read.
bool ReadNodeFile(const std::string& path, const std::string& node, ReportRuns& runs) {
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const std::size_t firstOfNode = runs.devices.size();
  std::uint64_t skipped = 0, firstSkipped = 0, number = 0;
  for (std::string line; std::getline(file, line);) {
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const Json event = Json::parse(line, nullptr, false);
    if (!event.is_object() || !event.contains("event") || !event["event"].is_string()) {
      if (skipped++ == 0) firstSkipped = number;
      continue;
    }
    AbsorbEvent(DeviceOfNode(runs, firstOfNode, node, DeviceOf(event)), event);
  }
  if (file.bad()) return false;
  if (runs.devices.size() == firstOfNode) AddWholeNode(runs, node, DeviceReport::Presence::Empty);
  if (skipped > 0) {
    runs.notes.push_back(fs::path(path).filename().string() + ": " + std::to_string(skipped) + " unreadable line" +
                         (skipped == 1 ? "" : "s") + " skipped, the first at line " + std::to_string(firstSkipped));
  }
  return true;
}

bool ReadFolder(const fs::path& folder, ReportRuns& runs, ReportReadError& error) {
  std::set<std::string> nodes = ListedNodes(folder);
  std::error_code status;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, status)) {
    if (entry.path().extension() == ".jsonl") nodes.insert(NodeName(entry.path()));
  }
  if (status) {
    error = {folder.string(), status.value()};
    return false;
  }
  for (const std::string& node : nodes) {
    const fs::path path = folder / (node + ".jsonl");
    if (!fs::exists(path)) {
      AddWholeNode(runs, node, DeviceReport::Presence::Missing);
    } else if (!ReadNodeFile(path.string(), node, runs)) {
      error = {path.string(), errno};
      return false;
    }
  }
  return true;
}

}  // namespace

ReportRuns ReadReportRuns(const std::vector<std::string>& inputs, ReportReadError& error) {
  ReportRuns runs;
  runs.fleet = inputs.size() > 1;
  for (const std::string& input : inputs) {
    std::error_code status;
    if (fs::is_directory(input, status)) {
      runs.fleet = true;
      if (!ReadFolder(input, runs, error)) return runs;
    } else if (!ReadNodeFile(input, NodeName(input), runs)) {
      error = {input, errno != 0 ? errno : EIO};
      return runs;
    }
  }
  return runs;
}

}  // namespace quillotron
