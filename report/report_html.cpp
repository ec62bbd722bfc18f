#include "report/report_html.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "common/number_format.h"
#include "events/card_record.h"
#include "events/diagnosis.h"
#include "events/tested_share.h"
#include "report/report_health.h"
#include "report/report_markup.h"
#include "report/report_svg.h"

namespace quillotron {

namespace {

constexpr char kStyle[] = R"(
body{font:14px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;color:#1d2733;margin:24px auto;max-width:960px;padding:0 16px}
h1{font-size:22px;margin:0 0 4px}h2{font-size:18px;margin:0 0 8px}h3{font-size:14px;margin:18px 0 6px}
.sources,.note{color:#5a6673}
section.device{border:1px solid #d4dbe3;border-radius:6px;padding:14px 18px;margin:18px 0}
.verdict{display:inline-block;font-weight:700;padding:1px 8px;border-radius:4px;margin-left:8px;color:#fff;background:#7a8694}
.ok .verdict,.cell.ok{background:#2e8540;color:#fff}.failed .verdict,.cell.failed{background:#c0222f;color:#fff}
.stopped .verdict,.cell.stopped{background:#5b6f8a;color:#fff}
.incomplete .verdict,.unfinished .verdict,.cell.incomplete,.cell.unfinished{background:#d98a00;color:#fff}
.cell.empty,.cell.missing,.cell.unreadable,.cell.other{background:#7a8694;color:#fff}
dl{display:grid;grid-template-columns:max-content auto;gap:2px 14px;margin:0}dt{color:#5a6673}dd{margin:0}
table{border-collapse:collapse}th,td{padding:3px 8px;border-bottom:1px solid #e3e8ee;text-align:left}
td.number{text-align:right;font-variant-numeric:tabular-nums}
table.grid td.cell{text-align:center;padding:0}table.grid td.cell a{display:block;padding:4px 10px;color:inherit;text-decoration:none}
svg{display:block;max-width:100%;height:auto}
svg .label{font:10px system-ui,sans-serif;fill:#5a6673}
.chunk{fill:#e4eaf0}.region.lit{stroke:#5c0010;stroke-width:.5}
.shade1{fill:#fcbba1}.shade2{fill:#fc9272}.shade3{fill:#fb6a4a}.shade4{fill:#ef3b2c}.shade5{fill:#cb181d}.shade6{fill:#a50f15}.shade7{fill:#67000d}
.legend span{display:inline-block;width:14px;height:10px;margin:0 2px 0 10px;vertical-align:middle}
.legend .clean{background:#e4eaf0}.legend .shade1{background:#fcbba1}.legend .shade2{background:#fc9272}.legend .shade3{background:#fb6a4a}
.legend .shade4{background:#ef3b2c}.legend .shade5{background:#cb181d}.legend .shade6{background:#a50f15}.legend .shade7{background:#67000d}
.bit{fill:#c9d2dc}.bit.wrong{fill:#c0222f}.byte-edge{stroke:#9aa5b1;stroke-dasharray:3 3}
.plot{fill:#f6f8fa;stroke:#d4dbe3}.rate{fill:none;stroke:#1f5fa8;stroke-width:1.5}.rate-band{fill:#1f5fa8;fill-opacity:.18}
.loop-start{stroke:#9aa5b1;stroke-dasharray:2 4}
.diagnosis{border-left:4px solid #c0222f;padding:2px 10px;margin:10px 0}.diagnosis strong{text-transform:capitalize}
section.card{border:1px solid #d4dbe3;border-radius:6px;padding:14px 18px;margin:18px 0;background:#f6f8fa}
)";

// Only on a page with a card's health, so that every other page stays as it
// was.
constexpr char kHealthStyle[] = R"(.temperature-gpu{fill:none;stroke:#c0222f;stroke-width:1.5}
.temperature-memory{fill:none;stroke:#d98a00;stroke-width:1.5;stroke-dasharray:5 3}
.health-reason{font-weight:700;color:#c0222f}tr.health-bad td{color:#c0222f;font-weight:700}
)";

// The outcomes the page colours; any other shows as "other".
const char* const kOutcomes[] = {"ok", "failed", "stopped", "incomplete", "unfinished", "empty", "missing", "unreadable"};

constexpr std::size_t kMostGridColumns = 256;
// Counts added over a file stop here, as the fold's do.
constexpr std::uint64_t kMostCount = std::numeric_limits<std::uint64_t>::max();
// The repeated places a card's record lists, the most repeated first: past
// them, a card is failing all over, which the count says.
constexpr std::size_t kMostListedPlaces = 16;

std::string OutcomeClass(const std::string& outcome) {
  for (const char* known : kOutcomes) {
    if (outcome == known) return known;
  }
  return "other";
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string Anchor(std::size_t index) { return "device-" + std::to_string(index); }

// "vm 1:2": where the device is, as the page names it.
std::string Place(const DeviceSummary& device) {
  if (device.device.empty()) return device.node;
  return device.node + " " + device.device;
}

// "NVIDIA A100 · PCI 0000:65:00.0 · UUID … · gpu01 1:2": the card by its
// name and the ids its driver tells, then where it ran, so that a page sent
// with a returned card names that card.
std::string CardTitle(const std::string& name, const std::string& pciBusId, const std::string& uuid,
                      const std::string& place) {
  std::string title;
  for (const std::string& part :
       {name, pciBusId.empty() ? std::string() : "PCI " + pciBusId, uuid.empty() ? std::string() : "UUID " + uuid}) {
    if (!part.empty()) title += part + " \u00B7 ";
  }
  return title + place;
}

std::string CardTitle(const DeviceSummary& device) {
  return CardTitle(device.name, device.pciBusId, device.uuid, Place(device));
}

std::string Row(const std::string& term, const std::string& escapedValue) {
  return "<dt>" + term + "</dt><dd>" + escapedValue + "</dd>";
}

// When and where the run was, and by which program: what places a page in
// time once it has left the machine.
std::string RunPlace(const DeviceSummary& device) {
  std::string rows;
  if (!device.time.empty()) rows += Row("Date", EscapeMarkup(device.time));
  // An older run tells no host: its file's name is the node's.
  rows += Row("Host", EscapeMarkup(device.host.empty() ? device.node : device.host));
  if (!device.version.empty()) rows += Row("Version", EscapeMarkup(device.version));
  if (device.milliseconds) rows += Row("Wall time", FormatDuration(*device.milliseconds));
  return rows;
}

std::string Identity(const DeviceSummary& device) {
  std::string rows = RunPlace(device);
  if (!device.boardName.empty()) rows += Row("Board", EscapeMarkup(device.boardName));
  if (!device.name.empty()) rows += Row("Device", EscapeMarkup(device.name));
  if (!device.pciBusId.empty()) rows += Row("PCI address", EscapeMarkup(device.pciBusId));
  if (!device.uuid.empty()) rows += Row("UUID", EscapeMarkup(device.uuid));
  if (!device.platform.empty()) rows += Row("Platform", EscapeMarkup(device.platform));
  if (!device.driver.empty()) rows += Row("Driver", EscapeMarkup(device.driver));
  if (device.started) {
    std::uint64_t tested = 0;
    for (const std::uint64_t chunk : device.chunks) tested += chunk;
    std::string memory = FormatBytes(tested) + " in " + std::to_string(device.chunks.size()) + " chunk" +
                         (device.chunks.size() == 1 ? "" : "s");
    if (device.globalMemory > 0) {
      const double percent = 100.0 * TestedShare(tested, device.globalMemory);
      memory += " of the device's " + FormatBytes(device.globalMemory) + " (" +
                (tested > 0 && percent < 1 ? std::string("under 1") : FormatFixed(percent, 0)) + " %";
      // A driver may give more than it reports; the share stops at the whole.
      if (tested > device.globalMemory)
        memory += ": more than the " + FormatBytes(device.globalMemory) + " the driver reports";
      memory += ")";
    }
    rows += Row("Tested", memory);
    // A device that tells none, or tells it is off, has no correction a
    // reader must allow for.
    if (device.errorCorrection)
      rows += Row("Error correction", "on: single-bit errors are corrected before a test sees them");
    rows += Row("Seed", std::to_string(device.seed));
  }
  rows += Row("Passes", std::to_string(device.passes) + " in " + std::to_string(device.loops) + " loop" +
                            (device.loops == 1 ? "" : "s") + ", " + FormatDuration(device.bandwidth.Milliseconds()));
  if (device.errorCode)
    rows += Row("Error", std::to_string(*device.errorCode) + ": " + EscapeMarkup(device.errorMessage));
  if (!device.message.empty()) rows += Row("Ended", EscapeMarkup(device.message));
  if (device.hung) rows += Row("Hung", "the device did not finish its work in time");
  if (device.exitStatus) rows += Row("Exit status", std::to_string(*device.exitStatus));
  return "<dl>" + rows + "</dl>";
}

std::string Legend() {
  std::string legend = "<p class=\"legend\">Bad words in a region:<span class=\"clean\"></span>none";
  const char* const steps[] = {"1", "10", "100", "1000", "10<sup>4</sup>", "10<sup>5</sup>", "10<sup>6</sup> or more"};
  for (int shade = 1; shade <= kShades; ++shade)
    legend += "<span class=\"shade" + std::to_string(shade) + "\"></span>" + steps[shade - 1];
  return legend + "</p>";
}

// "1 address", "at least 4,096 addresses": the distinct failing bytes, which
// say more than the bad words, which count one cell again in every pass.
std::string AddressCount(std::uint64_t count, bool atLeast) {
  return (atLeast ? "at least " : "") + FormatThousands(count) + (count == 1 ? " address" : " addresses");
}

std::string DiagnosisText(const DeviceSummary& device) {
  const std::optional<Diagnosis> diagnosis = Diagnose(device);
  if (!diagnosis) return "";
  std::string text = "<h3>Diagnosis</h3><p class=\"diagnosis " + std::string(DiagnosisName(diagnosis->kind)) +
                     "\"><strong>" + DiagnosisWords(diagnosis->kind) +
                     "</strong>: " + EscapeMarkup(diagnosis->finding) + " " + EscapeMarkup(diagnosis->advice) + "</p>";
  if (diagnosis->stored)
    text += *diagnosis->stored
                ? "<p class=\"stored\">Stored in the memory: read back once more, a failing byte was still wrong.</p>"
                : "<p class=\"stored\">Seen only on reading: read back once more, every failing byte held what was "
                  "expected.</p>";
  return text;
}

// A sentence on how the bad words spread, which tells one bad cell from a
// data line or a dead region.
std::string Spread(const DeviceSummary& device) {
  const auto regions = RegionBadWords(device);
  std::size_t lit = 0, chunks = 0;
  for (const auto& chunk : regions) {
    const auto count =
        static_cast<std::size_t>(std::count_if(chunk.begin(), chunk.end(), [](auto w) { return w > 0; }));
    lit += count;
    chunks += count > 0;
  }
  const auto bits = std::count_if(device.bitCounts.begin(), device.bitCounts.end(), [](auto w) { return w > 0; });
  return "<p>" + AddressCount(device.addresses.Count(), device.addresses.AtLeast()) + ": " +
         std::to_string(device.badWords) + " bad word" + (device.badWords == 1 ? "" : "s") + " in " +
         std::to_string(device.faults) + " failing pass" + (device.faults == 1 ? "" : "es") + ", in " +
         std::to_string(lit) + " region" + (lit == 1 ? "" : "s") + " of " + std::to_string(chunks) + " chunk" +
         (chunks == 1 ? "" : "s") + "; " + std::to_string(bits) + " of 32 bit positions wrong.</p>";
}

// The kept failing passes whose lowest failing byte is the same, in the
// order first met: one stuck cell fails every pass at one address, and is
// one row, not a row a pass.
struct PassGroup {
  std::vector<const FailingPass*> passes;
};

std::vector<PassGroup> GroupByAddress(const std::vector<FailingPass>& passes) {
  std::vector<PassGroup> groups;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> byPlace;
  for (const FailingPass& pass : passes) {
    const auto [found, added] = byPlace.try_emplace({pass.chunk, pass.chunkOffset}, groups.size());
    if (added) groups.emplace_back();
    groups[found->second].passes.push_back(&pass);
  }
  return groups;
}

std::string PassName(const FailingPass& pass) {
  return "loop " + std::to_string(pass.loop) + ", test " + std::to_string(pass.test) + ", pass " +
         std::to_string(pass.pass);
}

// The group's value of a field when every pass had the same, else "varies".
template <typename Field>
std::string Common(const PassGroup& group, Field field) {
  const std::uint64_t first = field(*group.passes.front());
  for (const FailingPass* pass : group.passes) {
    if (field(*pass) != first) return "varies";
  }
  return FormatHex(first);
}

std::string TestNames(const PassGroup& group) {
  constexpr std::size_t kMostNames = 8;
  std::vector<std::string> names;
  for (const FailingPass* pass : group.passes) {
    if (!pass->name.empty() && std::find(names.begin(), names.end(), pass->name) == names.end())
      names.push_back(pass->name);
  }
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kMostNames; ++i)
    text += (i == 0 ? "" : "; ") + EscapeMarkup(names[i]);
  if (names.size() > kMostNames) text += "; and " + std::to_string(names.size() - kMostNames) + " more";
  return text;
}

std::string HighestByte(const FailingPass& pass) {
  if (!pass.highestOffset) return "";
  std::string text = FormatHex(*pass.highestOffset);
  if (pass.highestChunkOffset)
    text += " (chunk " + std::to_string(*pass.highestChunk) + " + " + FormatHex(*pass.highestChunkOffset) + ")";
  else if (pass.highestChunk)
    text += " (chunk " + std::to_string(*pass.highestChunk) + ")";
  return text;
}

std::string FailingPasses(const DeviceSummary& device) {
  bool highest = false;
  for (const FailingPass& pass : device.failingPasses) highest = highest || pass.highestOffset.has_value();
  std::string table =
      "<table class=\"failing-passes\"><tr><th>Loop</th><th>Test</th><th>Pass</th><th>Name</th>"
      "<th>Lowest failing byte</th><th>Expected</th><th>Found</th><th>Bad words</th>";
  table += highest ? "<th>Highest failing byte</th></tr>" : "</tr>";
  for (const PassGroup& group : GroupByAddress(device.failingPasses)) {
    const FailingPass& first = *group.passes.front();
    const FailingPass& last = *group.passes.back();
    if (group.passes.size() == 1) {
      table += "<tr><td class=\"number\">" + std::to_string(first.loop) + "</td><td class=\"number\">" +
               std::to_string(first.test) + "</td><td class=\"number\">" + std::to_string(first.pass) + "</td>";
    } else {
      table += "<tr class=\"same-address\"><td colspan=\"3\">the same address in " +
               std::to_string(group.passes.size()) + " passes, " + PassName(first) + " to " + PassName(last) + "</td>";
    }
    std::uint64_t badWords = 0;
    const FailingPass* top = &first;
    for (const FailingPass* pass : group.passes) {
      badWords = badWords > kMostCount - pass->badWords ? kMostCount : badWords + pass->badWords;
      if (pass->highestOffset && (!top->highestOffset || *pass->highestOffset > *top->highestOffset)) top = pass;
    }
    table += "<td>" + TestNames(group) + "</td><td>" + FormatPlace(first.testedOffset, first.chunk, first.chunkOffset) +
             "</td><td>" + Common(group, [](const FailingPass& p) { return p.expected; }) + "</td><td>" +
             Common(group, [](const FailingPass& p) { return p.found; }) + "</td><td class=\"number\">" +
             std::to_string(badWords) + "</td>";
    if (highest) table += "<td>" + HighestByte(*top) + "</td>";
    table += "</tr>";
  }
  table += "</table>";
  if (device.faults > device.failingPasses.size()) {
    table += "<p class=\"note\">and " + std::to_string(device.faults - device.failingPasses.size()) +
             " more failing passes, not listed.</p>";
  }
  return table;
}

std::string DeviceSection(const DeviceSummary& device, std::size_t index) {
  const std::string outcome = OutcomeOf(device);
  std::string html = "<section class=\"device " + OutcomeClass(outcome) + "\" id=\"" + Anchor(index) + "\"><h2>" +
                     EscapeMarkup(CardTitle(device)) + "<span class=\"verdict\">" + EscapeMarkup(Upper(outcome)) +
                     "</span></h2>";
  if (device.presence == DeviceSummary::Presence::Missing) return html + "<p>The node left no file.</p></section>";
  if (device.presence == DeviceSummary::Presence::Empty)
    return html + "<p>The node's file holds no readable event.</p></section>";
  if (device.presence == DeviceSummary::Presence::Unreadable)
    return html + "<p>The node's file could not be read: " + EscapeMarkup(device.problem) + ".</p></section>";
  html += Identity(device);
  if (device.health) html += "<h3>The card's health</h3>" + HealthTable(*device.health);
  // A clean run's map would show plain memory only.
  if (device.faults == 0) {
    if (device.started) html += "<p class=\"no-faults\">No faults: no pass found a bad word.</p>";
  } else if (const std::string map = MemoryMapSvg(device); !map.empty()) {
    html +=
        "<h3>Tested memory</h3><p class=\"note\">One row per chunk, chunk 0 at the top, each in 64 regions, "
        "its lowest addresses at the left.</p>" +
        map + Legend();
    bool cut = device.spansCut;
    RegionBadWords(device, &cut);
    if (cut)
      html += "<p class=\"note\">Not every bad word is drawn: the file places them in more places than a run "
              "does.</p>";
  }
  if (device.faults > 0) html += DiagnosisText(device) + Spread(device);
  // A clean run has no bits to draw: the map's words say so.
  if (device.faults > 0) html += "<h3>Failing bits</h3>" + BitBarsSvg(device.bitCounts);
  if (const std::string chart = BandwidthSvg(device.bandwidth); !chart.empty())
    html += "<h3>Bandwidth</h3>" + chart;
  else if (device.started)
    html += "<h3>Bandwidth</h3><p>None: no pass ended.</p>";
  if (device.health) {
    if (const std::string chart = TemperatureSvg(device.health->temperatures, device.bandwidth.Milliseconds());
        !chart.empty())
      html += "<h3>Temperature</h3>" + chart;
  }
  html += "<h3>Failing passes</h3>";
  html += device.faults > 0 ? FailingPasses(device) : "<p>None.</p>";
  return html + "</section>";
}

// Orders "1:2" before "1:10", and the whole node's column first.
bool DeviceBefore(const std::string& a, const std::string& b) {
  auto key = [](const std::string& id) {
    std::vector<std::pair<std::size_t, std::string>> parts;
    std::size_t at = 0;
    while (at <= id.size()) {
      std::size_t end = id.find(':', at);
      if (end == std::string::npos) end = id.size();
      std::string part = id.substr(at, end - at);
      part.erase(0, std::min(part.find_first_not_of('0'), part.size()));
      parts.emplace_back(part.size(), part);
      at = end + 1;
    }
    return parts;
  };
  return key(a) < key(b);
}

std::string FleetGrid(const ReportRuns& runs) {
  // Rows and columns in the order first met; each cell found by its node and
  // device, so that the grid takes time in step with the devices read.
  std::vector<std::string> nodes, devices;
  std::map<std::string, std::map<std::string, std::size_t>> cells;
  std::set<std::string> seenDevices;
  for (std::size_t i = 0; i < runs.devices.size(); ++i) {
    const DeviceSummary& device = runs.devices[i];
    auto [row, newNode] = cells.try_emplace(device.node);
    if (newNode) nodes.push_back(device.node);
    row->second.try_emplace(device.device, i);
    if (seenDevices.insert(device.device).second) devices.push_back(device.device);
  }
  std::sort(devices.begin(), devices.end(), DeviceBefore);
  // Files that each name other devices would make the grid as wide as all
  // of them; every device keeps its section below.
  const std::size_t hidden = devices.size() > kMostGridColumns ? devices.size() - kMostGridColumns : 0;
  devices.resize(devices.size() - hidden);
  std::string grid = "<h2>Nodes and devices</h2>";
  if (hidden > 0)
    grid += "<p class=\"note\">The grid shows the first " + std::to_string(kMostGridColumns) + " devices; " +
            std::to_string(hidden) + " more have their sections below.</p>";
  grid += "<table class=\"grid\"><tr><th>Node</th>";
  for (const std::string& device : devices)
    grid += "<th>" + (device.empty() ? std::string("whole node") : EscapeMarkup(device)) + "</th>";
  grid += "</tr>";
  for (const std::string& node : nodes) {
    grid += "<tr><th>" + EscapeMarkup(node) + "</th>";
    const auto& row = cells.at(node);
    for (const std::string& id : devices) {
      auto found = row.find(id);
      if (found == row.end()) {
        grid += "<td></td>";
        continue;
      }
      const std::string outcome = OutcomeOf(runs.devices[found->second]);
      grid += "<td class=\"cell " + OutcomeClass(outcome) + "\"><a href=\"#" + Anchor(found->second) + "\">" +
              EscapeMarkup(Upper(outcome)) + "</a></td>";
    }
    grid += "</tr>";
  }
  return grid + "</table>";
}

// A card's runs side by side, for a card the report read more than one run
// of: a place that fails in several runs is a fixed fault, which no run
// shows alone.
std::string RecordSection(const CardRecord& record, const ReportRuns& runs) {
  const DeviceSummary& first = runs.devices[record.runs.front()];
  std::string html = "<section class=\"card\"><h3>" +
                     EscapeMarkup(CardTitle(record.name, record.pciBusId, record.uuid, Place(first))) + "</h3>";
  std::string outcomes;
  for (const char* outcome : kOutcomes) {
    if (auto count = record.outcomes.find(outcome); count != record.outcomes.end())
      outcomes += (outcomes.empty() ? "" : ", ") + std::to_string(count->second) + " " + Upper(outcome);
  }
  html += "<p class=\"record\">" + std::to_string(record.runs.size()) + " runs, " +
          FormatDuration(record.milliseconds) + " tested: " + EscapeMarkup(outcomes) + "; " +
          (record.distinctAddresses > 0
               ? AddressCount(record.distinctAddresses, record.addressesAtLeast) + " failed in all.</p>"
               : std::string("no address failed.</p>"));
  html +=
      "<table class=\"card-runs\"><tr><th>Date</th><th>Host</th><th>Node</th><th>Outcome</th><th>Wall time</th>"
      "<th>Failing passes</th><th>Addresses</th></tr>";
  for (const std::size_t index : record.runs) {
    const DeviceSummary& run = runs.devices[index];
    const std::string outcome = OutcomeOf(run);
    html += "<tr><td>" + EscapeMarkup(run.time) + "</td><td>" + EscapeMarkup(run.host.empty() ? run.node : run.host) +
            "</td><td>" + EscapeMarkup(Place(run)) + "</td><td class=\"cell " + OutcomeClass(outcome) +
            "\"><a href=\"#" + Anchor(index) + "\">" + EscapeMarkup(Upper(outcome)) + "</a></td><td>" +
            (run.milliseconds ? FormatDuration(*run.milliseconds) : std::string()) + "</td><td class=\"number\">" +
            std::to_string(run.faults) + "</td><td class=\"number\">" +
            (run.faults > 0 ? AddressCount(run.addresses.Count(), run.addresses.AtLeast()) : std::string("0")) +
            "</td></tr>";
  }
  html += "</table>";
  if (record.repeatedPlaces.empty()) return html + "<p>No place failed in more than one run.</p></section>";
  std::vector<RepeatedPlace> places = record.repeatedPlaces;
  std::stable_sort(places.begin(), places.end(),
                   [](const RepeatedPlace& a, const RepeatedPlace& b) { return a.runs > b.runs; });
  html += "<ul class=\"repeated-places\">";
  for (std::size_t i = 0; i < places.size() && i < kMostListedPlaces; ++i)
    html += "<li>" + RepeatedPlaceSentence(places[i], record.runs.size()) + "</li>";
  html += "</ul>";
  if (places.size() > kMostListedPlaces)
    html += "<p class=\"note\">and " + std::to_string(places.size() - kMostListedPlaces) +
            " more regions that failed in more than one run.</p>";
  return html + "</section>";
}

std::string CardRecordsSection(const ReportRuns& runs) {
  std::string html;
  for (const CardRecord& record : CardRecords(runs.devices)) {
    if (record.runs.size() > 1) html += RecordSection(record, runs);
  }
  if (html.empty()) return "";
  return "<h2>Cards across runs</h2><p class=\"note\">The runs of each card read more than once: by its UUID, "
         "else by its node and PCI address, else by its node and device number.</p>" +
         html;
}

std::string Summary(const ReportRuns& runs) {
  std::map<std::string, std::size_t> counts;
  for (const DeviceSummary& device : runs.devices) ++counts[OutcomeOf(device)];
  std::string summary = std::to_string(runs.devices.size()) + (runs.devices.size() == 1 ? " device" : " devices");
  const char* separator = ": ";
  for (const char* outcome : kOutcomes) {
    if (auto count = counts.find(outcome); count != counts.end()) {
      summary += separator + std::to_string(count->second) + " " + Upper(outcome);
      separator = ", ";
    }
  }
  return summary;
}

}  // namespace

std::string ReportHtml(const ReportRuns& runs, const std::vector<std::string>& inputs) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Quillotron report</title><style>";
  html += kStyle;
  if (std::any_of(runs.devices.begin(), runs.devices.end(), [](const DeviceSummary& d) { return d.health.has_value(); }))
    html += kHealthStyle;
  html += "</style></head><body><h1>Quillotron report</h1><p class=\"summary\">" + EscapeMarkup(Summary(runs)) + "</p>";
  html += "<p class=\"sources\">From";
  for (std::size_t i = 0; i < inputs.size(); ++i) html += (i == 0 ? " " : ", ") + EscapeMarkup(inputs[i]);
  html += "</p>";
  if (!runs.notes.empty()) {
    html += "<ul class=\"notes\">";
    for (const std::string& note : runs.notes) html += "<li>" + EscapeMarkup(note) + "</li>";
    html += "</ul>";
  }
  if (runs.fleet) html += FleetGrid(runs);
  for (std::size_t i = 0; i < runs.devices.size(); ++i) html += DeviceSection(runs.devices[i], i);
  html += CardRecordsSection(runs);
  return html + "</body></html>\n";
}

}  // namespace quillotron
