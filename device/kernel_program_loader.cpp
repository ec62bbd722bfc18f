/*
 * Finds the kernel program file in the current or the installed folder and hands its body to the
 * build for the selected device. Failures to open or decode the file end the run's first step with
 * an error report that names the folders concerned.
 */
#include "device/kernel_program_loader.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "device/kernel_program_format.h"
#include "device/kernel_program_reader.h"
#include "device/program_build.h"
#include "run/progress_reporting.h"
#include "run/run_status.h"

namespace quillotron {

namespace {

// A user may start the program in the data folder itself: it is then looked
// in, and named, once.
std::vector<std::filesystem::path> KernelProgramFolders() {
  // With an error code, current_path reports a failure here instead of throwing.
  std::error_code error;
  std::filesystem::path current = std::filesystem::current_path(error);
  // A current folder that was removed meanwhile can still be named.
  if (error) current = ".";
  const std::filesystem::path installed = QUILLOTRON_DATA_FOLDER;
  if (current == installed) return {installed};
  return {current, installed};
}

std::string FolderList(const std::vector<std::filesystem::path>& folders) {
  std::string list;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // The last name is joined with "and", earlier ones with commas: two folders give "a and b",
    // three "a, b and c".
    if (i > 0) list += i + 1 == folders.size() ? " and " : ", ";
    list += folders[i].string();
  }
  return list;
}

}  // namespace

int LoadKernelProgramFile() {
  const std::vector<std::filesystem::path> folders = KernelProgramFolders();
  KernelProgram program = FindKernelProgram(folders);
  switch (program.status) {
    case KernelProgramStatus::CannotOpen:
      return ReportError(85, std::string("Cannot open file ") + kKernelProgramFileName + " (looked in " +
                                 FolderList(folders) + ")");
    // Only the folder where the damaged file was found is named; the search does not go on to the
    // next one.
    case KernelProgramStatus::Damaged:
      return ReportError(87, std::string("Error in input file ") + kKernelProgramFileName + " (in " +
                                 program.folder.string() + ")");
    case KernelProgramStatus::Ok: break;
  }
  return BuildProgramAndRun(selectedDevice, std::move(program.body));
}

}  // namespace quillotron
