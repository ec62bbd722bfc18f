/*
 * Checks the report from log text to finished page: the tests write JSON Lines event logs into a
 * temporary folder, read them with ReadReportRuns and search the string that ReportHtml returns.
 * The last test stops at the reader and checks the error it hands back. The ReportFiles fixture
 * gives a test its folder and writes its files. The fragments searched for are mostly literal
 * markup, tags and attribute order included, so a change of wording or markup in the page has to
 * be made here as well. Tests with a table of cases write, read and render anew for each case.
 */
#include "report/report_html.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "events/diagnosis.h"
#include "report/report_markup.h"

namespace quillotron {
namespace {

namespace fs = std::filesystem;

// Gives a test a folder of its own, made before its body runs and removed afterwards, also when an
// ASSERT has left the body early. Since the folder holds just what the test wrote, a test can hand
// over the whole folder as a fleet.
class ReportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps two test processes running at once apart, and the test's name keeps the
    // tests within one process apart.
    folder_ = fs::temp_directory_path() / ("quillotron-report-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so a run that was killed before TearDown may have left a
    // folder of this name. Its old files would otherwise be read as further nodes when a test
    // reads the folder.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Writes one file and returns its path, ready to pass to ReadReportRuns. The stream is a
  // temporary that is destroyed at the end of its statement, so the text is flushed and the file
  // closed before the path is returned. Opening truncates: a loop that writes the same name again
  // replaces the previous case's text. Binary mode keeps the newlines exactly as given.
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  fs::path folder_;
};

// One log with the events of two devices interleaved, told apart by their "device" field. Device
// 1:2 starts first, so it becomes device-0 on the page and 1:1 becomes device-1. The fault lies in
// the second chunk: testedOffset 1064960 is the 1048576 bytes of chunk 0 plus chunkOffset 16384.
// The name holds a tag, an ampersand and quotes to exercise the escaping.
const char kTwoDevices[] =
    R"({"event":"start","schema":1,"device":{"id":"1:2","name":"<b>GPU</b> & \"co\"","globalMemory":2097152,"pciBusId":"0000:65:00.0"},"seed":1,"chunks":[1048576,1048576],"testedBytes":2097152})"
    "\n"
    R"({"event":"start","schema":1,"device":{"id":"1:1","name":"Clean GPU","globalMemory":1048576},"seed":2,"chunks":[1048576],"testedBytes":1048576})"
    "\n"
    R"({"event":"fault","device":"1:2","loop":1,"test":1,"pass":1,"chunk":1,"chunkOffset":16384,"testedOffset":1064960,"expected":0,"found":1,"badWords":1,"bitCounts":[1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})"
    "\n"
    R"({"event":"pass","device":"1:2","loop":1,"test":1,"tests":8,"pass":1,"passes":4,"name":"Random data, sequential","milliseconds":10,"bytes":8388608,"gigabytesPerSecond":0.839})"
    "\n"
    R"({"event":"end","device":"1:2","outcome":"failed","exitStatus":1,"failingPasses":1,"milliseconds":50})"
    "\n"
    R"({"event":"pass","device":"1:1","loop":1,"test":1,"tests":8,"pass":1,"passes":4,"name":"Random data, sequential","milliseconds":10,"bytes":4194304,"gigabytesPerSecond":0.419})"
    "\n"
    R"({"event":"end","device":"1:1","outcome":"ok","exitStatus":0,"failingPasses":0,"milliseconds":40})"
    "\n";

