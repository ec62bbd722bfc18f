#include "cli/terminal_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "process/whole_write.h"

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

void TerminalLine::Clear(std::string& out) {
  if (!shown_) return;
  out += "\r\033[K";
  shown_ = false;
}

void TerminalLine::Draw(std::string& out) {
  if (finished_ || line_.empty()) return;
  out += "\r" + line_ + "\033[K";
  shown_ = true;
}

void TerminalLine::WriteLog(const std::string& text) {
  std::lock_guard lock(mutex_);
  std::string out;
  Clear(out);
  out += text;
  Draw(out);
  Write(out);
}

void TerminalLine::Show(const std::string& line) {
  std::lock_guard lock(mutex_);
  line_ = line;
  std::string out;
  if (line_.empty()) Clear(out);
  Draw(out);
  Write(out);
}

void TerminalLine::Finish() {
  std::lock_guard lock(mutex_);
  std::string out;
  Clear(out);
  finished_ = true;
  Write(out);
}

void TerminalLine::Write(const std::string& out) {
  // A terminal that cannot be written to loses the text; the run goes on.
  if (!out.empty()) (void)WriteWhole(terminal_, out);
}

}  // namespace quillotron
