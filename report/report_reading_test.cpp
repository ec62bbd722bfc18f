#include "report/report_reading.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "report/report_html.h"

namespace quillotron {
namespace {

namespace fs = std::filesystem;

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quillotron-hostile-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "fleet");
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Write(const std::string& name, const std::string& text) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  ReportRuns Read(const std::vector<std::string>& inputs) {
    ReportReadError error;
    ReportRuns runs = ReadReportRuns(inputs, error);
    EXPECT_EQ(error.problem, "");
    return runs;
  }

  fs::path folder_;
};

const std::string kStartLine =
    R"({"event":"start","device":{"name":"GPU","globalMemory":2097152},"chunks":[1048576,1048576]})";

std::string Repeated(const std::string& item, std::size_t times) {
  std::string list;
  for (std::size_t i = 0; i < times; ++i) list += (i == 0 ? "" : ",") + item;
  return list;
}

struct HostileLine {
  const char* what;
  std::string line;
};

// Each line follows a good start; none of them is a line a run writes.
const std::vector<HostileLine> kHostileLines = {
    {"a chunk larger than the device", R"({"event":"chunks","chunks":[4194304]})"},
    {"a chunk near 2^64 bytes", R"({"event":"chunks","chunks":[18446744073709551615]})"},
    {"chunks past 2^64 bytes in all",
     R"({"event":"start","chunks":[9223372036854775808,9223372036854775807,2]})"},
    {"1,025 chunks", R"({"event":"chunks","chunks":[)" + Repeated("1", 1025) + "]}"},
    {"a list of 10^6 chunks", R"({"event":"chunks","chunks":[)" + Repeated("1", 1000000) + "]}"},
    {"a fault in chunk 1,024", R"({"event":"fault","chunk":1024,"chunkOffset":0,"badWords":1})"},
    {"a map of 65 regions",
     R"({"event":"fault","chunk":0,"map":[{"chunk":0,"regionBytes":16384,"badWords":[)" + Repeated("1", 65) + "]}]}"},
    {"a map's regions past 2^64 bytes",
     R"({"event":"fault","chunk":0,"map":[{"chunk":0,"regionBytes":576460752303423489,"badWords":[1]}]})"},
    {"a map of 10^6 entries",
     R"({"event":"fault","chunk":0,"map":[)" + Repeated(R"({"chunk":0,"regionBytes":1,"badWords":[1]})", 1000000) +
         "]}"},
    {"a key twice", R"({"event":"end","outcome":"ok","exitStatus":0,"exitStatus":1})"},
    {"a key twice, deeper", R"({"event":"start","device":{"name":"a","name":"b"}})"},
    {"a byte order mark past the first line", "\xEF\xBB\xBF" R"({"event":"loop","loop":1})"},
    {"invalid UTF-8 in a text", "{\"event\":\"end\",\"outcome\":\"ok\",\"message\":\"\xFF\"}"},
    {"a UTF-16 surrogate in UTF-8", "{\"event\":\"end\",\"outcome\":\"ok\",\"message\":\"\xED\xA0\x80\"}"},
    {"invalid UTF-8 outside a text", "{\"event\":\"loop\"\xC3}"},
    {"deep nesting", R"({"event":"loop","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}"},
    {"a text over 16 MiB", R"({"event":"end","outcome":"ok","message":")" + std::string((16 << 20) + 1, 'x') + "\"}"},
    {"a line over 32 MiB", R"({"event":"loop","x":[)" + Repeated("\"" + std::string(1000000, 'x') + "\"", 34) + "]}"},
    {"an exit status past 255", R"({"event":"end","outcome":"ok","exitStatus":256})"},
    {"an error code past an int", R"({"event":"error","code":1099511627776,"message":"x"})"},
    {"a count past 64 bits", R"({"event":"start","seed":18446744073709551616})"},
    {"a pass of 2^33 ms", R"({"event":"pass","loop":1,"milliseconds":8589934592})"},
    {"a rate of 10^300 GB/s", R"({"event":"pass","loop":1,"milliseconds":1,"gigabytesPerSecond":1e300})"},
    {"NaN", R"({"event":"pass","loop":1,"gigabytesPerSecond":NaN})"},
    {"a comment", R"({"event":"loop"} /* more */)"},
    {"a device id over 64 bytes", R"({"event":"loop","device":")" + std::string(65, '1') + "\"}"},
    {"not an object", R"(["event","loop"])"},
    {"a new device's impossible end", R"({"event":"end","device":"1:9","outcome":"ok","exitStatus":300})"},
};

