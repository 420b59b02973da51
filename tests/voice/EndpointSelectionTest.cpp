/*
 * Tests endpoint name matching and endpoint lookup against a scripted audio system whose endpoint
 * list, role defaults and failAt step control what the enumerator reports. findAudioEndpoint
 * returns the first endpoint of the requested flow whose friendly name matches and fills in that
 * name. defaultAudioEndpoint asks for the communications default first and falls back to the
 * console default.
 */
#include "voice/EndpointSelection.h"

#include <gtest/gtest.h>

#include "support/voice/ScriptedAudioSystem.h"

namespace kxo {
namespace {

// Names match when either one contains the other, with case kept. An empty device name never
// matches, not even an empty wanted name, while an empty wanted name matches any non-empty device
// name.
TEST(EndpointSelection, NamesMatchWhenEqualContainingOrContained)
{
    struct Case {
        const char* device;
        const char* wanted;
        bool matches;
    };
    const Case cases[] = {
        {"Headset Microphone (USB)", "Headset Microphone (USB)", true},
        {"Headset Microphone (USB)", "Headset", true},
        {"Headset Microphone (USB)", "Headset Microphone (USB) 2", true},
        {"Headset Microphone (USB)", "headset", false}, // case matters
        {"Headset Microphone (USB)", "Webcam", false},
        {"", "Headset", false},
        {"", "", false},
        {"Microphone", "", true}, // an empty wanted name is contained in every name
    };
    for (const Case& c : cases) {
        EXPECT_EQ(friendlyNameMatches(c.device, c.wanted), c.matches) << c.device << " / " << c.wanted;
    }
}

TEST(EndpointSelection, FirstMatchInTheSystemsOrderSkippingUnreadableNames)
{
    test::ScriptedAudioSystem audio;
    // The render endpoint also contains "Headset" but has the wrong flow. The nameless capture
    // endpoint is passed over, and "first" wins over "second" by order alone.
    audio.endpoints = {
        {"render", "Headset Earphones", AudioFlow::Render, {}},
        {"nameless", std::nullopt, AudioFlow::Capture, {}},
        {"first", "Headset Microphone", AudioFlow::Capture, {}},
        {"second", "Headset Microphone (USB)", AudioFlow::Capture, {}},
    };
    std::unique_ptr<AudioEnumerator> enumerator;
    ASSERT_EQ(audio.createEnumerator(enumerator), kAudioOk);
    std::string name;
    EXPECT_NE(findAudioEndpoint(*enumerator, AudioFlow::Capture, "Headset", name), nullptr);
    EXPECT_EQ(name, "Headset Microphone");
    // "Earphones" appears only on the render endpoint, so a capture search finds nothing.
    EXPECT_EQ(findAudioEndpoint(*enumerator, AudioFlow::Capture, "Earphones", name), nullptr);
    // Once friendly names cannot be read, no endpoint can match, so the lookup returns null
    // instead of failing some other way.
    audio.failAt(test::AudioStep::FriendlyName);
    EXPECT_EQ(findAudioEndpoint(*enumerator, AudioFlow::Capture, "Headset", name), nullptr);
}

TEST(EndpointSelection, CommunicationsDefaultThenConsoleDefault)
{
    test::ScriptedAudioSystem audio;
    audio.endpoints = {{"comms", "Comms", AudioFlow::Capture, {}}, {"console", "Console", AudioFlow::Capture, {}}};
    std::unique_ptr<AudioEnumerator> enumerator;
    ASSERT_EQ(audio.createEnumerator(enumerator), kAudioOk);
    // Maps both a missing endpoint and an unreadable name to "none".
    const auto nameOf = [](std::unique_ptr<AudioEndpoint> endpoint) {
        std::optional<std::string> name;
        if (endpoint) {
            endpoint->friendlyName(name);
        }
        return name.value_or("none");
    };
    EXPECT_EQ(nameOf(defaultAudioEndpoint(*enumerator, AudioFlow::Capture)), "none");
    audio.defaults[{AudioFlow::Capture, AudioRole::Console}] = "console";
    EXPECT_EQ(nameOf(defaultAudioEndpoint(*enumerator, AudioFlow::Capture)), "Console");
    audio.defaults[{AudioFlow::Capture, AudioRole::Communications}] = "comms";
    EXPECT_EQ(nameOf(defaultAudioEndpoint(*enumerator, AudioFlow::Capture)), "Comms");
    // When the communications lookup fails, the console default is used even though a
    // communications default is set.
    audio.failAt(test::AudioStep::DefaultCommunications);
    EXPECT_EQ(nameOf(defaultAudioEndpoint(*enumerator, AudioFlow::Capture)), "Console");
}

} // namespace
} // namespace kxo
