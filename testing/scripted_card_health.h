#pragma once

// A card's health as a test scripts it: each reading the run asks for is the
// next of the script (the last one again once the script has run out). A
// reading that is not full keeps only what a real source reads cheaply
// (temperatures, clock, error counters), as CardHealthReader promises, so a
// test sees a run that relied on a cheap reading for the repair state.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "device/card_health_reader.h"

namespace quillotron::testkit {

class ScriptedCardHealth : public CardHealthReader {
 public:
  explicit ScriptedCardHealth(std::vector<CardHealth> script) : script_(std::move(script)) {}

  HealthSource Source() const override { return script_.empty() ? HealthSource::Nvml : script_.front().source; }

  CardHealth Read(bool full) override {
    fulls.push_back(full);
    CardHealth reading = script_.empty() ? CardHealth{} : script_[std::min(next_, script_.size() - 1)];
    ++next_;
    if (!full) {
      reading.errorCorrection.reset();
      reading.remappedRows.reset();
      reading.retiredPagesPending.reset();
      reading.badPages.reset();
    }
    return reading;
  }

  // Whether each reading asked for was full, in order.
  std::vector<bool> fulls;

 private:
  std::vector<CardHealth> script_;
  std::size_t next_ = 0;
};

}  // namespace quillotron::testkit