// The order of the sections is that of the start events, not of the ids: 1:2 comes before 1:1. The
// device's name is expected escaped, and its raw tag must not turn up anywhere in the page.
TEST_F(ReportFiles, ADevicesRunGetsASectionForEachDeviceWithItsTextEscaped) {
  ReportReadError error;
  const std::string run = Write("run.jsonl", kTwoDevices);
  const ReportRuns runs = ReadReportRuns({run}, error);
  ASSERT_EQ(error.problem, "");
  ASSERT_EQ(runs.devices.size(), 2u);
  EXPECT_FALSE(runs.fleet);
  // The input names are passed separately from the runs and are just shown, so this one need not
  // match the file that was read. Its angle brackets check that the names are escaped too.
  const std::string page = ReportHtml(runs, {"<run>.jsonl"});
  EXPECT_NE(page.find("<section class=\"device failed\" id=\"device-0\"><h2>&lt;b&gt;GPU&lt;/b&gt; &amp; "
                      "&quot;co&quot; \u00B7 PCI 0000:65:00.0 \u00B7 run 1:2<span"),
            std::string::npos);
  EXPECT_NE(page.find("<section class=\"device ok\" id=\"device-1\"><h2>Clean GPU \u00B7 run 1:1<span"),
            std::string::npos);
  EXPECT_NE(page.find("&lt;b&gt;GPU&lt;/b&gt; &amp; &quot;co&quot;"), std::string::npos);
  EXPECT_EQ(page.find("<b>GPU"), std::string::npos);
  EXPECT_NE(page.find("From &lt;run&gt;.jsonl"), std::string::npos);
  // Regions are counted from 0 within their chunk: with 16 KiB regions, chunkOffset 16384 is the
  // first byte of region 1.
  EXPECT_NE(page.find("data-chunk=\"1\" data-region=\"1\""), std::string::npos);
  EXPECT_EQ(page.find("class=\"grid\""), std::string::npos);  // one run: no grid
  // Self-contained: no script, nothing fetched.
  for (const char* forbidden : {"<script", "src=", "@import", "url(", "<link"})
    EXPECT_EQ(page.find(forbidden), std::string::npos) << forbidden;
}

// One folder with four kinds of node: gpu1 has two finished devices, gpu2 breaks off, gpu3 has a
// file without events, and gpu4 is named in nodes.txt but has no file.
TEST_F(ReportFiles, AFleetFolderGetsAGridOfNodesWithTheirDamagedEmptyAndMissingFiles) {
  Write("gpu1.jsonl", kTwoDevices);
  // Killed in mid-line.
  Write("gpu2.jsonl", R"({"event":"start","schema":1,"device":{"name":"GPU"},"chunks":[1048576]})"
                      "\n"
                      R"({"event":"pass","loop":1,"te)");
  Write("gpu3.jsonl", "");
  // The list of nodes that should have reported. Without it nothing would tell that gpu4 is
  // absent, since a folder shows just the files that did arrive.
  Write("nodes.txt", "gpu1\ngpu2\ngpu3\ngpu4\n");
  ReportReadError error;
  const ReportRuns runs = ReadReportRuns({folder_.string()}, error);
  ASSERT_EQ(error.problem, "");
  EXPECT_TRUE(runs.fleet);
  // The cut-off line costs a note and not the whole file: the start event before it is still used,
  // which is why gpu2 can be shown as UNFINISHED. Lines are counted from 1.
  ASSERT_EQ(runs.notes, std::vector<std::string>{"gpu2.jsonl: 1 unreadable line skipped, the first at line 2"});
  const std::string page = ReportHtml(runs, {folder_.string()});
  // Checked as one string from the opening to the closing table tag, so that an extra row, column
  // or cell fails too. The device columns are sorted by id, while the links keep the order of
  // reading: 1:1 stands first but links to device-1. Outcomes without a device id go under "whole
  // node", be it a run that names none or a file that is empty or absent.
  EXPECT_NE(
      page.find("<table class=\"grid\"><tr><th>Node</th><th>whole node</th><th>1:1</th><th>1:2</th></tr>"
                "<tr><th>gpu1</th><td></td><td class=\"cell ok\"><a href=\"#device-1\">OK</a></td>"
                "<td class=\"cell failed\"><a href=\"#device-0\">FAILED</a></td></tr>"
                "<tr><th>gpu2</th><td class=\"cell unfinished\"><a "
                "href=\"#device-2\">UNFINISHED</a></td><td></td><td></td></tr>"
                "<tr><th>gpu3</th><td class=\"cell empty\"><a href=\"#device-3\">EMPTY</a></td><td></td><td></td></tr>"
                "<tr><th>gpu4</th><td class=\"cell missing\"><a "
                "href=\"#device-4\">MISSING</a></td><td></td><td></td></tr></table>"),
      std::string::npos)
      << page;
  EXPECT_NE(page.find("<li>gpu2.jsonl: 1 unreadable line skipped, the first at line 2</li>"), std::string::npos);
}

