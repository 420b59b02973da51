/*
 * Turns each pump pass into transmit and speaking marks, using two countdown counters that the
 * gate keeps between passes. Reset zeroes both counters, and the environment switch is read afresh
 * on every call.
 */
#include "voice/TransmitGate.h"

#include <cstdlib>
#include <cstring>

namespace kxo {

TransmitGate::Pass TransmitGate::pass(
    bool pushToTalk, bool pushToTalkActive, float level, float vadThreshold, bool transmitByVad)
{
    Pass result;
    if (pushToTalk) {
        if (pushToTalkActive) {
            pushToTalkHold = kPushToTalkHoldPasses;
            result.transmit = true;
        } else {
            if (pushToTalkHold > 0) {
                --pushToTalkHold;
            }
            // A press sets the hold to 8; released passes count it down from 7 to 1 while still
            // transmitting, so seven passes follow the release.
            result.transmit = pushToTalkHold > 0;
        }
        vadHangover = 0;
        result.speaking = result.transmit;
        return result;
    }
    if (level >= vadThreshold) {
        vadHangover = kVadHangoverPasses;
        result.speaking = true;
    } else {
        if (vadHangover > 0) {
            --vadHangover;
        }
        result.speaking = vadHangover > 0;
    }
    pushToTalkHold = 0;
    // Without the switch, voice activation transmits on every pass, whatever the level.
    result.transmit = transmitByVad ? result.speaking : true;
    return result;
}

void TransmitGate::reset()
{
    vadHangover = 0;
    pushToTalkHold = 0;
}

bool transmitByVadFromEnvironment()
{
    const char* value = std::getenv("KXO_VAD_GATE");
    if (value == nullptr) {
        value = std::getenv("KXO_GATE_TRANSMIT_BY_VAD");
    }
    return value != nullptr && std::strcmp(value, "1") == 0;
}

} // namespace kxo
