/*
 * Pins down the exact text of the event lines and the writer's behavior over a sequence of calls.
 * The parameterized suite makes some calls on a fresh writer, compares the file's bytes with a
 * literal while the stream is still open, and then runs the shared schema check. The single tests
 * after it cover event order, the tested share, the limit on listed bytes, invalid UTF-8 and a
 * failed write. The small builders at the top supply input whose values recur in the expected
 * literals, so the two must be changed together.
 */
#include "cli/json_lines_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>

#include "run/progress_message.h"
#include "run/run_options.h"
#include "testing/json_lines_schema.h"

namespace quillotron {
namespace {

namespace fs = std::filesystem;

// 2026-12-16T10:00:00Z
constexpr std::time_t kStart = 1797415200;

PlatformInfo Platform() {
  PlatformInfo platform;
  platform.name = "Portable Computing Language";
  platform.version = "OpenCL 3.0 PoCL 3.1";
  return platform;
}

// The name is a parameter so that a test can put bytes in it that are not UTF-8. Error correction
// is not set here, and the start lines expect false for it.
DeviceInfo Device(std::string name = "cpu-haswell") {
  DeviceInfo device;
  device.name = std::move(name);
  device.version = "OpenCL 3.0 PoCL HSTR: cpu";
  device.driverVersion = "3.1";
  // The ull suffix matters: 24 << 30 does not fit an int. The start lines show the result,
  // 25769803776, and the tested share is worked out against it.
  device.globalMemSize = 24ull << 30;
  return device;
}

// Many values lie above 2^32 or differ from their neighbors, so that a narrowed number or two
// swapped fields would change the line.
FaultReport Fault() {
  FaultReport fault{};
  fault.chunk = 2;
  fault.chunkOffset = 0xFFFFFFF0u;
  // Chunk 2 begins at 2 * 2^32 = 8589934592; adding the chunk offset 4294967280 gives 12884901872,
  // the number in the expected line.
  fault.testedOffset = 0x2FFFFFFF0ull;  // above 2^32: two lower chunks of 4 GiB
  fault.expected = 0xAA;
  fault.found = 0xAB;
  fault.badWords = 5000000000ull;
  // Bit 0 gets a count beyond 32 bits and the other bits get their own index, so a shifted or
  // reordered array shows at once.
  for (std::uint64_t b = 0; b < 32; ++b) fault.bitCounts[b] = b == 0 ? 5000000000ull : b;
  fault.map = {ChunkFaultMap{2, 0x4000000, {}}};
  // The failing offset 0xFFFFFFF0 divided by the region size 0x4000000 is 63, so the count sits in
  // the last region of a 4 GiB chunk, and the line must carry the array to its end.
  fault.map[0].badWords[63] = 5000000000ull;
  fault.highestChunk = 2;
  fault.highestOffset = 0x2FFFFFFFFull;
  // Two entries, matching addressCount; the second is the last byte of chunk 2 and so agrees with
  // highestOffset.
  fault.addresses = {FailingByte{2, 0xFFFFFFF0u, 0x2FFFFFFF0ull, 0xAA, 0xAB},
                     FailingByte{2, 0xFFFFFFFFu, 0x2FFFFFFFFull, 0x00, 0xFF}};
  fault.addressCount = 2;
  // The low bytes are the 0xAA and 0xAB given above as expected and found. The two words differ in
  // bit 0 alone.
  fault.expectedWord = 0xFFFFFFAAu;
  fault.foundWord = 0xFFFFFFABu;
  return fault;
}

// The file a writer writes, read through a handle of its own: what a monitor
// following the file sees while the writer still has it open.
class WriterFile {
 public:
  // The process id in the name keeps test processes that run side by side off each other's file.
  // Within one process the path is the same each time, so two of these must not be alive together.
  WriterFile()
      : path_(fs::path(::testing::TempDir()) / ("quillotron_json_" + std::to_string(getpid()) + ".jsonl")),
        file_(std::fopen(path_.c_str(), "w")) {
    EXPECT_NE(file_, nullptr) << path_;
  }
  // Closes the stream that the writer was lent, so a test declares this object before its writer,
  // and the writer is then destroyed first.
  ~WriterFile() {
    if (file_ != nullptr) std::fclose(file_);
    fs::remove(path_);
  }
  // A copy would close the same stream a second time and remove the file under the first owner.
  WriterFile(const WriterFile&) = delete;
  WriterFile& operator=(const WriterFile&) = delete;

