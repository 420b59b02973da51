// The audio-settings window's device lists against a private audio server.
#include "ui/AudioSettingsWindow.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include <algorithm>
#include <string>
#include <vector>

#include "support/ui/QtTestApp.h"
#include "support/voice/PulseDaemon.h"

namespace kxo {
namespace {

// Copies a combo box's entries as standard strings, in display order.
std::vector<std::string> items(const QComboBox& list)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list.count(); ++i)
        texts.push_back(list.itemText(i).toStdString());
    return texts;
}

bool holds(const std::vector<std::string>& list, const std::string& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

TEST(AudioSettingsWindowIntegration, ListsTheServersSourcesAndSinks)
{
    test::PulseDaemon daemon;
    // The daemon's log is printed on failure, so a server that did not come up explains itself.
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    test::qtTestApp();
    // The window is built without a scripted audio layer, so its lists come from the server
    // started above.
    AudioSettingsWindow window;
    ASSERT_TRUE(window.show(AudioSettings {}, nullptr, nullptr, false, nullptr));
    const AudioSettingsWindow::NativeWindow& native = *window.nativeWindow();
    const std::vector<std::string> inputs = items(*native.inputDeviceList);
    const std::vector<std::string> outputs = items(*native.outputDeviceList);
    ASSERT_FALSE(inputs.empty());
    ASSERT_FALSE(outputs.empty());
    // The default entry comes first in each list, ahead of any server device.
    EXPECT_EQ(inputs.front(), "Системный микрофон по умолчанию");
    EXPECT_EQ(outputs.front(), "Системные наушники по умолчанию");
    EXPECT_TRUE(holds(inputs, "KxoTestMic")) << testing::PrintToString(inputs);
    EXPECT_TRUE(holds(outputs, "KxoTestSpeakers")) << testing::PrintToString(outputs);
    // Sources are capture devices, sinks playback devices; a sink's monitor is neither.
    EXPECT_FALSE(holds(inputs, "KxoTestSpeakers"));
    EXPECT_FALSE(holds(outputs, "KxoTestMic"));
    // Every input entry is checked, so a monitor listed anywhere in the list fails the test.
    for (const std::string& input : inputs)
        EXPECT_EQ(input.find("Monitor of"), std::string::npos) << input;
}

} // namespace
} // namespace kxo
