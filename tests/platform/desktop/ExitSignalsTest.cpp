#include "platform/desktop/ExitSignals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace kxo {
namespace {

    TEST(ExitSignals, EachEndSignalRaisesTheFlag)
    {
        for (const int signal : { SIGINT, SIGTERM, SIGHUP }) {
            clearExitSignal();
            installExitSignalHandlers();
            EXPECT_FALSE(exitSignalReceived());
            ASSERT_EQ(std::raise(signal), 0);
            EXPECT_TRUE(exitSignalReceived()) << signal;
        }
        clearExitSignal();
        EXPECT_FALSE(exitSignalReceived());
        // A second signal would now end the process: put the defaults back for the other tests.
        for (const int signal : { SIGINT, SIGTERM, SIGHUP }) {
            std::signal(signal, SIG_DFL);
        }
    }

} // namespace
} // namespace kxo
