// Joins the OpenCL C source of the memory tests from its files by family and
// packs it into the kernel program file that the program reads at the start
// of every run. The joined source is written too, for the tests and the
// benchmark that build it themselves.
//
//   quillotron-pack-kernels OUTPUT JOINED.cl SOURCE.cl...

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/kernel_program_format.h"
#include "device/kernel_program_reader.h"
#include "kernels/kernel_source_join.h"

namespace {

bool WriteWhole(const char* path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (out) return true;
  std::fprintf(stderr, "quillotron-pack-kernels: cannot write %s\n", path);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "Usage: quillotron-pack-kernels OUTPUT JOINED.cl SOURCE.cl...\n");
    return 64;
  }
  std::vector<quillotron::KernelSourceFile> files;
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "quillotron-pack-kernels: cannot read %s\n", argv[i]);
      return 1;
    }
    files.push_back({std::filesystem::path(argv[i]).filename().string(),
                     std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())});
  }
  const quillotron::JoinedKernelSource joined = quillotron::JoinKernelSource(files);
  if (!joined.error.empty()) {
    std::fprintf(stderr, "quillotron-pack-kernels: %s\n", joined.error.c_str());
    return 1;
  }
  const std::vector<unsigned char> file = quillotron::PackKernelProgram(joined.source);
  // A file the program would refuse to read is no use packed.
  if (file.size() > quillotron::kMaxKernelProgramFileSize) {
    std::fprintf(stderr, "quillotron-pack-kernels: the packed source takes %zu bytes, more than the %zu a program reads\n",
                 file.size(), quillotron::kMaxKernelProgramFileSize);
    return 1;
  }
  if (!WriteWhole(argv[2], joined.source.data(), joined.source.size())) return 1;
  return WriteWhole(argv[1], file.data(), file.size()) ? 0 : 1;
}
