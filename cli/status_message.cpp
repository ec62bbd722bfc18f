#include "cli/status_message.h"

#include <algorithm>
#include <cstdio>

#include "cli/option_values.h"
#include "run/health_lines.h"
#include "run/health_verdict.h"

namespace quillotron {

namespace {

struct CardVerdict {
  int exit = kPluginOk;
  std::string line;
};

// "GPU 0000:65:00.0", or by the run's device number where the driver told
// no PCI address.
std::string CardName(const DeviceSummary& run) {
  if (!run.pciBusId.empty()) return "GPU " + run.pciBusId;
  if (!run.device.empty()) return "GPU " + run.device;
  return "GPU";
}

// The run's day, "2026-12-31", from its start's time; empty for a run
// without one, or a time that is not ISO 8601.
std::string RunDay(const DeviceSummary& run) {
  const std::string& time = run.time;
  if (time.size() < 10) return {};
  for (std::size_t i = 0; i < 10; ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? time[i] != '-' : (time[i] < '0' || time[i] > '9')) return {};
  }
  return time.substr(0, 10);
}

// The run's day goes last, where the line has room for it: a long reason
// is worth more than its date.
CardVerdict Line(int exit, const DeviceSummary& run, const std::string& text, const std::string& day = {}) {
  std::string line = CardName(run) + ": " + text;
  if (!day.empty() && line.size() + 2 + day.size() <= kMostStatusBytes) line += ", " + day;
  return {exit, line};
}

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The lowest failing byte within all tested memory: of the addresses the
// run kept, else of its failing passes.
std::optional<std::uint64_t> LowestFailingByte(const DeviceSummary& run) {
  if (!run.addresses.kept.empty()) return run.addresses.kept.begin()->first;
  std::optional<std::uint64_t> lowest;
  for (const FailingPass& pass : run.failingPasses)
    if (!lowest || pass.testedOffset < *lowest) lowest = pass.testedOffset;
  return lowest;
}

// What the card says now: the run's own rule for a state that fails a run
// whatever comes after, and any uncorrectable error since the driver
// loaded, or page marked bad since the run, which a run would have failed
// on had it seen them come.
std::optional<CardVerdict> NowVerdict(const StatusCard& card) {
  if (!card.now) return std::nullopt;
  const CardHealth& now = *card.now;
  std::vector<std::string> readings;
  if (now.uncorrectedErrors.value_or(0) > 0)
    readings.push_back(
        Counted(*now.uncorrectedErrors, "uncorrectable memory error", "uncorrectable memory errors") + " now");
  for (const std::string& state : StateNames(now)) readings.push_back(state + " now");
  const std::optional<std::uint64_t> badThen = card.run.health ? card.run.health->badPages : std::nullopt;
  if (now.badPages && badThen && *now.badPages > *badThen)
    readings.push_back(Counted(*now.badPages - *badThen, "page", "pages") + " marked bad since the run");
  if (readings.empty()) return std::nullopt;
  return Line(kPluginProblem, card.run, Clauses(readings));
}

// What the result says of the card. A hang is the card's: its driver or its
// memory stopped answering. A run that stopped or could not complete says
// nothing certain of the memory: unknown.
CardVerdict ResultVerdict(const DeviceSummary& run) {
  if (run.presence != DeviceSummary::Presence::Events) return {kPluginUnknown, "the result holds no event of a run"};
  const std::string day = RunDay(run);
  const std::string outcome = OutcomeOf(run);
  if (run.faults > 0) {
    const std::optional<std::uint64_t> lowest = LowestFailingByte(run);
    return Line(kPluginProblem, run, lowest ? "memory fault at " + Hex(*lowest) : "memory fault", day);
  }
  if (run.health && !run.health->reason.empty()) return Line(kPluginProblem, run, run.health->reason, day);
  if (run.hung) return Line(kPluginProblem, run, "hung during the test", day);
  if (outcome == "failed") return Line(kPluginProblem, run, "the test failed", day);
  if (outcome == "ok") return {kPluginOk, {}};
  if (outcome == "stopped") return Line(kPluginUnknown, run, "test stopped before its end", day);
  if (outcome == "unfinished") return Line(kPluginUnknown, run, "test without its end: still running, or killed", day);
  if (outcome == "incomplete") {
    if (run.errorCode) return Line(kPluginUnknown, run, "test incomplete: error " + std::to_string(*run.errorCode), day);
    if (!run.message.empty()) return Line(kPluginUnknown, run, "test incomplete: " + run.message, day);
    return Line(kPluginUnknown, run, "test incomplete", day);
  }
  return Line(kPluginUnknown, run, "test outcome unknown", day);
}

// "3 h ago", "just now".
std::string Ago(std::chrono::seconds age) {
  const std::int64_t seconds = std::max<std::int64_t>(age.count(), 0);
  if (seconds < 60) return "just now";
  if (seconds < 3600) return std::to_string(seconds / 60) + " min ago";
  if (seconds < 48 * 3600) return std::to_string(seconds / 3600) + " h ago";
  return std::to_string(seconds / 86400) + " d ago";
}

// The first verdict of `exit`, with the count of the others when it fits.
PluginStatus FirstOf(const std::vector<CardVerdict>& verdicts, int exit) {
  PluginStatus status{exit, {}};
  std::size_t others = 0;
  for (const CardVerdict& verdict : verdicts) {
    if (verdict.exit != exit) continue;
    if (status.message.empty()) {
      status.message = verdict.line;
    } else {
      ++others;
    }
  }
  const std::string more = " (+" + std::to_string(others) + " more)";
  if (others > 0 && status.message.size() + more.size() <= kMostStatusBytes) status.message += more;
  status.message = FittedMessage(std::move(status.message));
  return status;
}

}  // namespace