// An NVIDIA card whose row remap is pending: the card's word failed the run.
const char kHealthRun[] =
    R"({"event":"health","when":"start","source":"nvml","temperatureC":41,"correctedErrors":0,"uncorrectedErrors":0,"remappedRows":{"corrected":0,"uncorrected":0,"pending":true,"failed":false},"retiredPagesPending":false})"
    "\n"
    R"({"event":"start","schema":1,"device":{"name":"NVIDIA <A100>","globalMemory":1048576},"seed":1,"chunks":[1048576],"testedBytes":1048576})"
    "\n"
    R"({"event":"pass","loop":1,"test":1,"tests":8,"pass":1,"passes":4,"name":"Random data, sequential","milliseconds":1000,"bytes":4194304,"gigabytesPerSecond":0.004})"
    "\n"
    R"({"event":"health","when":"pass","source":"nvml","temperatureC":77,"correctedErrors":3,"uncorrectedErrors":0,"remappedRows":{"corrected":0,"uncorrected":0,"pending":true,"failed":false},"retiredPagesPending":false})"
    "\n"
    R"({"event":"end","outcome":"failed","exitStatus":1,"failingPasses":0,"milliseconds":1500,"healthReason":"rows are waiting to be remapped: reset the GPU, then test again","health":{"source":"nvml","correctedErrors":3,"uncorrectedErrors":0,"highestTemperatureC":77}})"
    "\n";

// The run has no fault and its one pass ended well, yet it counts as failed: the end event says so
// and gives the reason in healthReason, with failingPasses at 0.
TEST_F(ReportFiles, ACardsHealthGetsItsTableAndItsTemperatureBesideTheBandwidth) {
  ReportReadError error;
  const ReportRuns runs = ReadReportRuns({Write("gpu1.jsonl", kHealthRun)}, error);
  ASSERT_EQ(error.problem, "");
  ASSERT_EQ(runs.devices.size(), 1u);
  const std::string page = ReportHtml(runs, {"gpu1.jsonl"});
  EXPECT_NE(page.find("<section class=\"device failed\""), std::string::npos);
  EXPECT_NE(page.find("<p class=\"health-reason\">rows are waiting to be remapped: reset the GPU, then test "
                      "again</p>"),
            std::string::npos)
      << page;
  // The two readings are the two health events, at the start and after the pass. The health
  // summary inside the end event is not counted as a third.
  EXPECT_NE(page.find("<p>From NVIDIA's NVML, 2 readings.</p>"), std::string::npos) << page;
  // The start reading had 0 corrected errors and the later one 3. Both cells show 3, so neither
  // column is the value at the start. The same goes for the temperature further down, 41 at the
  // start and 77 in both cells.
  EXPECT_NE(page.find("<tr><th>Corrected errors</th><td class=\"number\">3</td><td class=\"number\">3</td></tr>"),
            std::string::npos)
      << page;
  // The row is marked bad because "pending" is true. The corrected errors above get a plain row
  // although their count is not zero.
  EXPECT_NE(page.find("<tr class=\"health-bad\"><th>Rows waiting to be remapped</th><td class=\"number\">yes</td>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<th>GPU temperature</th><td class=\"number\">77.0 °C</td><td class=\"number\">77.0 °C</td>"),
            std::string::npos)
      << page;
  // Nothing the card did not tell: no memory sensor, no bad pages.
  EXPECT_EQ(page.find("Memory temperature"), std::string::npos);
  EXPECT_EQ(page.find("Bad pages"), std::string::npos);
  EXPECT_LT(page.find("<h3>Bandwidth</h3>"), page.find("<h3>Temperature</h3><svg class=\"temperature\""));
  EXPECT_NE(page.find(".temperature-gpu{"), std::string::npos) << "its style";

  // A page of runs that no source knows has none of it, not even its style.
  const std::string plain = ReportHtml(ReadReportRuns({Write("run.jsonl", kTwoDevices)}, error), {"run.jsonl"});
  // The whole page is searched, its inline CSS included. The events in kTwoDevices contain none of
  // these words, so a hit could come just from markup or style that the page added itself.
  for (const char* part : {"health", "temperature", "°C"}) EXPECT_EQ(plain.find(part), std::string::npos) << part;
}

