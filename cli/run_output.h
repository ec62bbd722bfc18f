#pragma once

// Where a run's text goes: the execution log, the JSON Lines, and the
// terminal's progress line when there is one.

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/terminal_line.h"
#include "process/whole_write.h"

namespace quillotron {

class JsonLinesWriter;

struct RunOutput {
  std::FILE* log;                    // standard output, or standard error when the JSON goes there
  JsonLinesWriter* json = nullptr;   // none without --json
  TerminalLine* terminal = nullptr;  // none unless the log goes to a terminal

  // Log text, whole lines, flushed at once. A log whose reader went away
  // (a pipe into a program that ended, a dropped ssh session) or that cannot
  // be written for any other reason stops being written, with one line on
  // standard error while that can be written: the run goes on to its end,
  // its JSON Lines and its exit status.
  void Log(const std::string& text) const {
    if (terminal != nullptr) {
      terminal->WriteLog(text);
      return;
    }
    if (logLost) return;
    if (const int error = WriteWhole(log, text); error != 0) {
      logLost = true;
      const std::string note =
          std::string("quillotron-cli: the log can no longer be written (") + std::strerror(error) +
          "); the run goes on without it\n";
      if (log != stderr) (void)WriteWhole(stderr, note);
    }
  }

  // Set once the log could not be written; its state is the output's own.
  mutable bool logLost = false;
};

}  // namespace quillotron
