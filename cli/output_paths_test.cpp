#include "cli/output_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "events/outcomes.h"

namespace quillotron {
namespace {

namespace fs = std::filesystem;

struct PathsCase {
  std::optional<std::string> json;
  std::optional<std::string> prometheus;
  std::string problem;  // empty for paths that are fine
};

class OutputPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(::testing::TempDir()) / ("quillotron_paths_" + std::to_string(getpid()));
    fs::create_directories(folder_ / "folder");
    std::ofstream(folder_ / "old.jsonl") << "{}\n";
    ASSERT_EQ(mkfifo((folder_ / "fifo").c_str(), 0644), 0);
    fs::create_symlink(folder_ / "old.jsonl", folder_ / "link.jsonl");
    fs::create_symlink(folder_ / "nowhere", folder_ / "dangling");
    ASSERT_EQ(pipe(pipe_), 0);
  }
  void TearDown() override {
    close(pipe_[0]);
    close(pipe_[1]);
    fs::remove_all(folder_);
  }
  std::string At(const std::string& name) const { return (folder_ / name).string(); }
  fs::path folder_;
  int pipe_[2] = {-1, -1};
};

TEST_F(OutputPaths, EachPathMustBeARegularFileOrAbsentInAFolderThatTakesFilesAndNotTheOther) {
  const std::string pipe = "/dev/fd/" + std::to_string(pipe_[1]);
  const PathsCase cases[] = {
      {std::nullopt, std::nullopt, ""},
      {At("new.jsonl"), At("new.prom"), ""},
      {At("old.jsonl"), At("link.jsonl") + ".prom", ""},
      {"-", At("new.prom"), ""},
      // A run on many devices gives its children a pipe.
      {pipe, std::nullopt, ""},
      {At("folder"), std::nullopt, "cannot open '" + At("folder") + "' for writing: Is a directory"},
      {At("fifo"), std::nullopt, "cannot open '" + At("fifo") + "' for writing: it is a named pipe, not a regular file"},
      {"/dev/full", std::nullopt, "cannot open '/dev/full' for writing: it is a device, not a regular file"},
      {At("missing/run.jsonl"), std::nullopt,
       "cannot open '" + At("missing/run.jsonl") + "' for writing: No such file or directory"},
      {At("dangling"), std::nullopt, "cannot open '" + At("dangling") + "' for writing: it is a symbolic link to nothing"},
      {std::nullopt, At("folder"), "cannot write the metrics to '" + At("folder") + "': Is a directory"},
      {std::nullopt, At("fifo"), "cannot write the metrics to '" + At("fifo") + "': it is a named pipe, not a regular file"},
      {std::nullopt, "/dev/full", "cannot write the metrics to '/dev/full': it is a device, not a regular file"},
      {std::nullopt, "/dev/zero", "cannot write the metrics to '/dev/zero': it is a device, not a regular file"},
      {std::nullopt, pipe, "cannot write the metrics to '" + pipe + "': it is a named pipe, not a regular file"},
      // One file under two names, there or not yet.
      {At("old.jsonl"), At("old.jsonl"),
       "cannot write the metrics to '" + At("old.jsonl") + "': it is the --json file '" + At("old.jsonl") + "' too"},
      {At("old.jsonl"), At("link.jsonl"),
       "cannot write the metrics to '" + At("link.jsonl") + "': it is the --json file '" + At("old.jsonl") + "' too"},
      {At("new"), At("folder/../new"),
       "cannot write the metrics to '" + At("folder/../new") + "': it is the --json file '" + At("new") + "' too"},
  };
  for (const PathsCase& paths : cases) {
    const std::string problem = OutputPathsProblem(paths.json, paths.prometheus);
    EXPECT_EQ(problem, paths.problem) << paths.json.value_or("-") << " " << paths.prometheus.value_or("-");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), {}), 5) << "the checks leave nothing behind";
}

TEST(RecordedExit, ALostRecordIsNoCleanEndButAFaultOrAnErrorStillSpeaks) {
  const std::pair<int, int> cases[] = {
      {kRunOk, kRunRecordLost},       {kRunStopped, kRunRecordLost}, {kRunFoundFault, kRunFoundFault},
      {kRunIncomplete, kRunIncomplete}, {kRunNoDevice, kRunNoDevice},
  };
  for (const auto& [status, lost] : cases) {
    EXPECT_EQ(RecordedExit(status, false), status);
    EXPECT_EQ(RecordedExit(status, true), lost) << status;
  }
}

}  // namespace
}  // namespace quillotron
