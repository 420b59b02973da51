#include "ui/SessionWarningFilter.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <string>
#include <vector>

#include "support/ui/MessageRecorder.h"

namespace kxo {
namespace {

TEST(SessionWarningFilter, HoldsBackOnlyTheMissingRuntimeDirectory)
{
    std::vector<std::string> passed;
    {
        test::MessageRecorder recorder;
        // The recorder's handler, to take the filter off again afterwards.
        const QtMessageHandler recording = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(recording);
        installSessionWarningFilter();
        qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'");
        qWarning("QStandardPaths: wrong permissions on runtime directory /run/user/0");
        qWarning("This plugin does not support raise()");
        // The filter goes; the recorder then puts back what was there before it.
        qInstallMessageHandler(recording);
        passed = recorder.messages;
    }
    EXPECT_EQ(passed,
        (std::vector<std::string> { "QStandardPaths: wrong permissions on runtime directory /run/user/0",
            "This plugin does not support raise()" }));
}

} // namespace
} // namespace kxo