PluginStatus StatusOf(const std::vector<StatusCard>& cards, std::chrono::seconds age, std::chrono::seconds maxAge) {
  if (cards.empty()) return {kPluginUnknown, "the result names no card"};
  std::vector<const StatusCard*> ordered;
  for (const StatusCard& card : cards) ordered.push_back(&card);
  std::stable_sort(ordered.begin(), ordered.end(), [](const StatusCard* a, const StatusCard* b) {
    const std::string& left = a->run.pciBusId;
    const std::string& right = b->run.pciBusId;
    if (left.empty() != right.empty()) return right.empty();
    return left < right;
  });
  const bool stale = age > maxAge;
  std::vector<CardVerdict> verdicts;
  for (const StatusCard* card : ordered) {
    if (std::optional<CardVerdict> now = NowVerdict(*card)) {
      verdicts.push_back(std::move(*now));
    } else {
      verdicts.push_back(stale ? CardVerdict{kPluginOk, {}} : ResultVerdict(card->run));
    }
  }
  auto any = [&verdicts](int exit) {
    return std::any_of(verdicts.begin(), verdicts.end(), [exit](const CardVerdict& v) { return v.exit == exit; });
  };
  if (any(kPluginProblem)) return FirstOf(verdicts, kPluginProblem);
  if (stale) return {kPluginUnknown, NoResultYoungerThan(maxAge)};
  if (any(kPluginUnknown)) return FirstOf(verdicts, kPluginUnknown);
  if (cards.size() == 1) return {kPluginOk, FittedMessage(CardName(cards.front().run) + " passed " + Ago(age))};
  return {kPluginOk, "all " + std::to_string(cards.size()) + " GPUs passed " + Ago(age)};
}

std::string NoResultYoungerThan(std::chrono::seconds maxAge) {
  return "no result younger than " + DurationText(maxAge);
}

std::string FittedMessage(std::string message) {
  if (message.size() <= kMostStatusBytes) return message;
  std::size_t end = kMostStatusBytes;
  // A byte 10xxxxxx continues a character begun before it.
  while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
  message.resize(end);
  return message;
}

}  // namespace quillotron
