#include "process/program_folder.h"

#include <string>
#include <system_error>

namespace quillotron {

std::filesystem::path ProgramFolder() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  // The kernel marks an executable that was removed or replaced after the
  // start: the folder it names is no longer the program's.
  if (error || !executable.is_absolute() || executable.string().ends_with(" (deleted)")) return {};
  return executable.parent_path();
}

}  // namespace quillotron
