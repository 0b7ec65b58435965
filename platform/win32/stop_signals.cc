#include "platform/stop_signals.h"

#include <atomic>

#include "platform/win32/windows_api.h"

namespace rivelo {
namespace {

// POSIX's numbers for the console's events (see the header).
constexpr int kInterrupt = 2;   // Ctrl-C
constexpr int kBreak = 21;      // Ctrl-Break
constexpr int kHangUp = 1;      // the console closed, a logoff, a shutdown

// Written by the handler alone (see the header).
std::atomic<int> received{0};
// Signalled once the program is done: a handler told of a closing console
// waits for it, since the system ends the process as soon as the handler
// returns (and at the latest a few seconds after the event).
std::atomic<HANDLE> finished{nullptr};

BOOL WINAPI NoteStopEvent(DWORD type) {
  int signal = 0;
  switch (type) {
    case CTRL_C_EVENT: signal = kInterrupt; break;
    case CTRL_BREAK_EVENT: signal = kBreak; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: signal = kHangUp; break;
    default: return FALSE;
  }
  int none = 0;
  received.compare_exchange_strong(none, signal);
  if (signal == kHangUp) {
    if (HANDLE done = finished.load()) ::WaitForSingleObject(done, INFINITE);
  }
  return TRUE;
}

}  // namespace

struct StopSignals::Saved {};

StopSignals::StopSignals() : saved_(std::make_unique<Saved>()) {
  received.store(0);
  finished.store(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ::SetConsoleCtrlHandler(NoteStopEvent, TRUE);
}

StopSignals::~StopSignals() {
  HANDLE done = finished.load();
  if (done != nullptr) ::SetEvent(done);
  ::SetConsoleCtrlHandler(NoteStopEvent, FALSE);
  // A handler may still be about to wait on the event: after a closing
  // console it stays open until the process ends.
  if (done != nullptr && received.load() != kHangUp) {
    finished.store(nullptr);
    ::CloseHandle(done);
  }
}

int StopSignals::Received() const { return received.load(); }

std::string StopSignalName(int signal) {
  switch (signal) {
    case kInterrupt: return "Ctrl-C";
    case kBreak: return "Ctrl-Break";
    case kHangUp: return "the console closing (or a logoff or shutdown)";
  }
  return "signal " + std::to_string(signal);
}

}  // namespace rivelo
