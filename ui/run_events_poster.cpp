#include "ui/run_events_poster.h"

#include <QCoreApplication>

#include <new>

namespace quillotron {

QEvent::Type PlanStepEvent::Type() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

QEvent::Type FaultEvent::Type() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

QEvent::Type HealthEvent::Type() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void RunEventsPoster::RunStarted(std::uint32_t, const std::vector<std::uint64_t>&) {}

void RunEventsPoster::LoopStarted(std::uint32_t loop, std::uint32_t loops, std::uint32_t) {
  Post({PlanStep::Kind::LoopStarted, loop, loops});
}

void RunEventsPoster::PassStarted(const PassStart& pass) {
  Post({PlanStep::Kind::PassStarted, 0, 0, pass.test, pass.pass});
}

void RunEventsPoster::PassEnded(const PassEnd& pass) {
  Post({PlanStep::Kind::PassEnded, 0, 0, 0, 0, pass.milliseconds, pass.bytes});
}

void RunEventsPoster::FaultFound(const FaultReport& fault) {
  // Without memory for the event the fault map is lost; the log has the fault.
  auto* event = new (std::nothrow) FaultEvent(fault);
  if (event != nullptr) QCoreApplication::postEvent(&receiver, event);
}

void RunEventsPoster::HealthRead(HealthWhen, const CardHealth& health) {
  // Without memory for the event the temperatures shown lag behind.
  auto* event = new (std::nothrow) HealthEvent(health);
  if (event != nullptr) QCoreApplication::postEvent(&receiver, event);
}

void RunEventsPoster::ErrorReported(int, const std::string&, const ErrorDetail&) {}

void RunEventsPoster::Post(const PlanStep& step) noexcept {
  // Without memory for the event the step is lost: the loop line or the bar
  // lags behind until a later step, and the run goes on.
  auto* event = new (std::nothrow) PlanStepEvent(step);
  if (event != nullptr) QCoreApplication::postEvent(&receiver, event);
}

}  // namespace quillotron