TEST_F(HostileFiles, ALineNoRunWritesIsSkippedAndNamedAndThePageStaysSmall) {
  for (const HostileLine& hostile : kHostileLines) {
    SCOPED_TRACE(hostile.what);
    const std::string run = Write("run.jsonl", kStartLine + "\n" + hostile.line + "\n" + R"({"event":"loop","loop":1})");
    const ReportRuns runs = Read({run});
    EXPECT_EQ(runs.notes, std::vector<std::string>{"run.jsonl: 1 unreadable line skipped, the first at line 2"});
    ASSERT_EQ(runs.devices.size(), 1u);
    EXPECT_EQ(runs.devices[0].chunks, (std::vector<std::uint64_t>{1048576, 1048576}));
    EXPECT_EQ(runs.devices[0].loops, 1u);  // the line after it is read
    EXPECT_EQ(runs.devices[0].outcome, std::nullopt);
    EXPECT_LT(ReportHtml(runs, {run}).size(), 64u * 1024);
  }
}

TEST_F(HostileFiles, AByteOrderMarkOpeningTheFileIsSkipped) {
  const std::string run = Write("run.jsonl", "\xEF\xBB\xBF" + kStartLine + "\n");
  const ReportRuns runs = Read({run});
  EXPECT_TRUE(runs.notes.empty());
  ASSERT_EQ(runs.devices.size(), 1u);
  EXPECT_TRUE(runs.devices[0].started);
}

// What a report of an earlier build overran: a chunk of 2^64 - 1 bytes (no
// device memory told) and a fault in its top byte.
TEST_F(HostileFiles, AChunkNear2To64BytesKeepsItsRegionsWithinTheChunk) {
  const std::string run =
      Write("run.jsonl",
            R"({"event":"start","chunks":[18446744073709551615]})"
            "\n"
            R"({"event":"fault","chunk":0,"chunkOffset":18446744073709551614,"badWords":18446744073709551615})"
            "\n"
            R"({"event":"fault","chunk":0,"badWords":18446744073709551615,"map":[{"chunk":0,"regionBytes":288230376151711744,"badWords":[)" +
                Repeated("18446744073709551615", 64) + "]}]}\n");
  const ReportRuns runs = Read({run});
  EXPECT_TRUE(runs.notes.empty());
  ASSERT_EQ(runs.devices.size(), 1u);
  const auto regions = RegionBadWords(runs.devices[0]);
  ASSERT_EQ(regions.size(), 1u);
  for (const std::uint64_t badWords : regions[0]) EXPECT_EQ(badWords, UINT64_MAX);  // counts stop at their top
  EXPECT_EQ(runs.devices[0].badWords, UINT64_MAX);
  EXPECT_NE(ReportHtml(runs, {run}).find("data-region=\"63\""), std::string::npos);
}

// Each new chunk list makes new places for the same bad words.
TEST_F(HostileFiles, BadWordsInMorePlacesThanAChunkListHoldsAreCountedNotDrawn) {
  auto fullMap = [](int regionBytes) {
    std::string entries;
    for (int chunk = 0; chunk < 1024; ++chunk) {
      entries += (chunk == 0 ? "" : ",") + std::string(R"({"chunk":)") + std::to_string(chunk) +
                 R"(,"regionBytes":)" + std::to_string(regionBytes) + R"(,"badWords":[)" + Repeated("1", 64) + "]}";
    }
    return R"({"event":"fault","chunk":0,"badWords":65536,"map":[)" + entries + "]}\n";
  };
  const std::string run = Write("run.jsonl", R"({"event":"start","chunks":[)" + Repeated("64", 1024) + "]}\n" +
                                                 fullMap(1) + R"({"event":"chunks","chunks":[)" +
                                                 Repeated("128", 1024) + "]}\n" + fullMap(2));
  const ReportRuns runs = Read({run});
  EXPECT_TRUE(runs.notes.empty());
  ASSERT_EQ(runs.devices.size(), 1u);
  EXPECT_EQ(runs.devices[0].badSpans.size(), DeviceSummary::kMostSpans);
  EXPECT_TRUE(runs.devices[0].spansCut);
  EXPECT_EQ(runs.devices[0].badWords, 2u * 65536);
  EXPECT_NE(ReportHtml(runs, {run}).find("Not every bad word is drawn"), std::string::npos);
}

TEST_F(HostileFiles, AFileNamesAtMost64Devices) {
  std::string lines;
  for (int device = 0; device < 50000; ++device) lines += R"({"event":"loop","device":"1:)" + std::to_string(device) + "\"}\n";
  const std::string run = Write("run.jsonl", lines);
  const ReportRuns runs = Read({run});
  EXPECT_EQ(runs.devices.size(), 64u);
  EXPECT_EQ(runs.notes, std::vector<std::string>{"run.jsonl: 49936 unreadable lines skipped, the first at line 65"});
}