// The event tells the highest failing byte within all tested memory; the
// page places it in its chunk as it does the lowest.
TEST_F(ReportFiles, TheHighestFailingByteIsShownWithinAllTestedMemoryAndWithinItsChunk) {
  // One case of the table below. The fault fragment is spliced into a fault event and must
  // therefore be a list of fields without a comma at either end.
  struct Case {
    const char* name;
    const char* fault;  // the fault's fields after its place
    const char* shown;
  };
  // The three chunks are 268435456 bytes (0x10000000) each, so chunk 2 starts at 536870912. In the
  // second case 585105407 less that start is 48234495, or 0x2DFFFFF. The last two cases contradict
  // the chunk list: there is no chunk 5, and offset 4096 lies before chunk 1 begins, so
  // subtracting would go below zero. There the page names the chunk and leaves out the offset
  // within it.
  const Case cases[] = {
      {"in chunk 0", R"("chunk":0,"chunkOffset":4096,"testedOffset":4096,"highestChunk":0,"highestOffset":251658239)",
       "<td>0xEFFFFFF (chunk 0 + 0xEFFFFFF)</td>"},
      {"in chunk 2", R"("chunk":2,"chunkOffset":0,"testedOffset":536870912,"highestChunk":2,"highestOffset":585105407)",
       "<td>0x22DFFFFF (chunk 2 + 0x2DFFFFF)</td>"},
      {"a chunk past the list", R"("chunk":0,"chunkOffset":0,"testedOffset":0,"highestChunk":5,"highestOffset":4096)",
       "<td>0x1000 (chunk 5)</td>"},
      {"an offset outside its chunk",
       R"("chunk":0,"chunkOffset":0,"testedOffset":0,"highestChunk":1,"highestOffset":4096)",
       "<td>0x1000 (chunk 1)</td>"},
  };
  for (const Case& c : cases) {
    // The first literal is wrapped in std::string because c.fault is a plain pointer, and two
    // character pointers cannot be joined with a plus sign.
    const std::string run =
        std::string(
            R"({"event":"start","schema":1,"device":{"name":"GPU","globalMemory":1073741824},"seed":1,"chunks":[268435456,268435456,268435456]})"
            "\n"
            R"({"event":"fault","loop":1,"test":1,"pass":1,)") +
        c.fault + R"(,"expected":0,"found":1,"badWords":2})" + "\n";
    ReportReadError error;
    const ReportRuns runs = ReadReportRuns({Write("run.jsonl", run)}, error);
    ASSERT_EQ(error.problem, "") << c.name;
    const std::string page = ReportHtml(runs, {"run.jsonl"});
    EXPECT_NE(page.find(c.shown), std::string::npos) << c.name << "\n" << page;
  }
}

// A chart with nothing to draw is a sentence: a clean run has no map of
// plain memory, a run that failed in its first pass no empty bandwidth plot.
TEST_F(ReportFiles, ChartsWithNothingToDrawAreSaidInWords) {
  const std::string start =
      R"({"event":"start","schema":1,"device":{"name":"GPU","globalMemory":1048576},"seed":1,"chunks":[1048576]})"
      "\n";
  const std::string fault =
      R"({"event":"fault","loop":1,"test":1,"pass":1,"chunk":0,"chunkOffset":64,"testedOffset":64,"expected":0,"found":1,"badWords":1,"bitCounts":[1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})"
      "\n";
  const std::string pass =
      R"({"event":"pass","loop":1,"test":1,"tests":8,"pass":1,"passes":4,"name":"Random data, sequential","milliseconds":10,"bytes":4194304})"
      "\n";
  struct Case {
    const char* what;
    std::string events;
    bool map, noFaults, bandwidth;
  };
  // The events decide what can be drawn. In the second case the fault comes without a pass event,
  // so there is a map but no bandwidth to plot. In the third, passes did end, so both are drawn.
  // The newline literals join the raw strings before them at compile time, ahead of the plus
  // signs.
  const Case cases[] = {
      {"a clean run", start + pass + R"({"event":"end","outcome":"ok","exitStatus":0})" "\n", false, true, true},
      {"a fault in the first pass", start + fault + R"({"event":"end","outcome":"failed","exitStatus":1})" "\n",
       true, false, false},
      {"a fault after a pass", start + pass + fault + pass, true, false, true},
  };
  for (const Case& c : cases) {
    ReportReadError error;
    const std::string page = ReportHtml(ReadReportRuns({Write("run.jsonl", c.events)}, error), {"run.jsonl"});
    // Comparing "was found" with the flag checks both ways in one line: the map must be there when
    // expected and gone when not.
    EXPECT_EQ(page.find("class=\"memory-map\"") != std::string::npos, c.map) << c.what << "\n" << page;
    EXPECT_EQ(page.find("<p class=\"no-faults\">No faults: no pass found a bad word.</p>") != std::string::npos,
              c.noFaults)
        << c.what;
    // The two bandwidth checks are opposites: under the heading comes either the plot or the
    // sentence, and a page with neither or with both fails.
    EXPECT_EQ(page.find("<h3>Bandwidth</h3><svg") != std::string::npos, c.bandwidth) << c.what;
    EXPECT_EQ(page.find("<h3>Bandwidth</h3><p>None: no pass ended.</p>") != std::string::npos, !c.bandwidth)
        << c.what;
  }
}

