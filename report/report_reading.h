#pragma once

// Reads the JSON Lines of runs for the report: a run's file, a --devices
// run's file (many devices), or a fleet's folder of them, one per node.

#include <cstdint>
#include <string>
#include <vector>

#include "events/device_summary.h"

namespace quillotron {

struct ReportRuns {
  // By node, then by device as the file first names it.
  std::vector<DeviceSummary> devices;
  // A line about each file with lines that could not be read.
  std::vector<std::string> notes;
  // A folder or several files: the page opens with the grid of nodes.
  bool fleet = false;
};

struct ReportReadError {
  std::string path;
  std::string problem;  // empty when every input was read
  // When every input is a file and none of their lines is an event (a run's
  // execution log, say): the files, for the report to refuse. A folder's
  // page shows its empty and missing nodes instead.
  std::vector<std::string> eventless;
};

// Reads every input: a file, or a folder's *.jsonl files, by name, with a
// node that the folder's nodes.txt lists but that has no file as missing,
// and one whose file cannot be read (a FIFO, a folder, a symlink loop) as
// unreadable, with a note. Sets `error` and returns what was read so far
// when an input named itself cannot be read, or when no input holds an
// event.
ReportRuns ReadReportRuns(const std::vector<std::string>& inputs, ReportReadError& error);

// One run's file read into `runs` as a folder's node file is, from at most
// `mostBytes` of it, `cut` set when it holds more; the reason when it
// cannot be read (empty when it was), and then nothing of it is kept.
std::string ReadRunFile(const std::string& path, std::uint64_t mostBytes, ReportRuns& runs, bool& cut);

}  // namespace quillotron
