#include "device/kernel_program_reader.h"

#include <cstdio>
#include <memory>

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

}  // namespace

KernelProgram ReadKernelProgram(const char* path) {
  File file(std::fopen(path, "rb"));
  if (!file) return {KernelProgramStatus::CannotOpen, {}};
  std::vector<unsigned char> bytes = ReadUpTo(file.get(), kMaxKernelProgramFileSize);
  file.reset();
  if (bytes.size() > kMaxKernelProgramFileSize) return {KernelProgramStatus::Damaged, {}};
  return DecodeKernelProgram(std::move(bytes));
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
  // An empty body would leave no source at all; it is as good as damaged.
  if (body.empty() || UnscrambleBody(body) != expected) return {KernelProgramStatus::Damaged, {}};
  return {KernelProgramStatus::Ok, std::move(body)};
}

}  // namespace quillotron