// The share stops at the whole, and says why; error correction shows where
// the device reports it on, never as "off" for a device that has none.
TEST_F(ReportFiles, TheIdentityCapsTheShareAndShowsOnlyErrorCorrectionTheDeviceReports) {
  // One case: the device fields and chunks put into the start event, the exact size line expected,
  // and whether the error correction row should appear.
  struct Case {
    const char* what;
    const char* device;  // the start's device fields
    const char* chunks;
    const char* tested;
    bool errorCorrection;
  };
  // The start events carry no testedBytes here, so the tested size has to come from adding up the
  // chunks. The share is that sum over globalMemory: 1048576 of 4194304 is 25 %. In the last case
  // 2097152 of 1048576 would be 200 %, which is held at 100 % with the reason after it. Correction
  // reported as false and correction not reported at all both give no row.
  const Case cases[] = {
      {"a part, no field", R"("globalMemory":4194304)", "[1048576]",
       "<dd>1 MiB in 1 chunk of the device's 4 MiB (25 %)</dd>", false},
      {"the whole, correction off", R"("globalMemory":2097152,"errorCorrection":false)", "[1048576,1048576]",
       "<dd>2 MiB in 2 chunks of the device's 2 MiB (100 %)</dd>", false},
      {"more than reported, correction on", R"("globalMemory":1048576,"errorCorrection":true)",
       "[1048576,1048576]",
       "<dd>2 MiB in 2 chunks of the device's 1 MiB (100 %: more than the 1 MiB the driver reports)</dd>", true},
  };
  for (const Case& c : cases) {
    const std::string run = std::string(R"({"event":"start","schema":1,"device":{"name":"GPU",)") + c.device +
                            R"(},"seed":1,"chunks":)" + c.chunks + "}\n";
    ReportReadError error;
    const std::string page = ReportHtml(ReadReportRuns({Write("run.jsonl", run)}, error), {"run.jsonl"});
    EXPECT_NE(page.find(c.tested), std::string::npos) << c.what << "\n" << page;
    EXPECT_EQ(page.find("<dt>Error correction</dt><dd>on: single-bit errors are corrected before a test sees "
                        "them</dd>") != std::string::npos,
              c.errorCorrection)
        << c.what;
    // Looks for the words alone, unlike the check before it, so that a row saying "off" would fail
    // as well.
    EXPECT_EQ(page.find("Error correction") != std::string::npos, c.errorCorrection) << c.what;
  }
}

