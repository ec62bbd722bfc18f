#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace quillotron {

enum RunOutcome : std::int32_t { OutcomeNone = 0, OutcomeOk = 1, OutcomeFailed = 2, OutcomeError = 3, OutcomeStopped = 5 };

struct ProgressMessage {
  bool toLog;
  bool toScreen;
  std::int32_t level;
  std::int32_t outcome;
  std::string text;
};

inline constexpr int WM_RUN_PROGRESS = 32869;

class ProgressReceiver {
 public:
  virtual ~ProgressReceiver() = default;
  virtual void PostProgress(std::unique_ptr<ProgressMessage> message) noexcept = 0;
};

}  // namespace quillotron
