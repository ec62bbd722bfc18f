#pragma once

// Where a run's text goes: the execution log, the JSON Lines, and the
// terminal's progress line when there is one.

#include <cstdio>
#include <string>

#include "cli/terminal_line.h"
#include "cli/whole_write.h"

namespace quillotron {

class JsonLinesWriter;

struct RunOutput {
  std::FILE* log;                    // standard output, or standard error when the JSON goes there
  JsonLinesWriter* json = nullptr;   // none without --json
  TerminalLine* terminal = nullptr;  // none unless the log goes to a terminal

  // Log text, whole lines, flushed at once.
  void Log(const std::string& text) const {
    if (terminal != nullptr) {
      terminal->WriteLog(text);
      return;
    }
    // A log that cannot be written to loses its lines; the run goes on.
    (void)WriteWhole(log, text);
  }
};

}  // namespace quillotron