// A page sent with a returned card names the card and places its run in
// time; a run of an older program, which tells no host, is placed on its node.
TEST_F(ReportFiles, TheTitleNamesTheCardAndTheRunIsPlacedInTime) {
  // One case: the fields of the start event, the line that ends the log, and fragments that must
  // and must not be in the page.
  struct Case {
    const char* what;
    std::string start;  // after "event" and "schema"
    const char* end;
    std::vector<std::string> shown, absent;
  };
  // The title joins the ids the device gave and ends in the node, gpu07, even in the first case,
  // where the event names another host. The host row shows the event's host and falls back to the
  // node when there is none. Wall times: 4391 ms is rounded to 4.4 s, and 3723000 ms is 1 h 2 min
  // 3 s, shown without seconds and with the minutes in two digits. Without an end event there is
  // no wall time to show.
  const Case cases[] = {
      {"both ids, a host",
       R"("version":"1.2","time":"2026-12-16T02:30:36Z","host":"gpu-node-07","device":{"name":"RTX A4000","pciBusId":"0000:65:00.0","uuid":"GPU-1234"})",
       R"({"event":"end","outcome":"ok","exitStatus":0,"milliseconds":4391})",
       {"<h2>RTX A4000 \u00B7 PCI 0000:65:00.0 \u00B7 UUID GPU-1234 \u00B7 gpu07<span",
        "<dt>Date</dt><dd>2026-12-16T02:30:36Z</dd>", "<dt>Host</dt><dd>gpu-node-07</dd>",
        "<dt>Version</dt><dd>1.2</dd>", "<dt>Wall time</dt><dd>4.4 s</dd>"},
       {}},
      {"a UUID only, an hour",
       R"("version":"1.2","device":{"name":"GPU","uuid":"GPU-1234"})",
       R"({"event":"end","outcome":"ok","exitStatus":0,"milliseconds":3723000})",
       {"<h2>GPU \u00B7 UUID GPU-1234 \u00B7 gpu07<span", "<dt>Wall time</dt><dd>1 h 02 min</dd>"},
       {"<dt>Date</dt>", "PCI"}},
      {"an older run, unfinished",
       R"("device":{"name":"GPU"})",
       "",
       {"<h2>GPU \u00B7 gpu07<span", "<dt>Host</dt><dd>gpu07</dd>"},
       {"<dt>Version</dt>", "<dt>Wall time</dt>"}},
  };
  for (const Case& c : cases) {
    const std::string run =
        R"({"event":"start","schema":1,)" + c.start + R"(,"seed":1,"chunks":[1048576]})" + "\n" + c.end + "\n";
    ReportReadError error;
    // The file name matters here: gpu07.jsonl is where the node name gpu07 in the expected titles
    // comes from.
    const std::string page = ReportHtml(ReadReportRuns({Write("gpu07.jsonl", run)}, error), {"gpu07.jsonl"});
    for (const std::string& shown : c.shown) EXPECT_NE(page.find(shown), std::string::npos) << c.what << ": " << shown;
    for (const std::string& absent : c.absent)
      EXPECT_EQ(page.find(absent), std::string::npos) << c.what << ": " << absent;
    EXPECT_EQ(page.find("Cards across runs"), std::string::npos) << c.what;  // one run: no record
  }
}

