// While a StopSignals lives, a stop signal is noted, not obeyed: the first
// one is kept, later ones change nothing, and the process goes on.
#include "platform/stop_signals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace rivelo {
namespace {

TEST(StopSignals, TheFirstSignalIsNotedAndTheProcessGoesOn) {
  for (const int first : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(StopSignalName(first));
    const StopSignals signals;
    EXPECT_EQ(signals.Received(), 0);
    ASSERT_EQ(std::raise(first), 0);
    EXPECT_EQ(signals.Received(), first);
    // A second signal during the clean-up does not cut it short.
    ASSERT_EQ(std::raise(first == SIGTERM ? SIGINT : SIGTERM), 0);
    EXPECT_EQ(signals.Received(), first);
    EXPECT_EQ(ExitStatusAfterSignal(first), 128 + first);
  }
  EXPECT_EQ(StopSignalName(SIGINT), "SIGINT (Ctrl-C)");
  EXPECT_EQ(StopSignalName(SIGTERM), "SIGTERM");
}

}  // namespace
}  // namespace rivelo
