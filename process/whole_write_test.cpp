#include "process/whole_write.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace quillotron {
namespace {

namespace fs = std::filesystem;

std::atomic<int> interruptions{0};

extern "C" void CountInterruption(int) { interruptions.fetch_add(1); }

// Installs `handler` for `signal` without SA_RESTART, as the run's Ctrl+C
// and SIGTERM handlers are, and puts the old one back on leaving.
class SignalHandlerScope {
 public:
  SignalHandlerScope(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_, &action, &old_);
  }
  ~SignalHandlerScope() { sigaction(signal_, &old_, nullptr); }
  SignalHandlerScope(const SignalHandlerScope&) = delete;
  SignalHandlerScope& operator=(const SignalHandlerScope&) = delete;

 private:
  int signal_;
  struct sigaction old_{};
};

std::string Line(int number) {
  // Every size from a few bytes to 16 times the pipe's 4 KiB, so that lines
  // fill the pipe and a blocked write is cut short.
  const auto size = static_cast<std::size_t>(number * 7919 % 65536);
  return "line " + std::to_string(number) + " " + std::string(size, static_cast<char>('a' + number % 26)) + "\n";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parent of a run with --json - piped into a slow reader: Ctrl+C and
// SIGTERM keep arriving while its writes wait on a full pipe. Each write is
// interrupted (EINTR, or a short write once part of the line went in); every
// line still arrives whole and in order.
TEST(WholeWrite, LinesReachASlowReaderWholeThroughSignals) {
  SignalHandlerScope handler(SIGUSR1, CountInterruption);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The smallest pipe, so that most lines wait for the reader.
  (void)fcntl(fds[1], F_SETPIPE_SZ, 4096);
  constexpr int kLines = 200;
  std::string expected;
  for (int i = 0; i < kLines; ++i) expected += Line(i);

  interruptions = 0;
  std::atomic<bool> writing{true};
  std::vector<int> results;
  std::thread writer([&] {
    for (int i = 0; i < kLines; ++i) results.push_back(WriteWhole(fds[1], Line(i)));
    close(fds[1]);
    writing = false;
  });
  const pthread_t writerThread = writer.native_handle();
  std::thread signaller([&] {
    while (writing) {
      pthread_kill(writerThread, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  std::string received;
  char buffer[1024];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  writer.join();
  signaller.join();
  close(fds[0]);

  EXPECT_EQ(results, std::vector<int>(kLines, 0));
  EXPECT_GT(interruptions.load(), 0);
  ASSERT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected) << "a line arrived torn, repeated or out of order";
}

TEST(WholeWrite, AFailedWriteTellsItsErrno) {
  struct {
    const char* what;
    int (*make)(int (&fds)[2]);
    int error;
  } const cases[] = {
      {"a full device", [](int (&fds)[2]) { return fds[1] = ::open("/dev/full", O_WRONLY | O_CLOEXEC); }, ENOSPC},
      {"a pipe without a reader",
       [](int (&fds)[2]) {
         if (pipe(fds) != 0) return -1;
         close(fds[0]);
         fds[0] = -1;
         return fds[1];
       },
       EPIPE},
  };
  // A write to a pipe without a reader raises SIGPIPE first.
  SignalHandlerScope noPipeSignal(SIGPIPE, SIG_IGN);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int fds[2] = {-1, -1};
    if (c.make(fds) < 0) GTEST_SKIP() << c.what << " cannot be opened here";
    EXPECT_EQ(WriteWhole(fds[1], "{\"event\":\"end\"}\n"), c.error);
    close(fds[1]);
  }
}

// A line that a file takes only in part (the disk filled up in the middle of
// it) is taken back out, so that the file ends with its last whole line. A
// file-size limit gives the same short write and then EFBIG.
TEST(WholeWrite, AFileThatTakesPartOfALineKeepsOnlyItsWholeLines) {
  const fs::path path = fs::path(::testing::TempDir()) / ("quillotron_whole_" + std::to_string(getpid()) + ".txt");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(WriteWhole(fd, "first line\n"), 0);
  {
    SignalHandlerScope noSizeSignal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int error = WriteWhole(fd, "second line, too long for the limit\n");
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(error, EFBIG);
  }
  EXPECT_EQ(ReadFile(path), "first line\n");
  // The next line follows the last whole one.
  EXPECT_EQ(WriteWhole(fd, "third\n"), 0);
  close(fd);
  EXPECT_EQ(ReadFile(path), "first line\nthird\n");
  fs::remove(path);
}

// What stdio still holds of a stream goes out before the line.
TEST(WholeWrite, AStreamIsFlushedBeforeTheLine) {
  const fs::path path = fs::path(::testing::TempDir()) / ("quillotron_stream_" + std::to_string(getpid()) + ".txt");
  std::FILE* stream = std::fopen(path.c_str(), "w");
  ASSERT_NE(stream, nullptr);
  std::fputs("held by stdio, ", stream);
  EXPECT_EQ(WriteWhole(stream, "then the line\n"), 0);
  std::fclose(stream);
  EXPECT_EQ(ReadFile(path), "held by stdio, then the line\n");
  fs::remove(path);
}

}  // namespace
}  // namespace quillotron
