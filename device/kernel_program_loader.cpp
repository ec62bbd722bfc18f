#include "device/kernel_program_loader.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "device/kernel_program_format.h"
#include "device/kernel_program_reader.h"
#include "device/own_kernel_program.h"
#include "run/progress_reporting.h"
#include "run/run_context.h"
#include "run/run_events.h"
#include "run/run_options.h"

namespace quillotron {

namespace {

// The current folder first, so that a user's own copy wins, then the
// program's, then the installed one. A folder met twice (the program started
// in its own folder, or in the data folder) is looked in, and named, once.
std::vector<std::filesystem::path> KernelProgramFolders(const std::filesystem::path& programFolder) {
  std::error_code error;
  std::filesystem::path current = std::filesystem::current_path(error);
  // A current folder that was removed meanwhile can still be named.
  if (error) current = ".";
  std::vector<std::filesystem::path> folders;
  for (const std::filesystem::path& folder : {current, programFolder, std::filesystem::path(QUILLOTRON_DATA_FOLDER)}) {
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  }
  return folders;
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

// The file's path as the log and the events name it: absolute, so that it
// says which file was used wherever the reader of the log stands.
std::string ShownPath(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return (error ? path : absolute).string();
}

int Read(RunContext& run, KernelProgram program, const std::string& path, std::vector<unsigned char>& body) {
  const bool own = program.sha256 == OwnKernelProgramSha256();
  PostLogLine(run, "Kernel program file: " + path + " (SHA-256 " + program.sha256 + ")" +
                       (own ? "" : ", named by --kernel-file: not the program's own"));
  if (run.events != nullptr) run.events->KernelFileRead({path, program.sha256, own});
  body = std::move(program.body);
  return 0;
}

int LoadNamedFile(RunContext& run, const std::filesystem::path& named, std::vector<unsigned char>& body) {
  const std::string path = ShownPath(named);
  KernelProgram program = ReadKernelProgram(named.c_str());
  switch (program.status) {
    case KernelProgramStatus::CannotOpen: return ReportError(run, 85, "Cannot open file " + path);
    case KernelProgramStatus::Damaged: return ReportError(run, 87, "Error in input file " + path);
    case KernelProgramStatus::Ok: break;
  }
  return Read(run, std::move(program), path, body);
}

std::string CannotOpenFound(const std::vector<std::filesystem::path>& folders) {
  return std::string("Cannot open file ") + kKernelProgramFileName + " (looked in " + FolderList(folders) + ")";
}

int LoadFoundFile(RunContext& run, std::vector<unsigned char>& body) {
  const std::vector<std::filesystem::path> folders = KernelProgramFolders(run.options.programFolder);
  KernelProgram program = FindKernelProgram(folders);
  switch (program.status) {
    case KernelProgramStatus::CannotOpen: return ReportError(run, 85, CannotOpenFound(folders));
    case KernelProgramStatus::Damaged:
      return ReportError(
          run, 87,
          std::string("Error in input file ") + kKernelProgramFileName + " (in " + program.folder.string() + ")");
    case KernelProgramStatus::Ok: break;
  }
  const std::string path = (program.folder / kKernelProgramFileName).string();
  // Whoever can write the folder a run starts in must not decide what the
  // kernels check: a file found there, or installed, that this build did not
  // pack is refused, not used.
  if (program.sha256 != OwnKernelProgramSha256()) {
    return ReportError(run, 86,
                       "Kernel program file " + path + " is not the program's own (SHA-256 " + program.sha256 +
                           ", the program's own is " + std::string(OwnKernelProgramSha256()) + ")");
  }
  return Read(run, std::move(program), path, body);
}

}  // namespace

KernelProgramCheck CheckKernelProgramFile(const RunOptions& options) {
  if (!options.kernelFile.empty()) {
    if (ReadKernelProgram(options.kernelFile.c_str()).status != KernelProgramStatus::CannotOpen) return {};
    return {85, "Cannot open file " + ShownPath(options.kernelFile)};
  }
  const std::vector<std::filesystem::path> folders = KernelProgramFolders(options.programFolder);
  if (FindKernelProgram(folders).status != KernelProgramStatus::CannotOpen) return {};
  return {85, CannotOpenFound(folders)};
}

int LoadKernelProgramFile(RunContext& run, std::vector<unsigned char>& body) {
  const std::filesystem::path& named = run.options.kernelFile;
  return named.empty() ? LoadFoundFile(run, body) : LoadNamedFile(run, named, body);
}

}  // namespace quillotron
