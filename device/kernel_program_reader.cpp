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

// A header word; bytes missing at the end of a short file read as 0.
std::uint32_t ReadWord(std::FILE* file) {
  unsigned char bytes[4] = {};
  std::fread(bytes, 1, sizeof bytes, file);
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

std::vector<unsigned char> ReadRest(std::FILE* file) {
  std::vector<unsigned char> body;
  unsigned char chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) body.insert(body.end(), chunk, chunk + n);
  return body;
}

}  // namespace

KernelProgram ReadKernelProgram(const char* path) {
  File file(std::fopen(path, "rb"));
  if (!file) return {KernelProgramStatus::CannotOpen, {}};
  KernelProgramChecksums expected;
  expected.additive = ReadWord(file.get());
  expected.xorSum = ReadWord(file.get());
  std::vector<unsigned char> body = ReadRest(file.get());
  file.reset();

  // An empty body would leave no source at all; it is as good as damaged.
  if (body.empty() || UnscrambleBody(body) != expected) return {KernelProgramStatus::Damaged, {}};
  return {KernelProgramStatus::Ok, std::move(body)};
}

}  // namespace quillotron
