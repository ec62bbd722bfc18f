#pragma once

#include <QEvent>
#include <QObject>

#include "run/run_events.h"
#include "ui/plan_progress.h"

namespace quillotron {

// One step of the plan on its way from the run's worker thread to the test
// view, queued behind the progress records posted before it.
class PlanStepEvent : public QEvent {
 public:
  static QEvent::Type Type();

  explicit PlanStepEvent(const PlanStep& step) : QEvent(Type()), step(step) {}

  const PlanStep step;
};

// A failing pass's fault on its way from the worker thread to the test view.
class FaultEvent : public QEvent {
 public:
  static QEvent::Type Type();

  explicit FaultEvent(const FaultReport& fault) : QEvent(Type()), fault(fault) {}

  const FaultReport fault;
};

// A reading of the card's health on its way from the worker thread to the
// test view, for the temperatures it shows while the run goes on.
class HealthEvent : public QEvent {
 public:
  static QEvent::Type Type();

  explicit HealthEvent(const CardHealth& health) : QEvent(Type()), health(health) {}

  const CardHealth health;
};

// Receives the run's events on the worker thread and posts the steps through
// the plan, each fault and each health reading, to `receiver`, never touching it there.
class RunEventsPoster : public RunEvents {
 public:
  explicit RunEventsPoster(QObject& receiver) : receiver(receiver) {}

  void RunStarted(std::uint32_t seed, const std::vector<std::uint64_t>& chunkBytes) override;
  void LoopStarted(std::uint32_t loop, std::uint32_t loops, std::uint32_t seed) override;
  void PassStarted(const PassStart& pass) override;
  void PassEnded(const PassEnd& pass) override;
  void FaultFound(const FaultReport& fault) override;
  void HealthRead(HealthWhen when, const CardHealth& health) override;
  void ErrorReported(int code, const std::string& message, const ErrorDetail& detail) override;

 private:
  void Post(const PlanStep& step) noexcept;

  QObject& receiver;
};

}  // namespace quillotron
