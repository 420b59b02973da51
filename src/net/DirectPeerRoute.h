/*
 * Holds the per-member state that DirectVoiceTransport keeps. This covers the peer's advertised
 * candidates and the endpoints built from them, the source address its packets last came from,
 * counters for the log, and the times that drive probing, keepalives and resends.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "net/Candidate.h"
#include "net/SocketEndpoint.h"

namespace kxo {

// What the transport knows of one other member. Times are steady-clock nanoseconds; 0
// means "never".
struct DirectPeerRoute {
    std::vector<Candidate> remoteCandidates;
    std::vector<SocketEndpoint> endpoints;
    std::optional<SocketEndpoint> learnedEndpoint;
    bool offerSent = false;
    bool answerSent = false;
    bool cannotSendLogged = false;
    bool learnedLogged = false;
    bool noPacketsWarned = false;
    bool probeNoticeLogged = false;
    uint32_t pingsSent = 0;
    uint32_t pingsReceived = 0;
    uint32_t voiceSent = 0;
    uint32_t voiceReceived = 0;
    uint32_t duplicates = 0;
    uint32_t candidateResends = 0;
    // lastSequence means nothing until the first accepted voice packet sets haveSequence.
    uint32_t lastSequence = 0;
    int64_t createdAt = 0;
    int64_t lastPingAt = 0;
    int64_t lastProbeAt = 0;
    int64_t lastReceivedAt = 0;
    int64_t lastCandidateResendAt = 0;
    bool haveSequence = false;
};

} // namespace kxo