// One stuck cell fails every pass at one address: one row for them, however
// the passes interleave with another address's.
TEST_F(ReportFiles, FailingPassesAtOneAddressAreOneRow) {
  // The log starts with one chunk at offset 0, so an offset within the chunk is also the offset
  // within all tested memory. That lets the helper below use one number for both.
  std::string run =
      R"({"event":"start","schema":1,"device":{"name":"GPU","globalMemory":1048576},"seed":1,"chunks":[1048576]})"
      "\n";
  // Makes a failing pass: the fault event and then the pass event of the same loop, test and pass,
  // which also carries the pass's name. Each call adds 2 bad words, with found fixed at 32.
  const auto fault = [](int loop, int pass, int offset, int expected, const char* name) {
    return R"({"event":"fault","loop":)" + std::to_string(loop) + R"(,"test":1,"pass":)" + std::to_string(pass) +
           R"(,"chunk":0,"chunkOffset":)" + std::to_string(offset) + R"(,"testedOffset":)" + std::to_string(offset) +
           R"(,"expected":)" + std::to_string(expected) + R"(,"found":32,"badWords":2})" + "\n" +
           R"({"event":"pass","loop":)" + std::to_string(loop) + R"(,"test":1,"tests":8,"pass":)" +
           std::to_string(pass) + R"(,"passes":4,"name":")" + name + R"(","milliseconds":10,"bytes":4194304})" + "\n";
  };
  // Offset 4660 (0x1234) fails in passes 1 and 3 of loop 1 and pass 4 of loop 2, with offset 64
  // (0x40) in between. The merged row therefore has 3 passes and 3 times 2, or 6, bad words.
  // Expected was 0, 1 and 0, hence "varies", while found was 32 each time and stays 0x20. The two
  // pass names are listed once each, in the order they were first seen.
  run += fault(1, 1, 4660, 0, "Random data, sequential") + fault(1, 2, 64, 0, "Random data, sequential") +
         fault(1, 3, 4660, 1, "Block copy") + fault(2, 4, 4660, 0, "Random data, sequential");
  ReportReadError error;
  const std::string page = ReportHtml(ReadReportRuns({Write("run.jsonl", run)}, error), {"run.jsonl"});
  // If the page had no such table, find would return npos and substr would throw, which the test
  // framework reports as a failure.
  const std::string table = page.substr(page.find("<table class=\"failing-passes\""));
  EXPECT_NE(table.find("<tr class=\"same-address\"><td colspan=\"3\">the same address in 3 passes, loop 1, test 1, "
                       "pass 1 to loop 2, test 1, pass 4</td><td>Random data, sequential; Block copy</td>"
                       "<td>0x1234 (chunk 0 + 0x1234)</td><td>varies</td><td>0x20</td><td class=\"number\">6</td>"),
            std::string::npos)
      << table;
  // The other address keeps its row as before, after the first.
  EXPECT_NE(table.find("</tr><tr><td class=\"number\">1</td><td class=\"number\">1</td><td class=\"number\">2</td>"
                       "<td>Random data, sequential</td><td>0x40 (chunk 0 + 0x40)</td><td>0x0</td>"),
            std::string::npos)
      << table;
  // The search runs from the second address to the end of the page, so this also expects no other
  // table after this one.
  EXPECT_EQ(table.find("<tr", table.find("0x40 (chunk 0")), std::string::npos);  // two rows in all
}

