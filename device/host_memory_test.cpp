/*
 * Writes small meminfo texts to a temporary file and checks which of them HostAvailableMemory
 * accepts.
 */
#include "device/host_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quillotron {
namespace {

TEST(HostAvailableMemory, ReadsMemAvailableInKiBAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"MemTotal:       16314664 kB\nMemFree:         1201228 kB\nMemAvailable:   12582912 kB\n",
       std::uint64_t{12582912} * 1024},
      {"MemTotal:       16314664 kB\nMemFree:         1201228 kB\n", std::nullopt},
      {"MemAvailable:   lots kB\n", std::nullopt},
      {"MemAvailable:   100 MB\n", std::nullopt},
  };
  // The process id keeps test processes running at the same time from sharing the file.
  const std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) / ("meminfo_" + std::to_string(getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // it is read.
    std::ofstream(path) << c.text;
    EXPECT_EQ(HostAvailableMemory(path.c_str()), c.expected);
  }
  std::filesystem::remove(path);
  EXPECT_EQ(HostAvailableMemory(path.c_str()), std::nullopt);
  // Reads the real /proc/meminfo, so this needs a Linux host.
  EXPECT_TRUE(HostAvailableMemory().has_value());
}

}  // namespace
}  // namespace quillotron
