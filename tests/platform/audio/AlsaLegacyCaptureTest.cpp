/*
 * Checks how the legacy capture device list is built from what the scripted audio system reports.
 * While enumeration works, only capture endpoints count as devices, in their listed order, and
 * each maps to a quoted pulse PCM name. When the enumerator step fails, the devices come from
 * sound cards named with a plughw prefix. In both cases the default device index maps to
 * "default", and indices outside the list give no name.
 */
#include "platform/audio/AlsaLegacyCapture.h"

#include <gtest/gtest.h>

#include "support/voice/ScriptedAudioSystem.h"

namespace kxo {
namespace {

// While the audio server lists capture endpoints, those are the legacy devices.
TEST(AlsaLegacyCapture, ServerSourcesAreTheDevicesWhileTheServerRuns)
{
    test::ScriptedAudioSystem server;
    server.endpoints = {
        { "kxo_in", "KxoTestMic", AudioFlow::Capture, {} },
        { "kxo_out", "KxoTestSpeakers", AudioFlow::Render, {} },
        { "usb_in", std::nullopt, AudioFlow::Capture, {} },
        { "odd\"name", "Odd", AudioFlow::Capture, {} },
    };
    AlsaLegacyCapture legacy(server);
    // Three of the four endpoints capture and the render endpoint is skipped, so index 0 is
    // kxo_in, 1 is usb_in and 2 is the endpoint whose id holds a quote.
    EXPECT_EQ(legacy.deviceCount(), 3u);
    EXPECT_EQ(legacy.productName(0), std::optional<std::string>("KxoTestMic"));
    EXPECT_EQ(legacy.productName(1), std::nullopt) << "a source without a name cannot be read";
    // Index 3 is past the three capture devices, so there is no product name to read.
    EXPECT_EQ(legacy.productName(3), std::nullopt);

    struct Case {
        int device;
        std::optional<std::string> pcm;
    };
    const Case cases[] = {
        { kLegacyDefaultDevice, "default" },
        { 0, "pulse:\"kxo_in\"" },
        { 1, "pulse:\"usb_in\"" },
        { 2, std::nullopt }, // a name that would leave its quotes is not opened
        { 3, std::nullopt },
        { -7, std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(legacy.pcmName(c.device), c.pcm) << c.device;
    }
    std::unique_ptr<LegacyCaptureStream> stream;
    // Device 2 has no PCM name, so opening it reports not found and leaves the stream pointer
    // empty.
    EXPECT_EQ(legacy.open(2, 16000, stream), kAudioNotFound);
    EXPECT_FALSE(stream);
}

TEST(AlsaLegacyCapture, SoundCardsAreTheDevicesWithoutAServer)
{
    test::ScriptedAudioSystem server;
    // Failing the enumerator step is what sends device listing to the sound cards.
    server.failAt(test::AudioStep::CreateEnumerator);
    AlsaLegacyCapture legacy(server);
    const unsigned cards = legacy.deviceCount();
    // The card count depends on the machine, so this loop may run zero times; only the name prefix
    // is checked.
    for (unsigned i = 0; i < cards; ++i) {
        EXPECT_EQ(legacy.pcmName(static_cast<int>(i))->rfind("plughw:", 0), 0u);
    }
    EXPECT_EQ(legacy.pcmName(static_cast<int>(cards)), std::nullopt);
    EXPECT_EQ(legacy.pcmName(kLegacyDefaultDevice), std::optional<std::string>("default"));
}

} // namespace
} // namespace kxo
