// Packs the OpenCL C source of the memory tests into the kernel program file
// that the program reads at the start of every run.
//
//   quillotron-pack-kernels SOURCE.cl OUTPUT

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/kernel_program_format.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: quillotron-pack-kernels SOURCE.cl OUTPUT\n");
    return 64;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "quillotron-pack-kernels: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<unsigned char> file = quillotron::PackKernelProgram(source);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "quillotron-pack-kernels: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
