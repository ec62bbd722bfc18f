#pragma once

// What `quillotron-cli status` tells Kubernetes' Node Problem Detector of
// the cards of the last result: one line of at most 80 bytes, naming a card
// and why, and the exit status of NPD's plugin protocol. Decided from the
// result's folded summaries, what each card says now, and the result's age,
// so that a table of cases can drive it.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "events/device_summary.h"
#include "run/card_health.h"

namespace quillotron {

// NPD's custom plugin protocol.
enum PluginExit : int {
  kPluginOk = 0,
  kPluginProblem = 1,
  kPluginUnknown = 2,
};

// NPD's default max_output_length: it cuts a longer message where it likes.
inline constexpr std::size_t kMostStatusBytes = 80;

struct PluginStatus {
  int exit = kPluginUnknown;
  std::string message;
};

// One card of the result: its run folded from the result's events, and
// what its health source says now (none when no source knows the card, or
// the run named no PCI address).
struct StatusCard {
  DeviceSummary run;
  std::optional<CardHealth> now;
};

// The verdict over every card. A card's word now fails it whatever the
// result's age; past `maxAge` the result tells nothing more; then a card
// whose run found a fault or hung, or its card's word failed it, is a
// problem, and a run stopped, incomplete or without its end is unknown.
// The first card of the most serious verdict is named, by PCI address
// (cards without one after, in the result's order), the others counted.
PluginStatus StatusOf(const std::vector<StatusCard>& cards, std::chrono::seconds age, std::chrono::seconds maxAge);

// "no result younger than 7d".
std::string NoResultYoungerThan(std::chrono::seconds maxAge);

// `message` cut to kMostStatusBytes at a UTF-8 character's start, so that
// NPD never shows half a character.
std::string FittedMessage(std::string message);

}  // namespace quillotron