  std::FILE* get() const { return file_; }
  // Opens the file anew on each call and so sees what has left the writer's buffer; a line written
  // but not flushed would be missing from the text.
  std::string Text() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  // Must stay ahead of file_: members are initialized in the order of declaration, and fopen takes
  // its name from this one.
  fs::path path_;
  std::FILE* file_;
};

struct LineCase {
  const char* name;
  std::function<void(JsonLinesWriter&)> calls;
  // May hold several events with a line break between them, as the idle case with its loop event
  // does.
  std::string line;  // what the calls write, without its line break; "" for nothing

  // GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure,
  // instead of the bytes of the struct.
  friend void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }
};

class JsonLine : public ::testing::TestWithParam<LineCase> {};

// Each case's calls write exactly its line, already flushed, and the line
// holds what the shared schema requires.
TEST_P(JsonLine, IsWrittenWholeAndFlushed) {
  const LineCase& c = GetParam();
  WriterFile file;
  JsonLinesWriter writer(file.get());
  writer.SetDevice(Platform(), Device(), kStart);
  c.calls(writer);
  // An empty expectation means a file of no bytes at all, not one blank line.
  const std::string expected = c.line.empty() ? "" : c.line + "\n";
  // Read before anything closes the stream, which is what makes this a test of flushing as well as
  // of the text.
  EXPECT_EQ(file.Text(), expected);
  EXPECT_EQ(writer.WriteError(), 0);
  const testkit::JsonLinesCheck check = testkit::CheckJsonLines(file.Text());
  EXPECT_TRUE(check.problems.empty()) << ::testing::PrintToString(check.problems);
}

// The total is fixed at 8 tests. The idle cases pass test number 14 all the same, which does no
// harm because an idle line does not give the total.
PassStart Pass(int test, int pass, int passes, std::string name) { return {test, 8, pass, passes, std::move(name)}; }

// An NVIDIA card that knows every reading NVML gives.
CardHealth NvmlHealth() {
  // The source is left as constructed, and the expected line shows it as nvml.
  CardHealth health;
  health.errorCorrection = true;
  health.temperatureC = 61;
  health.memoryClockMHz = 1593;
  // The largest 64-bit value: going through a double or a signed integer would alter its digits.
  health.correctedErrors = 18446744073709551615ull;
  // A known count of 0 must appear in the line, unlike a reading that is unknown.
  health.uncorrectedErrors = 0;
  health.remappedRows = RemappedRows{.corrected = 2, .uncorrected = 1, .pending = true, .failed = false};
  health.retiredPagesPending = false;
  return health;
}

HealthOutcome Outcome(std::string reason) {
  HealthOutcome outcome;
  outcome.source = HealthSource::Amdgpu;
  outcome.correctedErrors = 12;
  outcome.uncorrectedErrors = 1;
  outcome.badPagesAdded = 1;
  // Has more digits than the line may show; the end event is expected to give 7.2.
  outcome.correctedPerHour = 7.2000004;
  outcome.highestTemperatureC = 88.5;
  outcome.highestMemoryTemperatureC = 94;
  outcome.reason = std::move(reason);
  return outcome;
}

// The fault event of Fault(), in the pass `pass` names, ending in `tail`.
std::string FaultLine(const std::string& pass, const std::string& tail) {
  // `pass` goes in without commas around it, while `tail` brings its own leading comma, so an
  // empty tail gives the fault without optional fields.
  return R"({"event":"fault",)" + pass +
         R"(,"chunk":2,"chunkOffset":4294967280,"testedOffset":12884901872,"expected":170,"found":171,)"
         R"("badWords":5000000000,"bitCounts":[5000000000,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,)"
         R"(22,23,24,25,26,27,28,29,30,31],"map":[{"chunk":2,"regionBytes":67108864,"badWords":[)"
         R"(0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,)"
         R"(0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,)"
         R"(5000000000]}],"highestChunk":2,"highestOffset":12884901887,)"
         R"("addresses":[{"chunk":2,"chunkOffset":4294967280,"testedOffset":12884901872,"expected":170,)"
         R"("found":171},{"chunk":2,"chunkOffset":4294967295,"testedOffset":12884901887,"expected":0,)"
         R"("found":255}],"addressCount":2,"expectedWord":4294967210,"foundWord":4294967211)" +
         tail + "}";
}

// The start's "host" and its comma: the name of the machine the test runs on.
std::string HostField() {
  // Asks for the name the same way the writer does, so the start lines match on whatever machine
  // runs the test; a failed call gives an empty name on both sides.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  return std::string(R"("host":")") + name + R"(",)";
}

// The last argument names the tests after their cases, so a case name must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Events, JsonLine,
    ::testing::Values(
        LineCase{
            "StartWithChunksOver4GiB",
            [](JsonLinesWriter& w) {
              w.KernelFileRead({"/usr/share/quillotron/brcdiff.ogr", std::string(64, 'a'), true});
              // The seed is the largest 32-bit value and would read -1 if it were printed as
              // signed. The chunks add up to 8590983160, which 32 bits cannot hold.
              w.RunStarted(4294967295u, {4294967292ull, 4294967292ull, 1048576});
            },
            R"({"event":"start","schema":1,"version":"1.2","time":"2026-12-16T10:00:00Z",)" + HostField() +
                R"("platform":{"name":"Portable Computing Language","version":"OpenCL 3.0 PoCL 3.1"},)"
                R"("device":{"name":"cpu-haswell","version":"OpenCL 3.0 PoCL HSTR: cpu","driver":"3.1",)"
                R"("globalMemory":25769803776,"errorCorrection":false},"plan":"standard",)"
                R"("kernelFile":{"path":"/usr/share/quillotron/brcdiff.ogr",)"
                R"("sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","own":true},"seed":4294967295,)"
                R"("chunks":[4294967292,4294967292,1048576],"testedBytes":8590983160})"},
        LineCase{
            "StartOfTheChosenPlan",
            [](JsonLinesWriter& w) {
              // Has to come before RunStarted, whose line quotes it. The case above leaves it out
              // and gets the standard plan.
              w.SetPlan(PlanChoice::Quick);
              w.KernelFileRead({"/home/ann/kernels/brcdiff.ogr", std::string(64, '0'), false});
              w.RunStarted(7, {4096});
            },
            R"({"event":"start","schema":1,"version":"1.2","time":"2026-12-16T10:00:00Z",)" + HostField() +
                R"("platform":{"name":"Portable Computing Language","version":"OpenCL 3.0 PoCL 3.1"},)"
                R"("device":{"name":"cpu-haswell","version":"OpenCL 3.0 PoCL HSTR: cpu","driver":"3.1",)"
                R"("globalMemory":25769803776,"errorCorrection":false},"plan":"quick",)"
                R"("kernelFile":{"path":"/home/ann/kernels/brcdiff.ogr",)"
                R"("sha256":"0000000000000000000000000000000000000000000000000000000000000000","own":false},"seed":7,)"
                R"("chunks":[4096],"testedBytes":4096})"},
        LineCase{"PassStartAloneWritesNothing",
                 [](JsonLinesWriter& w) { w.PassStarted(Pass(1, 1, 4, "Random data, sequential")); }, ""},
        LineCase{"PassWithItsRate",
                 [](JsonLinesWriter& w) {
                   w.PassStarted(Pass(1, 2, 4, "Random data, sequential"));
                   // 6,000,000,000 bytes in 1500 ms make 4.0; the rate is a double and keeps its
                   // decimal point even when it is whole.
                   w.PassEnded({1500, 6000000000ull});
                 },
                 R"({"event":"pass","loop":1,"test":1,"tests":8,"pass":2,"passes":4,"name":"Random data, sequential",)"
                 R"("milliseconds":1500,"bytes":6000000000,"gigabytesPerSecond":4.0})"},
        LineCase{"PassRateToThreeDecimals",
                 [](JsonLinesWriter& w) {
                   w.PassStarted(Pass(8, 14, 14, "Walking inversions, stride 13 bits"));
                   // 10,000 bytes in 3 ms are 0.00333 * 10^9 bytes per second, rounded to 0.003.
                   w.PassEnded({3, 10000});
                 },
                 R"({"event":"pass","loop":1,"test":8,"tests":8,"pass":14,"passes":14,)"
                 R"("name":"Walking inversions, stride 13 bits","milliseconds":3,"bytes":10000,)"
                 R"("gigabytesPerSecond":0.003})"},
        LineCase{"PassOfNoMeasurableTimeCountsAsOneMillisecond",
                 [](JsonLinesWriter& w) {
                   w.PassStarted(Pass(2, 1, 2, "Block copy"));
                   // The rate is worked out as if for 1 ms, 2,000,000 / 10^6 = 2.0, yet the line
                   // still tells the 0 ms that were measured.
                   w.PassEnded({0, 2000000});
                 },
                 R"({"event":"pass","loop":1,"test":2,"tests":8,"pass":1,"passes":2,"name":"Block copy",)"
                 R"("milliseconds":0,"bytes":2000000,"gigabytesPerSecond":2.0})"},
        LineCase{"TransferPassWithItsBusRatesEachWay",
                 [](JsonLinesWriter& w) {
                   using std::chrono::nanoseconds;
                   w.PassStarted(Pass(1, 1, 1, "Transfer, host to device and back"));
                   // To the device, 10^9 bytes in 0.25 s give 4.0; to the host, 1,234,567 bytes in
                   // 1 ms give 1.234567, rounded to 1.235. The different numbers would also show
                   // the two directions swapped.
                   w.PassEnded({2000, 8000000000ull,
                                BusTime{{1000000000, nanoseconds{250000000}}, {1234567, nanoseconds{1000000}}}});
                 },
                 R"({"event":"pass","loop":1,"test":1,"tests":8,"pass":1,"passes":1,)"
                 R"("name":"Transfer, host to device and back","milliseconds":2000,"bytes":8000000000,)"
                 R"("gigabytesPerSecond":4.0,"toDeviceGigabytesPerSecond":4.0,"toHostGigabytesPerSecond":1.235})"},
        LineCase{"FaultOfTheLastPassStarted",
                 [](JsonLinesWriter& w) {
                   w.PassStarted(Pass(1, 1, 4, "Random data, sequential"));
                   // Replaces the first pass although that one never ended, so the fault must name
                   // test 3, pass 5.
                   w.PassStarted(Pass(3, 5, 6, "Walking inversions, stride 5 bits"));
                   w.FaultFound(Fault());
                 },
                 FaultLine(R"("loop":1,"test":3,"pass":5)", "")},
        LineCase{
            "FaultWithAStoredReread",
            [](JsonLinesWriter& w) {
              w.PassStarted(Pass(1, 1, 4, "Random data, sequential"));
              FaultReport fault = Fault();
              // The second read gives 0xAB again, the wrong byte found at first, so the line says
              // stored, with 171.
              fault.reread = Reread{.stored = true, .byte = 0xAB};
              w.FaultFound(fault);
            },
            FaultLine(R"("loop":1,"test":1,"pass":1)", R"(,"reread":"stored","rereadByte":171)")},
        LineCase{
            "FaultWithAWrongRead",
            [](JsonLinesWriter& w) {
              w.PassStarted(Pass(1, 1, 4, "Random data, sequential"));
              FaultReport fault = Fault();
              // Here the second read gives the expected 0xAA, 170 in the line: the first read was
              // at fault and not what the memory held.
              fault.reread = Reread{.stored = false, .byte = 0xAA};
              w.FaultFound(fault);
            },
            FaultLine(R"("loop":1,"test":1,"pass":1)", R"(,"reread":"readError","rereadByte":170)")},
        LineCase{"IdleSpellWithTheClockBeforeAndAfter",
                 [](JsonLinesWriter& w) {
                   // Writes a line of its own and also sets the loop that the idle line below must
                   // quote.
                   w.LoopStarted(2, 3, 9);
                   w.PassStarted(Pass(14, 3, 4, "Idle gaps, fill and check after each spell"));
                   w.IdleSpellEnded({15002, 1593, 405});
                 },
                 R"({"event":"loop","loop":2,"loops":3,"seed":9})"
                 "\n"
                 R"({"event":"idle","loop":2,"test":14,"pass":3,"milliseconds":15002,)"
                 R"("memoryClockBeforeMHz":1593,"memoryClockAfterMHz":405})"},
        // Unknown stays out, never 0.
        LineCase{"IdleSpellWithoutAClock",
                 [](JsonLinesWriter& w) {
                   w.PassStarted(Pass(14, 1, 4, "Idle gaps, fill and check after each spell"));
                   w.IdleSpellEnded({1000, std::nullopt, std::nullopt});
                 },
                 R"({"event":"idle","loop":1,"test":14,"pass":1,"milliseconds":1000})"},
        LineCase{
            "HealthOfAnNvidiaCard", [](JsonLinesWriter& w) { w.HealthRead(HealthWhen::Start, NvmlHealth()); },
            R"({"event":"health","when":"start","source":"nvml","errorCorrection":true,"temperatureC":61.0,"memoryClockMHz":1593,)"
            R"("correctedErrors":18446744073709551615,"uncorrectedErrors":0,)"
            R"("remappedRows":{"corrected":2,"uncorrected":1,"pending":true,"failed":false},)"
            R"("retiredPagesPending":false})"},
        LineCase{"HealthOfAnAmdCardAfterAPass",
                 [](JsonLinesWriter& w) {
                   CardHealth health;
                   // The remaining readings of this card stay unset, errorCorrection among them,
                   // and their keys must be missing from the line.
                   health.source = HealthSource::Amdgpu;
                   health.temperatureC = 45.5;
                   health.memoryTemperatureC = 52;
                   health.correctedErrors = 3;
                   health.uncorrectedErrors = 1;
                   health.retiredPagesPending = true;
                   health.badPages = 4;
                   w.HealthRead(HealthWhen::Pass, health);
                 },
                 R"({"event":"health","when":"pass","source":"amdgpu","temperatureC":45.5,"memoryTemperatureC":52.0,)"
                 R"("correctedErrors":3,"uncorrectedErrors":1,"retiredPagesPending":true,"badPages":4})"},
        // Unknown stays out, never 0; a sensor's NaN or infinity is unknown.
        LineCase{"HealthWithOnlyTheSourceKnown",
                 [](JsonLinesWriter& w) {
                   CardHealth health;
                   // JSON has no way to write NaN or infinity, so these temperatures have to be
                   // dropped before the line is built, not written as null.
                   health.temperatureC = std::nan("");
                   health.memoryTemperatureC = -std::numeric_limits<double>::infinity();
                   // The block is present but nothing in it is known, which gives an empty object
                   // and not a missing key.
                   health.remappedRows = RemappedRows{};
                   w.HealthRead(HealthWhen::End, health);
                 },
                 R"({"event":"health","when":"end","source":"nvml","remappedRows":{}})"},
        LineCase{
            "EndWithTheCardsReason",
            [](JsonLinesWriter& w) {
              // The outcome is failed while failingPasses stays 0, since no fault was reported:
              // here the card's own count is the reason. The empty message writes no key.
              w.RunEnded({.outcome = OutcomeFailed,
                          .exitStatus = 1,
                          .milliseconds = 10,
                          .message = "",
                          .hung = false,
                          .health = Outcome("the card counted 1 uncorrectable memory error during the run")});
            },
            R"({"event":"end","outcome":"failed","exitStatus":1,"failingPasses":0,"milliseconds":10,)"
            R"("healthReason":"the card counted 1 uncorrectable memory error during the run",)"
            R"("health":{"source":"amdgpu","correctedErrors":12,"uncorrectedErrors":1,"badPagesAdded":1,)"
            R"("correctedPerHour":7.2,"highestTemperatureC":88.5,"highestMemoryTemperatureC":94.0},"loops":0,"passes":0,"distinctAddresses":0,"wallSeconds":0.01})"},
        LineCase{
            "EndOfAHealthyCardTellsOnlyWhatIsKnown",
            [](JsonLinesWriter& w) {
              HealthOutcome outcome;
              // Zero errors is a known reading and stays in; the NaN below it is dropped, and
              // without a reason there is no healthReason.
              outcome.correctedErrors = 0;
              outcome.highestTemperatureC = std::nan("");
              w.RunEnded({.outcome = OutcomeOk,
                          .exitStatus = 0,
                          .milliseconds = 10,
                          .message = "",
                          .hung = false,
                          .health = outcome});
            },
            R"({"event":"end","outcome":"ok","exitStatus":0,"failingPasses":0,"milliseconds":10,)"
            R"("health":{"source":"nvml","correctedErrors":0},"loops":0,"passes":0,"distinctAddresses":0,"wallSeconds":0.01})"},
        LineCase{"ErrorWithANegativeCode",
                 [](JsonLinesWriter& w) { w.ErrorReported(-5, "Error building program!", {}); },
                 R"({"event":"error","code":-5,"message":"Error building program!"})"},
        LineCase{"ErrorMessageEscaped",
                 [](JsonLinesWriter& w) { w.ErrorReported(85, "Cannot open file \"brc\\diff\".ogr\n", {}); },
                 R"({"event":"error","code":85,"message":"Cannot open file \"brc\\diff\".ogr\n"})"},
        LineCase{"ErrorOfAFailedOpenClCallNamesItsResult",
                 [](JsonLinesWriter& w) {
                   // The first field of the detail is the OpenCL result, which the line gives by
                   // name; the program's own number, 5240, stays in code.
                   w.ErrorReported(5240, "Error starting copyBlocks kernel!", {-5, std::nullopt, std::nullopt});
                 },
                 R"({"event":"error","code":5240,"message":"Error starting copyBlocks kernel!",)"
                 R"("openclStatus":"CL_OUT_OF_RESOURCES"})"},
        LineCase{"ErrorWithAResultOpenClDoesNotName",
                 [](JsonLinesWriter& w) {
                   // A result without a known name must still reach the reader, so the number
                   // itself is written. The {} in second place is an absent log, not an empty one.
                   w.ErrorReported(470, "Cannot create OpenCL command buffer.", {-9999, {}, std::nullopt});
                 },
                 R"({"event":"error","code":470,"message":"Cannot create OpenCL command buffer.",)"
                 R"("openclStatus":"CL error -9999"})"},
        LineCase{"BuildErrorCarriesTheDriversLog",
                 [](JsonLinesWriter& w) {
                   // The log holds quotes, a line break and a tab; they must come out escaped, or
                   // the event would spread over two lines.
                   w.ErrorReported(5, "Error: OpenCL program compilation failed!",
                                   {-11, "<source>:3:1: error: expected \"}\"\n\tkernel void", std::nullopt});
                 },
                 R"({"event":"error","code":5,"message":"Error: OpenCL program compilation failed!",)"
                 R"("openclStatus":"CL_BUILD_PROGRAM_FAILURE",)"
                 R"("buildLog":"<source>:3:1: error: expected \"}\"\n\tkernel void"})"},
        LineCase{"BuildErrorWithAnEmptyLogStillHasTheField",
                 [](JsonLinesWriter& w) {
                   // An empty string is still a value, so the key appears; std::nullopt would
                   // leave it out.
                   w.ErrorReported(5, "Error: OpenCL program compilation failed!", {-11, "", std::nullopt});
                 },
                 R"({"event":"error","code":5,"message":"Error: OpenCL program compilation failed!",)"
                 R"("openclStatus":"CL_BUILD_PROGRAM_FAILURE","buildLog":""})"},
        LineCase{"ALaunchTheDriverEndedEarlyNamesItsKernel",
                 [](JsonLinesWriter& w) {
                   w.ErrorReported(472, "Error: The driver ended kernel CopyBlocksCheck early: 0 of 1024 work-items finished!",
                                   {std::nullopt, std::nullopt, "CopyBlocksCheck"});
                 },
                 R"({"event":"error","code":472,)"
                 R"("message":"Error: The driver ended kernel CopyBlocksCheck early: 0 of 1024 work-items finished!",)"
                 R"("kernel":"CopyBlocksCheck"})"},
        LineCase{
            "AHungDeviceIsMarked",
            [](JsonLinesWriter& w) { w.ErrorReported(474, "The device did not finish the read within 60 s!", {}); },
            R"({"event":"error","code":474,"message":"The device did not finish the read within 60 s!","hung":true})"},
        LineCase{
            "EndAfterAHang",
            [](JsonLinesWriter& w) {
              // The end takes its mark from this field. It does not look back at earlier errors,
              // and none was reported here.
              w.RunEnded({.outcome = OutcomeError, .exitStatus = 2, .milliseconds = 10, .message = "", .hung = true});
            },
            R"({"event":"end","outcome":"incomplete","exitStatus":2,"failingPasses":0,"milliseconds":10,"hung":true,"loops":0,"passes":0,"distinctAddresses":0,"wallSeconds":0.01})"},
        LineCase{
            "EndOk",
            [](JsonLinesWriter& w) {
              // The duration is beyond 32 bits, and 123456789012 ms must become 123456789.012 s
              // without losing a digit. The fields not listed keep their defaults: no hang, no
              // health.
              w.RunEnded({OutcomeOk, 0, 123456789012, ""});
            },
            R"({"event":"end","outcome":"ok","exitStatus":0,"failingPasses":0,"milliseconds":123456789012,"loops":0,"passes":0,"distinctAddresses":0,"wallSeconds":123456789.012})"},
        LineCase{
            "EndFailed",
            [](JsonLinesWriter& w) {
              w.RunEnded({OutcomeFailed, 1, 10, ""});
            },
            R"({"event":"end","outcome":"failed","exitStatus":1,"failingPasses":0,"milliseconds":10,"loops":0,"passes":0,"distinctAddresses":0,"wallSeconds":0.01})"},
        LineCase{
            "EndStopped",
            [](JsonLinesWriter& w) {
              // The exit status is written as the caller gives it; the writer does not derive it
              // from the outcome.
              w.RunEnded({OutcomeStopped, 3, 10, ""});
            },
            R"({"event":"end","outcome":"stopped","exitStatus":3,"failingPasses":0,"milliseconds":10,"loops":0,"passes":0,"distinctAddresses":0,"wallSeconds":0.01})"},
        LineCase{
            "EndAfterAnError",
            [](JsonLinesWriter& w) {
              w.RunEnded({OutcomeError, 2, 10, ""});
            },
            R"({"event":"end","outcome":"incomplete","exitStatus":2,"failingPasses":0,"milliseconds":10,"loops":0,"passes":0,"distinctAddresses":0,"wallSeconds":0.01})"},
        LineCase{
            "EndWithoutAnyRun",
            [](JsonLinesWriter& w) {
              // Shares the name incomplete with a run that ended in an error; the message tells
              // them apart. As no run started, there is no testedBytes, although the device's
              // memory is known.
              w.RunEnded({OutcomeNone, 4, 7, "No suitable OpenCL platforms or devices found."});
            },
            R"({"event":"end","outcome":"incomplete","exitStatus":4,"failingPasses":0,"milliseconds":7,)"
            R"("message":"No suitable OpenCL platforms or devices found.","loops":0,"passes":0,"distinctAddresses":0,"wallSeconds":0.007})"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(JsonLinesWriter, WritesOneLinePerEventInTheOrderCalled) {
  WriterFile file;
  JsonLinesWriter writer(file.get());
  writer.SetDevice(Platform(), Device(), kStart);
  writer.RunStarted(7, {16u << 20, 16u << 20});
  for (int pass = 1; pass <= 2; ++pass) {
    // Adds no line, which is why the names checked below hold two pass events for two passes.
    writer.PassStarted(Pass(2, pass, 2, "Block copy"));
    writer.PassEnded({100, 1000});
  }
  writer.ErrorReported(5240, "Error starting copyBlocks kernel!", ErrorDetail{-5, std::nullopt, std::nullopt});
  writer.RunEnded({OutcomeError, 2, 250, ""});
  // A worker that a forced end left running adds nothing after the end.
  writer.PassEnded({100, 1000});
  // A second end is dropped like any other late event, so the first outcome stands.
  writer.RunEnded({OutcomeStopped, 3, 260, ""});
  const testkit::JsonLinesCheck check = testkit::CheckJsonLines(file.Text());
  EXPECT_TRUE(check.problems.empty()) << ::testing::PrintToString(check.problems);
  EXPECT_EQ(testkit::EventNames(check), (std::vector<std::string>{"start", "pass", "pass", "error", "end"}));
  // Index 0 is the start, so index 2 is the second pass line.
  EXPECT_EQ(check.events[2]["pass"], 2);
}

// The end tells the memory tested when the run ended: after a driver took
// chunks back, the smaller sum; never a share beyond the whole device (24 GiB).
TEST(JsonLinesWriter, EndTellsTheMemoryTestedAtTheEnd) {
  constexpr std::uint64_t kGiB = 1ull << 30;
  struct Case {
    std::vector<std::uint64_t> claimed;
    std::vector<std::uint64_t> claimedAgain;  // empty: the driver took nothing back
    std::uint64_t testedBytes;
    double testedShare;
  };
  // Against the device's 24 GiB, 12 GiB are 0.5. In the second case the 6 GiB claimed again
  // replace the first 24 and give 0.25. The third claims 32 GiB, and the share must stop at 1.0.
  for (const Case& c : {Case{{6 * kGiB, 6 * kGiB}, {}, 12 * kGiB, 0.5},
                        Case{{16 * kGiB, 8 * kGiB}, {4 * kGiB, 2 * kGiB}, 6 * kGiB, 0.25},
                        Case{{16 * kGiB, 16 * kGiB}, {}, 32 * kGiB, 1.0}}) {
    WriterFile file;
    JsonLinesWriter writer(file.get());
    writer.SetDevice(Platform(), Device(), kStart);
    writer.RunStarted(7, c.claimed);
    if (!c.claimedAgain.empty()) writer.ChunksClaimedAgain(c.claimedAgain);
    writer.RunEnded({OutcomeOk, 0, 10, ""});
    const testkit::JsonLinesCheck check = testkit::CheckJsonLines(file.Text());
    // Ends the test here on a bad file, before back() is called on its events.
    ASSERT_TRUE(check.problems.empty()) << ::testing::PrintToString(check.problems);
    const nlohmann::json& end = check.events.back();
    EXPECT_EQ(end["testedBytes"], c.testedBytes) << c.testedBytes;
    EXPECT_DOUBLE_EQ(end["testedShare"].get<double>(), c.testedShare) << c.testedBytes;
  }
}

// A pass keeps up to 4,096 distinct failing bytes; its event lists the
// lowest 256 of them, counts them all, and says so only when there were more.
TEST(JsonLinesWriter, FaultListsTheLowestFailingBytesAndSaysWhenMoreWereNamed) {
  struct Case {
    std::size_t kept;
    bool cut;
    std::size_t listed;
  };
  // The sizes stand on both sides of the 256-entry limit. At 257 the list is shortened but the
  // flag stays away, because the flag tells that the pass itself kept fewer bytes than failed.
  for (const Case& c :
       {Case{0, false, 0}, Case{1, false, 1}, Case{256, false, 256}, Case{257, false, 256}, Case{4096, true, 256}}) {
    SCOPED_TRACE(testing::Message() << c.kept << " kept");
    FaultReport fault = Fault();
    fault.addresses.clear();
    for (std::size_t i = 0; i < c.kept; ++i) {
      const std::uint32_t offset = static_cast<std::uint32_t>(4 * i);
      // Chunks 0 and 1 are 4 GiB each, so chunk 2 starts at 2 << 32. The found byte wraps after
      // 255, which the check below allows for with i % 256.
      fault.addresses.push_back(FailingByte{2, offset, (2ull << 32) + offset, 0x55, static_cast<std::uint8_t>(i)});
    }
    fault.addressCount = static_cast<std::uint32_t>(c.kept);
    fault.addressesCut = c.cut;
    WriterFile file;
    JsonLinesWriter writer(file.get());
    writer.SetDevice(Platform(), Device(), kStart);
    // Three chunks of 4 GiB, so that chunk 2 and the offsets in it lie within the memory the start
    // event tells of.
    writer.RunStarted(7, {4ull << 30, 4ull << 30, 4ull << 30});
    writer.PassStarted(Pass(1, 1, 4, "Random data, sequential"));
    writer.FaultFound(fault);
    const testkit::JsonLinesCheck check = testkit::CheckJsonLines(file.Text());
    ASSERT_TRUE(check.problems.empty()) << ::testing::PrintToString(check.problems);
    const nlohmann::json& event = check.events.back();
    // Must stop the test on a mismatch: the loop below indexes a const array, where nlohmann's
    // operator[] does not check the range.
    ASSERT_EQ(event["addresses"].size(), c.listed);
    for (std::size_t i = 0; i < c.listed; ++i) {
      EXPECT_EQ(event["addresses"][i]["chunkOffset"], 4 * i);
      EXPECT_EQ(event["addresses"][i]["testedOffset"], (2ull << 32) + 4 * i);
      EXPECT_EQ(event["addresses"][i]["found"], i % 256);
    }
    EXPECT_EQ(event["addressCount"], c.kept);
    // The key itself is tested, not just its value: when nothing was cut it has to be absent, not
    // false.
    EXPECT_EQ(event.contains("addressesCut"), c.cut);
    EXPECT_EQ(event.value("addressesCut", false), c.cut);
  }
}

// A driver's name need not be UTF-8; the line still goes out, as valid JSON.
TEST(JsonLinesWriter, ReplacesTextThatIsNotUtf8) {
  WriterFile file;
  JsonLinesWriter writer(file.get());
  // Neither 0xFF nor 0xFE can occur in UTF-8, so the two bytes become two replacement characters,
  // EF BF BD each.
  writer.SetDevice(Platform(), Device("GPU \xff\xfe"), kStart);
  writer.RunStarted(1, {4096});
  const testkit::JsonLinesCheck check = testkit::CheckJsonLines(file.Text());
  ASSERT_TRUE(check.problems.empty()) << ::testing::PrintToString(check.problems);
  EXPECT_EQ(check.events.at(0)["device"]["name"], "GPU \xEF\xBF\xBD\xEF\xBF\xBD");
  // Replacing bytes does not count as a failure to write.
  EXPECT_EQ(writer.WriteError(), 0);
}

// A full disk: the command tells the user of the first line that failed.
TEST(JsonLinesWriter, AFailedWriteIsRemembered) {
  // On Linux a write to this device fails with ENOSPC once the data leaves the stream's buffer, so
  // the error seen right after the call also shows that the line was flushed.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
  JsonLinesWriter writer(full);
  writer.ErrorReported(85, "Cannot open file brcdiff.ogr", {});
  EXPECT_EQ(writer.WriteError(), ENOSPC);
  writer.RunEnded({OutcomeError, 2, 1, ""});
  // The first error must outlast the later call.
  EXPECT_EQ(writer.WriteError(), ENOSPC);
  // The writer does not own the stream, so the test closes it, after its last use.
  std::fclose(full);
}

}  // namespace
}  // namespace quillotron
