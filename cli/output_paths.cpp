#include "cli/output_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "events/outcomes.h"
#include "process/file_replacement.h"
#include "process/whole_write.h"

namespace quillotron {

namespace {

bool IsDescriptor(const std::string& path) {
  return path == "-" || path.starts_with("/dev/fd/") || path == "/dev/stdout" || path == "/dev/stderr";
}

// Why a path cannot take a record, or empty. An absent file is fine when
// its folder can take one.
std::string PathProblem(const std::string& path) {
  struct stat status{};
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(status.st_mode)) return "it is a named pipe, not a regular file";
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "it is a device, not a regular file";
    if (!S_ISREG(status.st_mode)) return "it is not a regular file";
  } else if (errno != ENOENT) {
    return std::strerror(errno);
  } else if (lstat(path.c_str(), &status) == 0) {
    return "it is a symbolic link to nothing";
  }
  if (const int error = ProbeFolder(path); error != 0) return std::strerror(error);
  return {};
}

// The file a path names, to tell two names of one file: its device and
// inode when it is there, else its folder's resolved path and its own name.
std::string Identity(const std::string& path) {
  struct stat status{};
  if (path == "-" ? fstat(STDOUT_FILENO, &status) == 0 : stat(path.c_str(), &status) == 0)
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  char resolved[PATH_MAX];
  if (realpath(folder.c_str(), resolved) == nullptr) return path;
  return std::string(resolved) + "/" + path.substr(slash + 1);
}

}  // namespace

std::string OutputPathsProblem(const std::optional<std::string>& jsonPath,
                               const std::optional<std::string>& prometheusPath) {
  if (jsonPath && !IsDescriptor(*jsonPath)) {
    if (const std::string problem = PathProblem(*jsonPath); !problem.empty())
      return "cannot open '" + *jsonPath + "' for writing: " + problem;
  }
  if (prometheusPath) {
    if (const std::string problem = PathProblem(*prometheusPath); !problem.empty())
      return "cannot write the metrics to '" + *prometheusPath + "': " + problem;
  }
  if (jsonPath && prometheusPath && Identity(*jsonPath) == Identity(*prometheusPath))
    return "cannot write the metrics to '" + *prometheusPath + "': it is the --json file '" + *jsonPath + "' too";
  return {};
}

int RecordedExit(int exitStatus, bool lost) {
  if (!lost) return exitStatus;
  const int status = WithRecordLost(exitStatus);
  if (status != exitStatus)
    (void)WriteWhole(stderr, "quillotron-cli: the run's record is incomplete, so the run ends with exit status " +
                                 std::to_string(status) + "\n");
  return status;
}

}  // namespace quillotron
