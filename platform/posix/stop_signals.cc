#include "platform/stop_signals.h"

#include <signal.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>

namespace rivelo {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written by the handler alone (see the header).
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

// Async-signal-safe: one compare-and-swap, so the first signal wins.
extern "C" void NoteStopSignal(int signal) {
  int none = 0;
  received.compare_exchange_strong(none, signal, std::memory_order_relaxed);
}

}  // namespace

struct StopSignals::Saved {
  struct sigaction actions[std::size(kStopSignals)];
};

StopSignals::StopSignals() : saved_(std::make_unique<Saved>()) {
  received.store(0, std::memory_order_relaxed);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  // Calls under way go on where they were: a read or a write the signal
  // interrupts is not turned into a failure of the file being built.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &action, &saved_->actions[i]);
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &saved_->actions[i], nullptr);
}

int StopSignals::Received() const { return received.load(std::memory_order_relaxed); }

std::string StopSignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT (Ctrl-C)";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
  }
  return "signal " + std::to_string(signal);
}

}  // namespace rivelo
