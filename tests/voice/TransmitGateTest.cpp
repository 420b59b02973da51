/*
 * Tests transmitByVadFromEnvironment and how TransmitGate clears one mode's counter when the other
 * mode runs. The cases show that KXO_VAD_GATE decides whenever it is set, and only an exact "1"
 * turns gating on, so "true" or "0" turn it off. Only when KXO_VAD_GATE is unset does
 * KXO_GATE_TRANSMIT_BY_VAD decide, again only for an exact "1", so "1 " is false.
 */
#include "voice/TransmitGate.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/voice/EnvironmentVariable.h"

namespace kxo {
namespace {

TEST(TransmitGate, VadSwitchPrefersKxoVadGateWhateverItsValue)
{
    struct Case {
        std::optional<std::string> vadGate;
        std::optional<std::string> byVad;
        bool expected;
    };
    const Case cases[] = {
        { std::nullopt, std::nullopt, false },
        { std::nullopt, "1", true },
        { std::nullopt, "0", false },
        { "1", std::nullopt, true },
        { "0", "1", false },
        { "", "1", false },
        { "1", "0", true },
        { "true", std::nullopt, false },
        { std::nullopt, "1 ", false },
    };
    for (const auto& c : cases) {
        test::setOrUnsetEnvironment("KXO_VAD_GATE", c.vadGate);
        test::setOrUnsetEnvironment("KXO_GATE_TRANSMIT_BY_VAD", c.byVad);
        EXPECT_EQ(transmitByVadFromEnvironment(), c.expected)
            << "KXO_VAD_GATE=" << c.vadGate.value_or("<unset>")
            << " KXO_GATE_TRANSMIT_BY_VAD=" << c.byVad.value_or("<unset>");
    }
    // Both variables are removed so later tests in the process see neither.
    unsetenv("KXO_VAD_GATE");
    unsetenv("KXO_GATE_TRANSMIT_BY_VAD");
}

TEST(TransmitGate, SwitchingModeClearsTheOtherCounter)
{
    TransmitGate gate;
    // The first pass, push-to-talk, sets the hold to 8. The voice-activity pass that follows
    // zeroes it and, with level 0.5 above 0.01, starts a 28-pass hangover.
    gate.pass(true, true, 0.0f, 0.01f, false);
    EXPECT_EQ(gate.pushToTalkHold, 8u);
    const auto vad = gate.pass(false, false, 0.5f, 0.01f, false);
    EXPECT_EQ(gate.pushToTalkHold, 0u);
    EXPECT_EQ(gate.vadHangover, 28u);
    EXPECT_TRUE(vad.speaking);
    // Going back to push-to-talk zeroes the hangover, and because the hold was already cleared
    // nothing is transmitted.
    const auto ptt = gate.pass(true, false, 0.5f, 0.01f, false);
    EXPECT_EQ(gate.vadHangover, 0u);
    EXPECT_FALSE(ptt.transmit) << "the hold was cleared in voice activation";
    EXPECT_FALSE(ptt.speaking);
}

} // namespace
} // namespace kxo