// The diagnosis before the counts, in the words of the run's summary, and
// whether a read back found the fault stored.
TEST_F(ReportFiles, AFailingRunShowsItsDiagnosisAndItsAddressesBeforeItsBadWords) {
  // One case: the optional field added to the fault event and the paragraph expected for it.
  struct Case {
    const char* reread;  // the fault's field, or ""
    const char* said;    // what the page says of it, or ""
  };
  const Case cases[] = {
      {R"(,"reread":"stored")",
       "<p class=\"stored\">Stored in the memory: read back once more, a failing byte was "
       "still wrong.</p>"},
      {R"(,"reread":"readError")",
       "<p class=\"stored\">Seen only on reading: read back once more, every failing "
       "byte held what was expected.</p>"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Expected 0 and found 32 differ in bit 5 alone, and bitCounts has its 3 at index 5, equal to
    // badWords. One address and one bit are what lead to the "single cell" finding.
    const std::string run =
        std::string(
            R"({"event":"start","schema":1,"device":{"name":"GPU","globalMemory":1048576},"seed":1,"chunks":[1048576]})"
            "\n"
            R"({"event":"fault","loop":1,"test":1,"pass":1,"chunk":0,"chunkOffset":64,"testedOffset":64,"expected":0,"found":32,"badWords":3,"bitCounts":[0,0,0,0,0,3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0])") +
        c.reread + "}\n";
    ReportReadError error;
    const ReportRuns runs = ReadReportRuns({Write("run.jsonl", run)}, error);
    ASSERT_EQ(runs.devices.size(), 1u);
    // The finding and advice are taken from Diagnose itself instead of being copied here, so the
    // page is held to the same words even when they change. Just the label and the class name are
    // fixed in this test.
    const std::optional<Diagnosis> diagnosis = Diagnose(runs.devices[0]);
    ASSERT_TRUE(diagnosis);
    const std::string page = ReportHtml(runs, {"run.jsonl"});
    const std::string shown = "<h3>Diagnosis</h3><p class=\"diagnosis singleCell\"><strong>single cell</strong>: " +
                              EscapeMarkup(diagnosis->finding) + " " + EscapeMarkup(diagnosis->advice) + "</p>";
    EXPECT_NE(page.find(shown), std::string::npos) << c.reread << "\n" << page;
    if (*c.said) {
      EXPECT_NE(page.find(c.said), std::string::npos) << c.reread;
    }
    // The paragraph must be there exactly when the case expects words for it, so a fault that
    // tells nothing of a second read is not given a result.
    EXPECT_EQ(page.find("class=\"stored\"") != std::string::npos, *c.said != '\0') << c.reread;
    EXPECT_NE(page.find("<p>1 address: 3 bad words in 1 failing pass"), std::string::npos) << c.reread;
  }
}

// Runs of one card side by side, once the report reads more than one.
TEST_F(ReportFiles, ACardRunMoreThanOnceGetsItsRecordWithThePlacesThatFailedAgain) {
  // One failed run of the same card, known by its UUID, at the given time. The offset is within
  // chunk 1, so the tested offset adds the 1048576 bytes of chunk 0. A run lasts 1800000 ms, or 30
  // minutes.
  const auto run = [](const char* time, int offset) {
    return std::string(R"({"event":"start","schema":1,"time":")") + time +
           R"(","device":{"name":"GPU","uuid":"GPU-1234","globalMemory":2097152},"seed":1,"chunks":[1048576,1048576]})"
           "\n"
           R"({"event":"fault","loop":1,"test":1,"pass":1,"chunk":1,"chunkOffset":)" +
           std::to_string(offset) + R"(,"testedOffset":)" + std::to_string(1048576 + offset) +
           R"(,"expected":0,"found":32,"badWords":1})"
           "\n"
           R"({"event":"end","outcome":"failed","exitStatus":1,"milliseconds":1800000})"
           "\n";
  };
  // Region 37 of chunk 1 (16 KiB regions) fails on two days, region 2 once.
  const std::vector<std::string> files = {Write("b.jsonl", run("2026-12-15T02:00:00Z", 37 * 16384 + 4)),
                                          Write("a.jsonl", run("2026-12-14T02:00:00Z", 37 * 16384 + 8)),
                                          Write("c.jsonl", run("2026-12-16T02:00:00Z", 2 * 16384))};
  ReportReadError error;
  const std::string page = ReportHtml(ReadReportRuns(files, error), files);
  const std::size_t record = page.find("<h2>Cards across runs</h2>");
  ASSERT_NE(record, std::string::npos) << page;
  const std::string section = page.substr(record);
  // Three runs of 30 minutes make 1 h 30 min. The offsets 37 * 16384 + 4 and + 8 share a region
  // but are two addresses, which with the one in region 2 makes 3.
  EXPECT_NE(section.find("<section class=\"card\"><h3>GPU \u00B7 UUID GPU-1234 \u00B7 a</h3><p class=\"record\">3 "
                         "runs, 1 h 30 min tested: 3 FAILED; 3 addresses failed in all.</p>"),
            std::string::npos)
      << section;
  // Oldest first, each a link to its run's section.
  EXPECT_LT(section.find("2026-12-14T02:00:00Z"), section.find("2026-12-15T02:00:00Z"));
  // The link numbers follow the order of reading, not the dates: a.jsonl is the second file
  // passed, so the oldest run is device-1.
  EXPECT_NE(section.find("<a href=\"#device-1\">FAILED</a>"), std::string::npos);
  // The list must close right after region 37. Region 2 failed in a single run and is no repeated
  // place.
  EXPECT_NE(section.find("<ul class=\"repeated-places\"><li>region 37 of chunk 1 failed in 2 of 3 runs: a fixed "
                         "place, likely one chip</li></ul>"),
            std::string::npos)
      << section;
}

TEST_F(ReportFiles, AFileThatCannotBeReadIsNamed) {
  ReportReadError error;
  const std::string missing = (folder_ / "gone.jsonl").string();
  // The readable file comes first, so the error has to name the second path, as it was passed in,
  // with the system's own text as the problem.
  ReadReportRuns({Write("a.jsonl", kTwoDevices), missing}, error);
  EXPECT_EQ(error.path, missing);
  EXPECT_EQ(error.problem, "No such file or directory");
}

}  // namespace
}  // namespace quillotron
