#include "cli/terminal_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace quillotron {

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

TerminalLine::TerminalLine(std::FILE* terminal) : terminal_(terminal) {}

std::size_t TerminalLine::Width() const {
  // One column less than the terminal has: a line that fills the last column
  // leaves some terminals' cursor on the next line.
  winsize size{};
  if (ioctl(fileno(terminal_), TIOCGWINSZ, &size) != 0 || size.ws_col < 2) return 79;
  return size.ws_col - 1u;
}

void TerminalLine::Clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", terminal_);
  shown_ = false;
}

void TerminalLine::Draw() {
  if (finished_ || line_.empty()) return;
  std::fprintf(terminal_, "\r%s\033[K", line_.c_str());
  shown_ = true;
}

void TerminalLine::WriteLog(const std::string& text) {
  std::lock_guard lock(mutex_);
  Clear();
  std::fwrite(text.data(), 1, text.size(), terminal_);
  Draw();
  std::fflush(terminal_);
}

void TerminalLine::Show(const std::string& line) {
  std::lock_guard lock(mutex_);
  line_ = line;
  if (line_.empty()) Clear();
  Draw();
  std::fflush(terminal_);
}

void TerminalLine::Finish() {
  std::lock_guard lock(mutex_);
  Clear();
  finished_ = true;
  std::fflush(terminal_);
}

}  // namespace quillotron
