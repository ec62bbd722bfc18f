#include "device/kernel_program_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "common/sha256.h"
#include "device/kernel_program_format.h"

namespace quillotron {

namespace {

struct FileCloser {
  // A failure to close a file that was only read changes nothing.
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads at most `limit` + 1 bytes, enough to tell a file that is too large.
std::vector<unsigned char> ReadUpTo(std::FILE* file, std::size_t limit) {
  std::vector<unsigned char> bytes;
  unsigned char chunk[65536];
  for (size_t n; bytes.size() <= limit && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + n);
  return bytes;
}

// A header word; bytes missing at the end of a short file read as 0.
std::uint32_t HeaderWord(const std::vector<unsigned char>& file, std::size_t offset) {
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < 4 && offset + i < file.size(); ++i) word |= std::uint32_t{file[offset + i]} << (8 * i);
  return word;
}

// Opens only a regular file: a folder opens but reads as nothing, and a
// named pipe or a device could block the run or feed it without end. The
// open does not wait for a pipe's writer; the check then refuses the pipe.
File OpenRegularFile(const char* path) {
  int descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return nullptr;
  }
  File file(::fdopen(descriptor, "rb"));
  if (!file) ::close(descriptor);
  return file;
}

}  // namespace

KernelProgram ReadKernelProgram(const char* path) {
  File file = OpenRegularFile(path);
  if (!file) return {KernelProgramStatus::CannotOpen, {}, {}, {}};
  std::vector<unsigned char> bytes = ReadUpTo(file.get(), kMaxKernelProgramFileSize);
  file.reset();
  if (bytes.size() > kMaxKernelProgramFileSize) return {KernelProgramStatus::Damaged, {}, {}, {}};
  std::string sha256 = Sha256Hex(bytes);
  KernelProgram program = DecodeKernelProgram(std::move(bytes));
  program.sha256 = std::move(sha256);
  return program;
}

KernelProgram DecodeKernelProgram(std::vector<unsigned char> file) {
  KernelProgramChecksums expected;
  expected.additive = HeaderWord(file, 0);
  expected.xorSum = HeaderWord(file, 4);
  std::vector<unsigned char> body;
  if (file.size() > kKernelProgramHeaderSize) {
    file.erase(file.begin(), file.begin() + kKernelProgramHeaderSize);
    body = std::move(file);
  }
  // A body of the terminating byte alone, or none, holds no source. OpenCL
  // would take its source length of 0 as "up to a zero byte" and read on past
  // the body, so such a file is as good as damaged.
  if (body.size() < 2 || UnscrambleBody(body) != expected) return {KernelProgramStatus::Damaged, {}, {}, {}};
  return {KernelProgramStatus::Ok, std::move(body), {}, {}};
}

KernelProgram FindKernelProgram(const std::vector<std::filesystem::path>& folders) {
  for (const std::filesystem::path& folder : folders) {
    KernelProgram program = ReadKernelProgram((folder / kKernelProgramFileName).c_str());
    if (program.status == KernelProgramStatus::CannotOpen) continue;
    program.folder = folder;
    return program;
  }
  return {};
}

}  // namespace quillotron
