#include "report/report_page_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace quillotron {
namespace {

namespace fs = std::filesystem;

class PageFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quillotron-page-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    page_ = (folder_ / "page.html").string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::size_t Entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {})); }

  fs::path folder_;
  std::string page_;
};

TEST_F(PageFile, ConcurrentWritersLeaveOneWholePageAndReadersNeverSeeHalfOfOne) {
  std::vector<std::string> pages;
  for (char c = 'a'; c < 'e'; ++c) pages.push_back(std::string(1 << 20, c));
  std::atomic<bool> writing{true};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (writing) {
      const std::string seen = Contents(page_);
      if (!seen.empty() && std::find(pages.begin(), pages.end(), seen) == pages.end()) ++torn;
    }
  });
  std::vector<std::thread> writers;
  std::atomic<int> failed{0};
  for (const std::string& page : pages) {
    writers.emplace_back([&, page] {
      for (int i = 0; i < 10; ++i) failed += WritePageWhole(page_, page) != 0;
    });
  }
  for (std::thread& writer : writers) writer.join();
  writing = false;
  reader.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_NE(std::find(pages.begin(), pages.end(), Contents(page_)), pages.end());
  EXPECT_EQ(Entries(), 1u);  // no temporary file left
}

TEST_F(PageFile, ASymlinkAtThePagesPathIsReplacedNotFollowed) {
  const std::string victim = (folder_ / "victim").string();
  Write(victim, "keep");
  fs::create_symlink(victim, page_);
  ASSERT_EQ(WritePageWhole(page_, "page"), 0);
  EXPECT_EQ(Contents(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(page_));
  EXPECT_EQ(Contents(page_), "page");
  EXPECT_EQ(fs::status(page_).permissions() & fs::perms::others_write, fs::perms::none);
}

// A file size limit stands for a full disk: the write fails part-way.
TEST_F(PageFile, AWriteThatFailsLeavesTheOldPage) {
  Write(page_, "old page");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(WritePageWhole(page_, std::string(1 << 20, 'x')) == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Contents(page_), "old page");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(PageFile, APageThatWouldReplaceAnInputIsOne) {
  const std::string run = (folder_ / "run.jsonl").string();
  Write(run, "{}\n");
  fs::create_hard_link(run, folder_ / "hard.html");
  fs::create_symlink(run, folder_ / "link.jsonl");
  fs::create_directory(folder_ / "other");
  const struct {
    std::string page;
    std::vector<std::string> inputs;
    bool input;
  } cases[] = {
      {run, {run}, true},
      {(folder_ / "." / "run.jsonl").string(), {run}, true},
      {(folder_ / "hard.html").string(), {run}, true},
      {run, {(folder_ / "link.jsonl").string()}, true},
      {(folder_ / "new.jsonl").string(), {folder_.string()}, true},  // the next report would read it
      {(folder_ / "page.html").string(), {folder_.string()}, false},
      {(folder_ / "link.jsonl").string(), {(folder_ / "other").string(), run}, false},  // the link goes, not the run
      {(folder_ / "new.html").string(), {run}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(PageIsAnInput(c.page, c.inputs), c.input) << c.page;
}

}  // namespace
}  // namespace quillotron
