/*
 * Scans a meminfo-style file for its MemAvailable line and converts the figure from KiB to bytes.
 */
#include "device/host_memory.h"

#include <cstdio>
#include <cstring>

namespace quillotron {

std::optional<std::uint64_t> HostAvailableMemory(const char* path) {
  // C's stdio, read line by line: the file is small and generated.
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return std::nullopt;
  std::optional<std::uint64_t> available;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    unsigned long long kib = 0;
    char unit[8] = {};
    if (std::strncmp(line, "MemAvailable:", 13) != 0) continue;
    // Any other unit or a missing number yields none; the bound keeps the multiplication by 1024
    // from overflowing.
    if (std::sscanf(line + 13, "%llu %7s", &kib, unit) == 2 && std::strcmp(unit, "kB") == 0 &&
        kib <= UINT64_MAX / 1024)
      available = kib * 1024;
    break;
  }
  std::fclose(file);
  return available;
}

}  // namespace quillotron