TEST_F(HostileFiles, AFolderReadsItsRegularFilesAndNamesEveryOtherEntry) {
  const fs::path fleet = folder_ / "fleet";
  Write("fleet/gpu1.jsonl", kStartLine + "\n" + R"({"event":"fault","chunk":0,"chunkOffset":0,"badWords":1})" + "\n");
  ASSERT_EQ(::mkfifo((fleet / "fifo.jsonl").c_str(), 0644), 0);
  fs::create_symlink("loop.jsonl", fleet / "loop.jsonl");
  fs::create_symlink("nowhere", fleet / "dangling.jsonl");
  fs::create_directory(fleet / "sub.jsonl");
  // Root reads a file of mode 000 as any other; the dangling link stands for
  // a file that cannot be opened then.
  const bool root = ::geteuid() == 0;
  if (!root) {
    Write("fleet/locked.jsonl", kStartLine);
    fs::permissions(fleet / "locked.jsonl", fs::perms::none);
  }
  const ReportRuns runs = Read({fleet.string()});
  std::vector<std::string> expected = {"dangling.jsonl: not read: No such file or directory",
                                       "fifo.jsonl: not read: not a regular file"};
  if (!root) expected.push_back("locked.jsonl: not read: Permission denied");
  expected.push_back("loop.jsonl: not read: Too many levels of symbolic links");
  expected.push_back("sub.jsonl: not read: a folder, not a file");
  EXPECT_EQ(runs.notes, expected);
  std::vector<std::string> outcomes;
  for (const DeviceSummary& device : runs.devices) outcomes.push_back(device.node + " " + OutcomeOf(device));
  std::vector<std::string> expectedOutcomes = {"dangling unreadable", "fifo unreadable", "gpu1 failed"};
  if (!root) expectedOutcomes.push_back("locked unreadable");
  expectedOutcomes.insert(expectedOutcomes.end(), {"loop unreadable", "sub unreadable"});
  EXPECT_EQ(outcomes, expectedOutcomes);
  const std::string page = ReportHtml(runs, {fleet.string()});
  EXPECT_NE(page.find("<p>The node's file could not be read: not a regular file.</p>"), std::string::npos);
  EXPECT_NE(page.find("class=\"cell failed\""), std::string::npos);
}

TEST_F(HostileFiles, ANodeListReadsOnlyHostNames) {
  Write("secret.jsonl", kStartLine);
  Write("fleet/gpu1.jsonl", kStartLine);
  Write("fleet/nodes.txt",
        "../secret\n/abs\nALL\nall\nDEFAULT\ndefault\ngpu[01-64]\na,b\n" + std::string(64, 'a') + "\nn.\ndot..dot\n-a\nesc\x1b[31m\n" +
            std::string(254, 'a') + "\n  gpu1  \ngpu2\n");
  const ReportRuns runs = Read({(folder_ / "fleet").string()});
  ASSERT_EQ(runs.devices.size(), 2u);
  EXPECT_EQ(runs.devices[0].node + " " + OutcomeOf(runs.devices[0]), "gpu1 unfinished");
  EXPECT_EQ(runs.devices[1].node + " " + OutcomeOf(runs.devices[1]), "gpu2 missing");
  EXPECT_EQ(runs.notes, std::vector<std::string>{"nodes.txt: 14 non-host-name lines skipped, the first at line 1"});
}

TEST_F(HostileFiles, AnInputThatIsNoRegularFileIsNamedWithoutWaiting) {
  const std::string fifo = (folder_ / "run.jsonl").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ReportReadError error;
  ReadReportRuns({fifo}, error);
  EXPECT_EQ(error.path, fifo);
  EXPECT_EQ(error.problem, "not a regular file");
}

// A run's execution log given for its JSON Lines makes no page of
// "unreadable lines"; a file with events beside it, or a folder, makes the
// page as ever.
TEST_F(HostileFiles, InputWithoutOneEventIsRefusedByName) {
  const std::string log = Write("run.log", "Quillotron\nTest 1 [Random data, sequential]\nAll tests OK.\n");
  const std::string empty = Write("empty.jsonl", "");
  const std::string noEvent = Write("objects.jsonl", "{\"loop\":1}\n[]\n");
  const std::string impossible = Write("impossible.jsonl", R"({"event":"fault","chunk":1024})" "\n");
  const std::string run = Write("run.jsonl", kStartLine + "\n");
  Write("fleet/gpu1.jsonl", "");
  const std::string fleet = (folder_ / "fleet").string();
  struct Case {
    const char* what;
    std::vector<std::string> inputs, refused;
  };
  const Case cases[] = {
      {"an execution log", {log}, {log}},
      {"an empty file", {empty}, {empty}},
      {"objects with no event", {noEvent}, {noEvent}},
      {"events no run writes", {impossible}, {impossible}},
      {"several files, none with an event", {log, empty}, {log, empty}},
      {"a log beside a run", {log, run}, {}},
      {"a folder of empty files", {fleet}, {}},
      {"a log beside a folder", {log, fleet}, {}},
  };
  for (const Case& c : cases) {
    ReportReadError error;
    ReadReportRuns(c.inputs, error);
    EXPECT_EQ(error.problem, "") << c.what;
    EXPECT_EQ(error.eventless, c.refused) << c.what;
  }
}

}  // namespace
}  // namespace quillotron
