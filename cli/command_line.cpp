/*
 * Turns the words after the program's name into a CliRequest, or into one that holds an error and
 * the usage to print with it. ParseCommandLine describes the commands to CLI11, which stores the
 * option values of run and status as text and checks them during the parse. Only then are the
 * texts converted, by the same readers the checks used, so the conversions need no error path of
 * their own. Words that CLI11 does not know are collected rather than thrown, and are reported
 * before a missing argument.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <functional>
#include <limits>
#include <memory>

#include "cli/help_formatter.h"

namespace quillotron {

namespace {

// These bounds are those of the types the numbers end up in: ReadRunTexts casts a platform or
// device to int and a seed to 32 bits, and a larger number would change in the cast.
constexpr std::uint64_t kMostCount = std::numeric_limits<int>::max();
constexpr std::uint64_t kMostSeed = std::numeric_limits<std::uint32_t>::max();
// A week: more than any wait of a working device, and a deadline that the
// clock can always add.
constexpr std::uint64_t kMostHangTimeout = 7 * 24 * 3600;
// An hour: longer than any card takes to drop its memory clock, and the
// extended plan's four spells still end within the day.
constexpr std::uint64_t kMostIdleGap = 3600;

// The check CLI11 runs on an option's text: the reader decides, the message
// quotes the text after the option's name, which CLI11 puts first.
CLI::Validator Check(std::function<bool(const std::string&)> reads, std::string problem) {
  // CLI11 reads an empty answer as accepted and other text as the error. 'reads' and 'problem' are
  // moved into the validator because it runs during the parse, after this call has returned.
  return CLI::Validator(
      [reads = std::move(reads), problem = std::move(problem)](std::string& text) {
        return reads(text) ? std::string() : "\"" + text + "\" " + problem;
      },
      "");
}

// The lambda copies the bounds, since the parameters are gone when CLI11 calls it. With a min of
// 1, as --platform has it, 0 is refused.
CLI::Validator NumberCheck(std::uint64_t min, std::uint64_t max, std::string problem) {
  return Check([=](const std::string& text) { return ReadWholeNumber(text, min, max).has_value(); },
               std::move(problem));
}

// ReadRunTexts and ReadStatusTexts dereference ReadDuration's result without a test, which holds
// only while each duration option carries this check.
CLI::Validator DurationCheck(std::string problem) {
  return Check([](const std::string& text) { return ReadDuration(text).has_value(); }, std::move(problem));
}

// A folder's path, such as --sysfs takes: not empty, and no option's name.
CLI::Validator FolderCheck() {
  // Only the text's form is looked at, not whether the folder exists. Without the test for a dash,
  // '--sysfs --seed 7' would take --seed as the folder and leave the 7 as a stray word.
  return Check([](const std::string& text) { return !text.empty() && text[0] != '-'; }, "is not a folder's path");
}

// A --memory-limit that is a size but not one a run can claim gets its
// own message, so that "0" is not called "not a whole number".
CLI::Validator MemoryLimitCheck() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const MemoryLimitReading reading = ReadMemoryLimit(text);
        return reading.limit ? std::string() : "\"" + text + "\" " + reading.problem;
      },
      "");
}

// The values of run's options as CLI11 hands them over, checked already.
struct RunTexts {
  // An empty text means that the option was not given, and ReadRunTexts then leaves the request's
  // field alone. The checks on --json, --prometheus, --kernel-file and --sysfs refuse an empty
  // value, so that it cannot pass for an option left out.
  std::string platform, device, memoryLimit, json, plan, loops, duration, seed, devices, hangTimeout, prometheus,
      kernelFile, sysfs, maxCorrected, idleGap;
  bool allDevices = false;
  bool keepGoing = false;
  bool noSupervisor = false;
  bool noSummary = false;
};

// Binds run's options to 'texts', which CLI11 writes during the parse and which must still exist
// then. get_option throws for a name not yet added, so an option must come after those it excludes
// or needs: --devices after --platform and --device, --no-supervisor after --devices and
// --prometheus, --no-summary after --no-supervisor.
void AddRunOptions(CLI::App& run, RunTexts& texts) {
  // default_str is text for the help and is not written to the bound string. A run without
  // --platform leaves texts.platform empty, and request.platform stays as CliRequest starts it.
  run.add_option("--platform", texts.platform, "the N-th suitable platform, as `devices` counts them from 1")
      ->type_name("N")
      ->default_str("1")
      ->check(NumberCheck(1, kMostCount, "is not a number counted from 1"));
  run.add_option("--device", texts.device, "the M-th suitable device of that platform, counted from 1")
      ->type_name("M")
      ->default_str("the platform's default device")
      ->check(NumberCheck(1, kMostCount, "is not a number counted from 1"));
  // 'all' is tested apart from the list, and ReadRunTexts makes the same distinction. An exclusion
  // works both ways in CLI11, so the order of the words does not matter: '--device 1 --devices
  // all' and the reverse are both refused.
  run.add_option("--devices", texts.devices,
                 "test these devices at the same time, each in a process of its own: 'all' for every suitable "
                 "card once (no GPU on the host's memory where there is a discrete one), or a list of PLATFORM:DEVICE as `devices` counts them, PCI addresses and UUIDs, "
                 "such as 1:1,1:3 or 0000:65:00.0; not with --platform or --device")
      ->type_name("all|ID,...")
      ->check(Check([](const std::string& text) { return text == "all" || ReadDeviceList(text).has_value(); },
                    "is not 'all' or a list of different devices such as 1:1,1:3 or 0000:65:00.0"))
      ->excludes(run.get_option("--platform"))
      ->excludes(run.get_option("--device"));
  run.add_flag("--all-devices", texts.allDevices,
               "offer devices of any type, such as a processor's OpenCL device, not only GPUs");
  run.add_option("--memory-limit", texts.memoryLimit,
                 "claim memory as if the device had at most SIZE: MiB alone (1024), MiB, GiB or TiB with their "
                 "letter (512M, 16G, 1T), or a share of the device's global memory (90%)")
      ->type_name("SIZE")
      ->default_str("all the driver gives")
      ->check(MemoryLimitCheck());
  run.add_option("--plan", texts.plan,
                 "the tests to run: 'quick' covers all claimed memory with random data and its complement in one "
                 "pass, for health checks; 'standard' runs the full set of tests; 'extended' runs more tests "
                 "than the standard plan, then sends data from the host to the device and back, and ends with "
                 "idle spells of --idle-gap, each followed by a fill and check of all claimed memory as the "
                 "memory clock comes back; 'transfer' sends data from the host to the device and back and checks "
                 "it, for a card on a riser, in an enclosure or on a marginal link")
      ->type_name("quick|standard|extended|transfer")
      ->default_str("standard")
      ->check(Check([](const std::string& text) { return PlanNamed(text).has_value(); },
                    "is not a plan: quick, standard, extended or transfer"));
  run.add_option("--loops", texts.loops,
                 "run the whole plan N times, each loop with a seed of its own; 0 runs it until stopped or until "
                 "the --duration is up")
      ->type_name("N")
      ->default_str("1, or 0 with --duration")
      ->check(NumberCheck(0, std::numeric_limits<std::uint32_t>::max(), "is not a whole number of loops"));
  run.add_option("--duration", texts.duration,
                 "loop through the plan until TIME is up, then end at the start of the next pass with the "
                 "outcome of what ran; with --loops, whichever ends first")
      ->type_name("TIME")
      ->default_str("no limit")
      ->check(DurationCheck("is not a time such as 90s, 30m, 8h or 2h30m"));
  run.add_option("--seed", texts.seed,
                 "the first loop's seed, to replay a run exactly (later loops derive theirs from it)")
      ->type_name("S")
      ->default_str("from the clock")
      ->check(NumberCheck(0, kMostSeed, "is not a whole number from 0 to " + std::to_string(kMostSeed)));
  run.add_option("--hang-timeout", texts.hangTimeout,
                 "a wait for the device that lasts SECONDS plus 10 s per GiB its work goes through ends the run "
                 "as hung (error 474); 0 waits forever")
      ->type_name("SECONDS")
      ->default_str("60")
      ->check(NumberCheck(0, kMostHangTimeout, "is not a whole number of seconds up to a week (604800)"));
  // Unlike --hang-timeout, whose 0 lifts the limit, a gap of 0 is refused: the device would get no
  // idle time in which to drop its clock.
  run.add_option("--idle-gap", texts.idleGap,
                 "the extended plan's idle-gap test leaves the device idle for SECONDS before each of its bursts, "
                 "long enough for the card to drop its memory to the idle clock; longer for a card whose clock "
                 "drops slowly")
      ->type_name("SECONDS")
      ->default_str("15")
      ->check(NumberCheck(1, kMostIdleGap, "is not a whole number of seconds from 1 to an hour (3600)"));
  run.add_option("--sysfs", texts.sysfs,
                 "read the card's health on amdgpu from the sysfs at DIR, such as the host's that a container "
                 "mounts as /host/sys (see docs/health.md)")
      ->type_name("DIR")
      ->default_str("/sys")
      ->check(FolderCheck());
  // With 0, a single corrected error fails the run; without the option, such errors are only
  // counted. The request must keep the two apart, so its field is set only when a text was given.
  run.add_option("--max-corrected", texts.maxCorrected,
                 "more than N memory errors that the card corrected during the run fail it; without it they are "
                 "only counted")
      ->type_name("N")
      ->default_str("no limit")
      ->check(NumberCheck(0, std::numeric_limits<std::uint64_t>::max(), "is not a whole number of errors"));
  run.add_flag("--keep-going", texts.keepGoing,
               "a failing pass does not end the run: every failing pass is reported, the plan goes on, and "
               "the run ends FAILED");
  run.add_option("--json", texts.json,
                 "also write the run as JSON Lines to PATH, one event per line (see docs/json-lines.md); with "
                 "'-', write them to standard output and the log to standard error")
      ->type_name("PATH")
      // A forgotten path would otherwise make the next word a file's name.
      ->check(Check([](const std::string& text) { return text == "-" || (!text.empty() && text[0] != '-'); },
                    "is not a file's path or '-'"));
  // A slash at the end names a folder and is refused, and so is '-': the metrics go to a file,
  // while --json takes '-' for standard output.
  run.add_option("--prometheus", texts.prometheus,
                 "write the run's metrics to PATH in Prometheus's text format, for node_exporter's textfile "
                 "collector, replacing the file after each loop and at the end; with --devices, every device's "
                 "in one file (see docs/monitoring.md)")
      ->type_name("PATH")
      ->check(Check([](const std::string& text) { return !text.empty() && text[0] != '-' && text.back() != '/'; },
                    "is not a file's path"));
  run.add_option("--kernel-file", texts.kernelFile,
                 "build the kernels from the kernel program file at PATH, even one that is not the program's own "
                 "(for kernel development); the log and the start event name it")
      ->type_name("PATH")
      ->default_str("the program's own brcdiff.ogr, from the current folder or the data folder")
      ->check(Check([](const std::string& text) { return !text.empty() && text[0] != '-'; }, "is not a file's path"));
  // The run's own children use it; a developer may too, to follow the test
  // under a debugger. Not in the help: a user's run is always supervised.
  run.add_flag("--no-supervisor", texts.noSupervisor,
               "test the one device in this process, with no parent to outlive a driver that crashes or blocks")
      ->group("")
      ->excludes(run.get_option("--devices"))
      ->excludes(run.get_option("--prometheus"));
  // A run's children leave the summary to their parent, which prints it
  // once every line of theirs is out, or prints the table of many devices.
  run.add_flag("--no-summary", texts.noSummary, "end the log with its last line, without the run's summary")
      ->group("")
      ->needs(run.get_option("--no-supervisor"));
}

// Converts the texts once the parse has succeeded. Called earlier, or with a text that skipped its
// check, the dereferences below would be undefined behaviour. Options not given leave their fields
// with the value CliRequest starts with.
void ReadRunTexts(const RunTexts& texts, CliRequest& request) {
  // The full 64-bit range is accepted here because each option's own bounds were checked in the
  // parse; that is what lets the casts below narrow to int and 32 bits without loss.
  auto number = [](const std::string& text) { return *ReadWholeNumber(text, 0, UINT64_MAX); };
  if (!texts.platform.empty()) request.platform = static_cast<int>(number(texts.platform));
  if (!texts.device.empty()) request.device = static_cast<int>(number(texts.device));
  request.allDevices = texts.allDevices;
  if (!texts.memoryLimit.empty()) request.memoryLimit = ReadMemoryLimit(texts.memoryLimit).limit;
  if (!texts.plan.empty()) request.plan = PlanNamed(texts.plan);
  if (!texts.loops.empty()) request.loops = static_cast<std::uint32_t>(number(texts.loops));
  if (!texts.duration.empty()) request.duration = *ReadDuration(texts.duration);
  if (!texts.seed.empty()) request.seed = static_cast<std::uint32_t>(number(texts.seed));
  request.keepGoing = texts.keepGoing;
  request.noSupervisor = texts.noSupervisor;
  request.noSummary = texts.noSummary;
  if (!texts.hangTimeout.empty()) request.hangTimeout = std::chrono::seconds(number(texts.hangTimeout));
  if (!texts.idleGap.empty()) request.idleGap = std::chrono::seconds(number(texts.idleGap));
  if (!texts.json.empty()) request.jsonPath = texts.json;
  if (!texts.prometheus.empty()) request.prometheusPath = texts.prometheus;
  if (!texts.kernelFile.empty()) request.kernelFile = texts.kernelFile;
  if (!texts.sysfs.empty()) request.sysfs = texts.sysfs;
  if (!texts.maxCorrected.empty()) request.maxCorrected = number(texts.maxCorrected);
  // At most one of everyDevice and devices is set, and without --devices neither is.
  if (texts.devices == "all") {
    request.everyDevice = true;
  } else if (!texts.devices.empty()) {
    request.devices = *ReadDeviceList(texts.devices);
  }
}

// A word no command or option takes, said as the hand-written parser that
// came before CLI11 said it.
std::string UnexpectedWord(const std::string& word, bool commandExpected) {
  // The dash is tested first, so '--sed' is an unknown option even where a command is due. 'runn'
  // as the first word is an unknown command, and 'extra' after 'run' is an unexpected argument.
  if (word.starts_with("-")) return "unknown option '" + word + "'";
  if (commandExpected) return "unknown command '" + word + "'";
  return "unexpected argument '" + word + "'";
}

// Gives a refused command line as a request: the error and the usage are filled in, and 'command'
// keeps the value CliRequest starts with.
CliRequest Usage(std::string error, std::string usage) {
  CliRequest request;
  request.error = std::move(error);
  request.usage = std::move(usage);
  return request;
}

const char kProgramUsage[] =
    "Usage: quillotron-cli [--help] [--version] devices [--list|--json [--all-devices]]\n"
    "       quillotron-cli run [OPTIONS]\n"
    "       quillotron-cli report RUN.jsonl|DIR... [--html OUT.html] [--json]\n"
    "       quillotron-cli status RESULT.jsonl|DIR [--max-age TIME] [--sysfs DIR]\n"
    "Try 'quillotron-cli --help' for more information.\n";
// Written by hand, apart from AddRunOptions: a new option for users has to be added in both.
// --no-supervisor and --no-summary are left out, as in the help.
const char kRunUsage[] =
    "Usage: quillotron-cli run [--platform N --device M | --devices all|ID,...] [--all-devices]\n"
    "                          [--memory-limit SIZE] [--plan quick|standard|extended|transfer]\n"
    "                          [--loops N] [--duration TIME] [--seed S]\n"
    "                          [--keep-going] [--hang-timeout SECONDS] [--json PATH]\n"
    "                          [--prometheus PATH] [--kernel-file PATH]\n"
    "                          [--sysfs DIR] [--max-corrected N]\n"
    "                          [--idle-gap SECONDS]\n"
    "Try 'quillotron-cli run --help' for more information.\n";

const char kReportUsage[] =
    "Usage: quillotron-cli report RUN.jsonl|DIR... [--html OUT.html] [--json]\n"
    "Try 'quillotron-cli report --help' for more information.\n";

const char kReportFooter[] =
    "\nExit status: 0 the page was written and the summaries printed, 64 a usage\n"
    "error, an input that cannot be read or a page that cannot be written, 74\n"
    "summaries that cannot be written to standard output.";

const char kStatusUsage[] =
    "Usage: quillotron-cli status RESULT.jsonl|DIR [--max-age TIME] [--sysfs DIR]\n"
    "Try 'quillotron-cli status --help' for more information.\n";

const char kStatusFooter[] =
    "\nExit status, as Node Problem Detector's plugins give it: 0 every card\n"
    "passed, 1 a card has a problem (a memory fault, a hang, its own word), 2\n"
    "unknown (no result, a stale or unreadable one, a run stopped or not\n"
    "completed), 64 a usage error.";

// `status`: its options are read into `request` once parsed.
struct StatusTexts {
  std::string result, maxAge, sysfs;
};

// The caller keeps 'texts' alive through the parse. 'app' owns the command returned, so the
// pointer is good only as long as 'app' is.
CLI::App* AddStatusCommand(CLI::App& app, StatusTexts& texts) {
  CLI::App* status = app.add_subcommand(
      "status", "print one line on the cards of the last run's result and what they say now, as a Node Problem "
                "Detector plugin, and exit 0, 1 or 2 (see docs/kubernetes.md)");
  // Unknown words land in remaining() instead of ending the parse with CLI11's own message, and
  // ParseCommandLine words the error.
  status->allow_extras();
  status->footer(kStatusFooter);
  // Not marked as required: CLI11 would then report the missing file before a mistyped option.
  // ReadStatusTexts notices its absence instead.
  status->add_option("RESULT", texts.result,
                     "a run's JSON Lines file, or a folder of them: the one modified last counts")
      ->type_name("RESULT.jsonl|DIR");
  status->add_option("--max-age", texts.maxAge, "an older result tells nothing: exit 2")
      ->type_name("TIME")
      ->default_str("7d")
      ->check(DurationCheck("is not a time such as 90s, 30m, 8h, 2h30m or 7d"));
  status->add_option("--sysfs", texts.sysfs, "read the card's health on amdgpu from the sysfs at DIR, as run's")
      ->type_name("DIR")
      ->default_str("/sys")
      ->check(FolderCheck());
  return status;
}

// Gives no request when RESULT is missing, which the caller reports as a usage error. Without
// --max-age, statusMaxAge stays as CliRequest sets it, as the 7d above is only text for the help.
std::optional<CliRequest> ReadStatusTexts(const StatusTexts& texts) {
  if (texts.result.empty()) return std::nullopt;
  CliRequest request;
  request.command = CliCommand::Status;
  request.statusResult = texts.result;
  if (!texts.maxAge.empty()) request.statusMaxAge = *ReadDuration(texts.maxAge);
  if (!texts.sysfs.empty()) request.sysfs = texts.sysfs;
  return request;
}

// Ends the program's own help and also that of 'devices', which sets no footer and so inherits
// this one from the program.
const char kProgramFooter[] =
    "\nCtrl+C stops a run at the start of the next test pass; a second Ctrl+C\n"
    "ends the program at once. 'quillotron-cli help run' lists run's options.";
const char kRunFooter[] =
    "\nCtrl+C stops a run at the start of the next test pass; a second Ctrl+C\n"
    "ends the program at once.\n"
    "\n"
    "Exit status: 0 all tests OK, 1 a memory fault was found or the card's\n"
    "own word failed the run, 2 the run could not be completed, 3 stopped by\n"
    "the user, 4 no suitable device, or the device is being tested by another\n"
    "run, 64 a usage error (also a --platform, --device or --devices that\n"
    "names no device) or a --json or --prometheus path that cannot take the\n"
    "run's record, 74 the tests ended but a write of their record failed. With\n"
    "--devices, the most serious of the devices' statuses: 1 if any found a\n"
    "fault, else 2, else 3, else 0.";

}  // namespace

// Takes the words after the program's name. A command line with several mistakes is refused for
// the first of these: what CLI11 throws in the parse, a second command, an unknown word, a missing
// argument. So 'run --lops 2 --loops x' is refused for the x, not for --lops, because the check on
// --loops throws within the parse.
CliRequest ParseCommandLine(const std::vector<std::string>& args) {
  CLI::App app("Tests the memory of graphics cards through OpenCL.", "quillotron-cli");
  app.allow_extras();
  // Set before the options and commands are added, because CLI11 copies these defaults into them
  // at that moment. A repeated option takes its last value, so '--loops 1 --loops 5' means 5, and
  // '--keep-going=no' is refused rather than read as the flag turned off.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->disable_flag_override();
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(kProgramFooter);
  bool version = false;
  app.add_flag("-V,--version", version, "show the version and exit");
  CLI::App* devices = app.add_subcommand(
      "devices", "print the Devices Log: every OpenCL platform and device with its properties, then the devices "
                 "suitable for a test");
  devices->allow_extras();
  bool devicesJson = false, devicesList = false, devicesAllTypes = false;
  CLI::Option* json = devices->add_flag(
      "--json", devicesJson,
      "instead, print each device a run may be given as one JSON object per line: its PLATFORM:DEVICE id, "
      "platform, name, type, memory, PCI address and UUID");
  devices
      ->add_flag("--list", devicesList,
                 "instead, print each device a run may be given on one line: its PLATFORM:DEVICE id, as run "
                 "takes it, the name, the memory, and the PCI address and UUID where the driver tells them")
      ->excludes(json);
  devices->add_flag("--all-devices", devicesAllTypes,
                    "with --json or --list, devices of any type, as run's --all-devices");
  CLI::App* run = app.add_subcommand(
      "run", "run the memory tests and print the execution log as the run goes");
  run->allow_extras();
  run->footer(kRunFooter);
  RunTexts texts;
  AddRunOptions(*run, texts);
  CLI::App* report = app.add_subcommand(
      "report", "write one HTML page of runs' JSON Lines: each device's verdict, a map of its memory shaded by bad "
                "words, its failing bits, its bandwidth and its failing passes; or each device's summary as a "
                "JSON line (see docs/report.md)");
  report->allow_extras();
  report->footer(kReportFooter);
  // Takes as many words as are given: 'report a b' gives two inputs. An empty list after the parse
  // means that no RUN was named.
  std::vector<std::string> reportInputs;
  std::string reportHtml;
  report->add_option("RUN", reportInputs,
                     "a run's JSON Lines file, of one device or many, or a fleet's folder of them, one file per node")
      ->type_name("RUN.jsonl|DIR...");
  // Both are required, but checked after the words CLI11 did not know, so
  // that a mistyped option is named as such.
  report->add_option("--html", reportHtml, "write the page to PATH (this, --json or both)")
      ->type_name("PATH")
      ->check(Check([](const std::string& text) { return !text.empty() && text[0] != '-' && text.back() != '/'; },
                    "is not a file's path"));
  bool reportJson = false;
  report->add_flag("--json", reportJson,
                   "print each device's summary to standard output, one JSON object a line, then a line for each "
                   "card's record across the runs (see docs/json-lines.md)");
  StatusTexts statusTexts;
  CLI::App* status = AddStatusCommand(app, statusTexts);

  // The word people type for help works as well as the option, for the
  // program and for each of its commands.
  if (!args.empty() && args.front() == "help") {
    // Parsed again from the start as --help. The recursion goes one level deep, here and below,
    // since the first word is then --help or a command's name, and no command is called help.
    if (args.size() == 1) return ParseCommandLine({"--help"});
    const auto named = [&](const CLI::App* command) { return command->get_name() == args[1]; };
    // With a filter, get_subcommands searches the commands that exist; without one, as further
    // down, it returns those found on the command line. A word too many is reported first: 'help
    // run x' is an unexpected argument 'x', 'help foo' an unknown command 'foo'.
    if (args.size() > 2 || app.get_subcommands(named).empty())
      return Usage(args.size() > 2 ? UnexpectedWord(args[2], false) : UnexpectedWord(args[1], true), kProgramUsage);
    return ParseCommandLine({args[1], "--help"});
  }

  // The usage of the first command given, or the program's.
  auto usageOf = [&](const CLI::App* command) {
    if (command == status) return kStatusUsage;
    return command == run ? kRunUsage : command == report ? kReportUsage : kProgramUsage;
  };
  // CLI11's parse of a vector reads from its back, so the words go in reversed: {run, --seed, 7}
  // becomes {7, --seed, run}.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    CliRequest request;
    request.command = CliCommand::Help;
    // CallForHelp is a ParseError too, so its handler has to come first, or a call for help would
    // end as a usage error. help() on the program gives the help of the command parsed, so 'run
    // --help' shows run's options.
    request.helpText = app.help();
    return request;
  } catch (const CLI::ParseError& error) {
    std::string message = error.what();
    // CLI11 names a flag given a value without its dashes.
    const std::string override = " was given a disallowed flag override";
    // '--keep-going=no' arrives as "keep-going was given a disallowed flag override" and leaves as
    // "--keep-going takes no value". Other messages stay as CLI11 gives them.
    if (message.ends_with(override)) message = "--" + message.substr(0, message.size() - override.size()) + " takes no value";
    const auto given = app.get_subcommands();
    return Usage(message, usageOf(given.empty() ? nullptr : given.front()));
  }

  // CLI11 takes a second command word as a second command.
  if (app.get_subcommands().size() > 1) {
    // 'run report' ends here as an unexpected argument 'report', with run's usage. Without this
    // test the branches below would act on one of the two commands and drop the other.
    CLI::App* second = app.get_subcommands()[1];
    return Usage(UnexpectedWord(second->get_name(), false), usageOf(app.get_subcommands()[0]));
  }
  // A word left with the program itself stood where a command was expected, hence the true. These
  // tests have to come before the request is built: an unknown word would otherwise be ignored, or
  // hidden behind a message such as 'RUN is required'.
  if (!app.remaining().empty()) return Usage(UnexpectedWord(app.remaining().front(), true), kProgramUsage);
  if (!devices->remaining().empty())
    return Usage(UnexpectedWord(devices->remaining().front(), false), kProgramUsage);
  if (!run->remaining().empty()) return Usage(UnexpectedWord(run->remaining().front(), false), kRunUsage);
  if (!report->remaining().empty())
    return Usage(UnexpectedWord(report->remaining().front(), false), kReportUsage);
  if (!status->remaining().empty())
    return Usage(UnexpectedWord(status->remaining().front(), false), kStatusUsage);
  CliRequest request;
  // The flag is tested before the commands, so '--version run' asks for the version and not for a
  // run.
  if (version) {
    request.command = CliCommand::Version;
  } else if (devices->parsed()) {
    request.command = CliCommand::Devices;
    request.devicesJson = devicesJson;
    request.devicesList = devicesList;
    request.allDevices = devicesAllTypes;
  } else if (run->parsed()) {
    request.command = CliCommand::Run;
    ReadRunTexts(texts, request);
  } else if (report->parsed()) {
    // No unknown word is left at this point, so the argument is absent and not mistyped. Either
    // output is enough: with --json alone, reportHtmlPath stays empty.
    if (reportInputs.empty()) return Usage("RUN is required", kReportUsage);
    if (reportHtml.empty() && !reportJson) return Usage("--html is required, or --json", kReportUsage);
    request.command = CliCommand::Report;
    request.reportInputs = std::move(reportInputs);
    request.reportHtmlPath = std::move(reportHtml);
    request.reportJson = reportJson;
  } else if (status->parsed()) {
    std::optional<CliRequest> statusRequest = ReadStatusTexts(statusTexts);
    if (!statusRequest) return Usage("RESULT is required", kStatusUsage);
    // Replaces the request as a whole, which loses nothing, as no field of it has been set on this
    // path.
    request = std::move(*statusRequest);
  } else {
    return Usage("no command given", kProgramUsage);
  }
  return request;
}

}  // namespace quillotron
