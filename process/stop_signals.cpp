#include "process/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "process/stop_request.h"

namespace quillotron {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> firstSignal{0};
std::atomic<int> interrupts{0};
std::atomic<bool> forced{false};
// The self-pipe: [0] polled, [1] written by the handler.
int wakeUp[2] = {-1, -1};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
  const int savedErrno = errno;
  int none = 0;
  firstSignal.compare_exchange_strong(none, signal);
  if (signal == SIGINT && interrupts.fetch_add(1) > 0) forced = true;
  stopRequested = true;
  if (wakeUp[1] >= 0) (void)!write(wakeUp[1], "s", 1);
  errno = savedErrno;
}

// Whether SIGHUP was ignored when the program started (nohup).
bool hangUpIgnored = false;

void TakeStopSignals() {
  struct sigaction action{};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // The writes of whole lines go on after EINTR by themselves; restarting
  // spares every other call, the driver's included, from seeing it. A poll
  // is never restarted, and the self-pipe wakes it anyway.
  action.sa_flags = SA_RESTART;
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : kStopSignals) {
    // nohup's choice that a closed terminal should not end the run is kept.
    sigaction(signal, signal == SIGHUP && hangUpIgnored ? &ignore : &action, nullptr);
  }
}

}  // namespace

void InstallStopSignals() {
  if (wakeUp[0] < 0 && pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0) wakeUp[0] = wakeUp[1] = -1;
  struct sigaction before{};
  sigaction(SIGHUP, nullptr, &before);
  hangUpIgnored = before.sa_handler == SIG_IGN;
  TakeStopSignals();
  const sigset_t set = StopSignalSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void ReclaimStopSignals() { TakeStopSignals(); }

StopRequest StopAsked() {
  if (forced) return StopRequest::Force;
  return firstSignal != 0 ? StopRequest::Stop : StopRequest::None;
}

int FirstStopSignal() { return firstSignal; }

int StopWakeUpFd() { return wakeUp[0]; }

void ClearStopWakeUps() {
  char bytes[64];
  if (wakeUp[0] < 0) return;
  while (read(wakeUp[0], bytes, sizeof bytes) > 0) {
  }
}

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kStopSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace quillotron
