#pragma once

// One line at the foot of a terminal, redrawn in place, with the execution
// log written above it: the line is cleared before each piece of log text
// and drawn again after it, so that the log on the screen reads as it does
// in a file. Safe to call from several threads.

#include <cstdio>
#include <mutex>
#include <string>

namespace quillotron {

class TerminalLine {
 public:
  // Writes to `terminal`, which stays open and the caller's.
  explicit TerminalLine(std::FILE* terminal);

  // Log text, whole lines.
  void WriteLog(const std::string& text);
  // Draws `line` in place of the one shown; an empty line shows nothing.
  void Show(const std::string& line);
  // Takes the line off the screen; nothing is drawn after it.
  void Finish();
  // The columns a line may fill without wrapping.
  std::size_t Width() const;

 private:
  // Append to `out` what clears or draws the line, so that the text
  // around it goes out in one write.
  void Clear(std::string& out);
  void Draw(std::string& out);
  void Write(const std::string& out);

  std::mutex mutex_;
  std::FILE* terminal_;
  std::string line_;
  bool shown_ = false;
  bool finished_ = false;
};

// Whether standard output is a terminal that a progress line may be drawn on.
bool StandardOutputIsTerminal();

}  // namespace quillotron
