#pragma once

// What the stand-in NVML answers, as a test scripts it in the text file
// that QUILLOTRON_NVML_SCRIPT names. One key a line, then its answers, one
// for each call in turn, the last one again for every call after:
//
//   init !9                      nvmlInit_v2 fails with error 9 (default: 0)
//   device 0000:65:00.0          a card NVML knows (several lines for several)
//   calls /tmp/t/nvml-calls      each call's function name, a line each
//   eccMode 1,1                  current,pending (1 on, 0 off)
//   corrected 0 0 5              volatile corrected errors, call by call
//   uncorrected 0 !3 2           ... error 3 (NOT_SUPPORTED) at the 2nd call
//   remappedRows 0,1,1,0         corrected,uncorrected,pending,failed
//   retiredPagesPending 0 1
//   temperature 45               the GPU sensor, degrees Celsius
//   memoryClock 1215             megahertz
//
// An answer `!N` is the error N instead of a value. A reading without a
// line answers NOT_SUPPORTED; the cards share one set of answers. Lines
// starting with # are comments.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillotron::standin {

// One call's answer: an error, or the values it gives.
struct Answer {
  int error = 0;
  std::vector<std::uint64_t> values;
};

struct Script {
  int init = 0;
  std::vector<std::string> devices;
  std::string callsFile;
  // By key (eccMode, corrected, ...), in the order of the calls.
  std::map<std::string, std::vector<Answer>> answers;
};

// The script, or none and `problem` naming the line that is wrong.
std::optional<Script> ParseScript(const std::string& text, std::string& problem);

}  // namespace quillotron::standin
