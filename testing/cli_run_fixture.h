#pragma once

// `quillotron-cli run` as a user runs it, from a folder of its own, on this
// machine's real OpenCL device, with the fault-injection shim in front of the
// driver where a test needs a GPU or a fault. Shared by the end-to-end tests
// of the command line; the build defines where the programs are.

#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "device/kernel_program_format.h"
#include "testing/json_lines_schema.h"
#include "testing/subprocess.h"

namespace quillotron::testkit {

inline const std::string kCli = QUILLOTRON_CLI;
inline const std::string kShim = QUILLOTRON_SHIM;
inline const std::string kKernelFile = QUILLOTRON_KERNEL_FILE;
inline const std::string kKernelSource = QUILLOTRON_KERNEL_SOURCE;

// A small suitable GPU made of PoCL's processor device: four chunks of 16 MiB.
inline const std::vector<std::string> kSmallGpu = {"QUILLOTRON_SHIM_AS_GPU=1", "QUILLOTRON_SHIM_GLOBAL_MEM_MIB=64",
                                                   "QUILLOTRON_SHIM_MAX_ALLOC_MIB=32"};

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The execution log's lines, up to the empty line before the run's
// summary, as a program that reads the log takes them.
inline std::vector<std::string> LogLines(const std::string& text) {
  std::vector<std::string> lines = Lines(text);
  lines.erase(std::find(lines.begin(), lines.end(), std::string()), lines.end());
  return lines;
}

// The execution log's text, up to the empty line before the run's summary.
inline std::string LogText(const std::string& text) {
  const std::size_t summary = text.find("\n\n");
  return summary == std::string::npos ? text : text.substr(0, summary + 1);
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits until process `pid` has a handler of its own for `signal` (its
// SigCgt in /proc), for at most 30 s: whether it has.
inline bool WaitForHandler(pid_t pid, int signal) {
  for (int tries = 0; tries < 30000; ++tries) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("SigCgt:") && (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0)
        return true;
    }
    usleep(1000);
  }
  return false;
}

class CliRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("quillotron_run_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void UseKernelFile() { std::filesystem::copy_file(kKernelFile, folder_ / kKernelProgramFileName); }

  // Runs a copy of the program kept in a folder of its own, `program/` in
  // the test's folder, which holds no kernel program file unless the test
  // puts one there: the build's folder, beside the built program, holds one.
  std::filesystem::path UseProgramCopy() {
    const std::filesystem::path folder = folder_ / "program";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(kCli, folder / "quillotron-cli");
    program_ = (folder / "quillotron-cli").string();
    return folder;
  }

  void UseKernelSource(const std::string& source) {
    std::vector<unsigned char> file = PackKernelProgram(source);
    std::ofstream(folder_ / kKernelProgramFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }

  std::vector<std::string> Environment(const std::vector<std::string>& shimSettings) const {
    // Each test's runs lock their devices in its own folder: the tests run
    // side by side on the one device of this machine.
    std::vector<std::string> environment = {"POCL_CACHE_DIR=" QUILLOTRON_POCL_CACHE,
                                            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                                            "QUILLOTRON_LOCK_DIR=" + folder_.string()};
    if (!shimSettings.empty()) environment.push_back("LD_PRELOAD=" + kShim);
    environment.insert(environment.end(), shimSettings.begin(), shimSettings.end());
    return environment;
  }

  // `quillotron-cli run ARGUMENTS` in the test's folder, standard output and
  // error together.
  testing_support::ProgramResult Run(std::vector<std::string> arguments,
                                     const std::vector<std::string>& shimSettings = {}) {
    arguments.insert(arguments.begin(), {program_, "run"});
    return testing_support::RunProgram(arguments, Environment(shimSettings), folder_.string());
  }

  // The events a run wrote to `name` in its folder, every line checked.
  JsonLinesCheck Events(const std::string& name = "run.jsonl") const {
    JsonLinesCheck check = CheckJsonLines(ReadFile(folder_ / name));
    EXPECT_TRUE(check.problems.empty()) << ::testing::PrintToString(check.problems);
    return check;
  }

  std::filesystem::path folder_;
  std::string program_ = kCli;
};

}  // namespace quillotron::testkit
