/*
 * Carries encoded voice between room members directly over one UDP socket, while candidates travel
 * through a signal callback that the caller relays. start binds the socket and gathers local
 * candidates. ensurePeer and handleSignal create a route for each member and exchange candidate
 * documents, after which pings go to every endpoint the peer listed. pump, called repeatedly,
 * drains the socket, ages out silent routes, and sends keepalives, probes and candidate resends. A
 * route stays fresh for 5 s after any accepted packet, and sendVoiceFrame sends full voice only to
 * fresh routes, probing the others.
 */
#include "net/DirectVoiceTransport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>

#include "net/CandidatesDocument.h"
#include "net/DirectPacket.h"
#include "net/P2PLog.h"
#include "net/StunClient.h"
#include "platform/Clock.h"
#include "platform/net/UdpNetwork.h"

namespace kxo {
namespace {

using direct::decodePacket;
using direct::encodePacket;

// Used when KXO_DIRECT_UDP_PORT is unset or unusable. If this port cannot be bound, an automatic
// port is taken instead.
constexpr uint16_t kDefaultUdpPort = 40771;
constexpr int64_t kNsPerMs = 1'000'000;
// A route is fresh while its last accepted packet is at most 5 s old. Once it is older, pump drops
// the learned endpoint.
constexpr int64_t kFreshRouteNs = 5'000 * kNsPerMs;
constexpr int64_t kKeepaliveIntervalNs = 750 * kNsPerMs;
// pump pings a route that is not fresh on all endpoints every 200 ms, while sendVoiceFrame may
// send voice there every 100 ms. Both use the route's lastProbeAt.
constexpr int64_t kProbeIntervalNs = 200 * kNsPerMs;
constexpr int64_t kVoiceProbeIntervalNs = 100 * kNsPerMs;
// Resends begin 2 s after createdAt and repeat every 3 s. A route that is never heard from
// therefore resends at about 2, 5, 8 and so on up to 23 s, eight times in all.
constexpr int64_t kFirstCandidateResendNs = 2'000 * kNsPerMs;
constexpr int64_t kCandidateResendIntervalNs = 3'000 * kNsPerMs;
constexpr uint32_t kMaxCandidateResendIndex = 7; // resends 1..8
constexpr int64_t kNoPacketsWarningNs = 8'000 * kNsPerMs;
constexpr int kImmediatePingRounds = 3;
constexpr std::size_t kReceiveBufferBytes = 1500;
// A sender whose sequence falls back further than this has restarted its engine (counting
// from 0 again); no network reorders by seconds of voice.
constexpr int32_t kSequenceRestartJump = 250;

std::optional<std::string> readEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

uint16_t preferredPort(const std::optional<std::string>& configured)
{
    if (!configured || configured->empty()) {
        return kDefaultUdpPort;
    }
    // errno is cleared so that ERANGE is not a leftover value. Trailing text is allowed, so
    // "5000x" gives 5000, while "0", "70000" or "abc" give 40771.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(configured->c_str(), &end, 10);
    if (end == configured->c_str() || errno == ERANGE || value < INT32_MIN || value > INT32_MAX || value < 1
        || value > 65535) {
        return kDefaultUdpPort;
    }
    return static_cast<uint16_t>(value);
}

// All three fields are compared, so the same address with another type is kept as a second
// candidate.
void addCandidateUnique(std::vector<Candidate>& list, Candidate candidate)
{
    for (const auto& known : list) {
        if (known == candidate) {
            return;
        }
    }
    list.push_back(std::move(candidate));
}

} // namespace

class DirectVoiceTransport::Impl {
public:
    using PeerRoute = DirectPeerRoute;

    // Each dependency comes from the options when given. Otherwise it comes from the process: the
    // system clock and network, the real environment, and the built-in STUN and address-service
    // lists.
    explicit Impl(DirectTransportOptions options)
        : clock(options.clock != nullptr ? *options.clock : systemClock())
        , network(options.network != nullptr ? *options.network : systemUdpNetwork())
        , environment(options.environment ? std::move(options.environment) : readEnvironment)
        , builtInStun(options.builtInStunServers.value_or(builtInStunServers()))
        , addressServices(options.publicAddressServices.value_or(builtInPublicAddressServices()))
        , httpsExtraCaFile(std::move(options.httpsExtraCaFile))
    {
    }

    bool start(std::string roomId, std::string peerId);
    void stop();
    void ensurePeer(const std::string& peerId, bool sendOffer);
    void handleSignal(const std::string& peerId, const std::string& type, const std::string& payloadJson);
    bool hasPeerConnection(const std::string& peerId) const;
    void pump();
    void drainSocket();
    void sendVoiceFrame(const EncodedVoiceFrame& frame);
    void sendPacket(PeerRoute& route, const std::vector<uint8_t>& packet, bool toAllEndpoints);
    std::string makeLocalPayloadJson() const { return direct::writeCandidatesDocument(localCandidates); }
    std::vector<std::string> stunServers() const
    {
        return kxo::configuredStunServers(environment("KXO_STUN_SERVERS"), builtInStun);
    }

    // Steady-clock time in nanoseconds, the unit of every route time field, where 0 stands for
    // never.
    int64_t nowNs() const
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now().time_since_epoch()).count();
    }
    bool isFresh(const PeerRoute& route, int64_t now) const
    {
        return route.lastReceivedAt != 0 && now - route.lastReceivedAt <= kFreshRouteNs;
    }
    // Pings carry sequence and timestamp 0 and no payload, since only their arrival matters.
    std::vector<uint8_t> makePing() const { return encodePacket(direct::kPacketTypePing, roomKey, localPeerId, 0, 0, {}); }
    void receiveVoice(const std::string& peerId, PeerRoute& route, direct::DecodedPacket& packet);

    SignalCallback signalCallback;
    FrameCallback frameCallback;
    std::string roomKey;
    std::string localPeerId;
    std::vector<Candidate> localCandidates;
    std::map<std::string, PeerRoute> routes;
    bool running = false;
    bool noPeersLogged = false;
    uint32_t oversizeCount = 0;
    std::unique_ptr<UdpSocket> udpSocket;
    bool wsaStarted = false;

    const Clock& clock;
    UdpNetwork& network;
    std::function<std::optional<std::string>(const char*)> environment;
    std::vector<std::string> builtInStun;
    std::vector<PublicAddressService> addressServices;
    std::string httpsExtraCaFile;
    std::array<uint8_t, kReceiveBufferBytes> receiveBuffer{};
};

bool DirectVoiceTransport::Impl::start(std::string roomId, std::string peerId)
{
    // Any earlier socket, candidates and routes are dropped first, so a second start begins from
    // nothing.
    stop();
    roomKey = std::move(roomId);
    localPeerId = std::move(peerId);
    // Empty ids leave the transport stopped.
    if (roomKey.empty() || localPeerId.empty()) {
        return false;
    }
    // Only the exact value "1" disables the transport.
    if (environment("KXO_DISABLE_DIRECT_UDP") == std::optional<std::string>("1")) {
        appendP2PLog("direct voice transport disabled by KXO_DISABLE_DIRECT_UDP");
        return false;
    }
    if (!network.startup()) {
        appendP2PLog("WSAStartup failed");
        return false;
    }
    // Recorded so that stop runs network cleanup only after a successful startup, and only once.
    wsaStarted = true;
    udpSocket = network.openUdpSocket();
    if (!udpSocket) {
        appendP2PLog("UDP socket creation failed");
        stop();
        return false;
    }
    const uint16_t port = preferredPort(environment("KXO_DIRECT_UDP_PORT"));
    // If the preferred port cannot be bound, any free port is used, and the candidates below carry
    // whichever port was bound.
    if (!udpSocket->bindAny(port)) {
        appendP2PLog("UDP bind to preferred port " + std::to_string(port) + " failed; falling back to an automatic port");
        if (!udpSocket->bindAny(0)) {
            appendP2PLog("UDP bind failed");
            stop();
            return false;
        }
    }
    // drainSocket reads until WouldBlock, so the socket must not block.
    udpSocket->setNonBlocking();
    const auto bound = udpSocket->boundPort();
    if (!bound) {
        appendP2PLog("getsockname failed");
        stop();
        return false;
    }
    const uint16_t localPort = *bound;

    // Loopback is always the first host candidate. Empty and repeated addresses from the host list
    // are skipped.
    std::vector<std::string> hostAddresses = {"127.0.0.1"};
    for (auto& address : network.hostIPv4Addresses()) {
        if (!address.empty() && std::find(hostAddresses.begin(), hostAddresses.end(), address) == hostAddresses.end()) {
            hostAddresses.push_back(std::move(address));
        }
    }
    for (const auto& address : hostAddresses) {
        addCandidateUnique(localCandidates, Candidate{"host", address, localPort});
    }

    bool stunSucceeded = false;
    // Each STUN server is asked through the bound socket, so the mapped endpoint belongs to this
    // port. Each success adds an srflx candidate, with duplicates dropped.
    for (const auto& entry : stunServers()) {
        if (const auto mapped = queryStunMappedEndpoint(network, *udpSocket, entry, localPort)) {
            addCandidateUnique(localCandidates, Candidate{"srflx", mapped->addressText, mapped->port});
            appendP2PLog("STUN mapped endpoint via " + entry + " " + mapped->addressText + ":"
                + std::to_string(mapped->port));
            stunSucceeded = true;
        } else {
            appendP2PLog("STUN did not return an external endpoint via " + entry);
        }
    }

    const auto publicAddress = queryPublicIPv4ViaHttps(
        network, addressServices, httpsExtraCaFile, [](const std::string& line) { appendP2PLog(line); });
    if (publicAddress) {
        // The address found over HTTPS is paired with the local port. It is typed "public" when
        // STUN already gave an srflx candidate, and "srflx" otherwise.
        addCandidateUnique(localCandidates, Candidate{stunSucceeded ? "public" : "srflx", *publicAddress, localPort});
        appendP2PLog("added HTTPS public UDP candidate " + *publicAddress + ":" + std::to_string(localPort));
    } else if (!stunSucceeded) {
        appendP2PLog("external UDP candidate was not discovered; direct voice can only use LAN/VPN addresses");
    }

    // running is set only after every step has succeeded, so pump, ensurePeer, handleSignal and
    // sendVoiceFrame do nothing after a failed start.
    running = true;
    appendP2PLog("direct voice transport started on UDP port " + std::to_string(localPort)
        + " candidates=" + std::to_string(localCandidates.size()));
    for (const auto& candidate : localCandidates) {
        appendP2PLog("local candidate " + candidate.type + " " + candidate.address + ":"
            + std::to_string(candidate.port));
    }
    return true;
}

void DirectVoiceTransport::Impl::stop()
{
    // The socket is closed before network cleanup. Routes are cleared as well, so members must be
    // added again after the next start.
    udpSocket.reset();
    if (wsaStarted) {
        network.cleanup();
        wsaStarted = false;
    }
    localCandidates.clear();
    routes.clear();
    running = false;
    noPeersLogged = false;
    oversizeCount = 0;
}

void DirectVoiceTransport::Impl::ensurePeer(const std::string& peerId, bool sendOffer)
{
    if (!running || peerId.empty() || peerId == localPeerId) {
        return;
    }
    // operator[] creates an empty route for a new member, while an existing route keeps its
    // candidates and counters.
    auto& route = routes[peerId];
    // Every join event restarts the route's clocks for resends and the silence warning.
    route.createdAt = nowNs();
    // Each route sends at most one offer, and removing the route or stopping allows a new one.
    // Without a signal callback, offerSent stays false, so a later call can still offer.
    if (sendOffer && !route.offerSent && signalCallback) {
        route.offerSent = true;
        signalCallback(peerId, "ice_offer", makeLocalPayloadJson());
        appendP2PLog("sent direct voice offer to " + peerId);
    }
}

void DirectVoiceTransport::Impl::handleSignal(
    const std::string& peerId, const std::string& type, const std::string& payloadJson)
{
    if (!running || peerId.empty() || peerId == localPeerId) {
        return;
    }
    // A signal from an unknown member creates its route, so that member's packets are accepted
    // from now on.
    auto& route = routes[peerId];
    const int64_t now = nowNs();
    if (route.createdAt == 0) {
        route.createdAt = now;
    }
    // Any signal type replaces the candidate list and the endpoints instead of merging them. An
    // unreadable document leaves the route with no candidates.
    route.remoteCandidates = direct::readCandidatesDocument(payloadJson);
    route.endpoints = buildEndpoints(route.remoteCandidates);
    appendP2PLog("rebuilt UDP endpoints count=" + std::to_string(route.endpoints.size())
        + " candidates=" + std::to_string(route.remoteCandidates.size()));
    // New candidates re-arm the one-time "cannot send" line and the silence warning.
    route.cannotSendLogged = false;
    route.noPacketsWarned = false;
    appendP2PLog("received " + type + " from " + peerId + " candidates=" + std::to_string(route.remoteCandidates.size()));
    for (const auto& candidate : route.remoteCandidates) {
        appendP2PLog("remote candidate from " + peerId + " " + candidate.type + " " + candidate.address + ":"
            + std::to_string(candidate.port));
    }
    // Only an offer is answered, and only once per route; answers and candidate resends get no
    // reply.
    if (type == "ice_offer" && !route.answerSent && signalCallback) {
        route.answerSent = true;
        signalCallback(peerId, "ice_answer", makeLocalPayloadJson());
        appendP2PLog("sent direct voice answer to " + peerId);
    }
    // Three pings go to every endpoint at once. Setting lastProbeAt here holds pump's next probe
    // back by 200 ms.
    route.lastProbeAt = now;
    const auto ping = makePing();
    for (int round = 0; round < kImmediatePingRounds; ++round) {
        route.lastPingAt = now;
        ++route.pingsSent;
        sendPacket(route, ping, true);
    }
}

bool DirectVoiceTransport::Impl::hasPeerConnection(const std::string& peerId) const
{
    const auto found = routes.find(peerId);
    // A member counts as connected only if a packet from it was accepted within the last 5 s. A
    // route with endpoints but no reply does not count.
    return found != routes.end() && isFresh(found->second, nowNs());
}

void DirectVoiceTransport::Impl::sendPacket(PeerRoute& route, const std::vector<uint8_t>& packet, bool toAllEndpoints)
{
    if (!udpSocket || packet.empty()) {
        return;
    }
    // A learned endpoint is used alone unless the caller asks for all endpoints. Otherwise every
    // endpoint built from the peer's candidates gets a copy.
    if (route.learnedEndpoint && !toAllEndpoints) {
        udpSocket->sendTo(route.learnedEndpoint->sockaddr, packet);
        return;
    }
    if (!route.endpoints.empty()) {
        for (const auto& endpoint : route.endpoints) {
            udpSocket->sendTo(endpoint.sockaddr, packet);
        }
        return;
    }
    // With no endpoints, nothing is sent. The line is logged once per route until handleSignal
    // clears the flag.
    if (!route.learnedEndpoint && !route.cannotSendLogged) {
        route.cannotSendLogged = true;
        appendP2PLog("cannot send UDP packet: peer has no usable endpoints");
    }
}

void DirectVoiceTransport::Impl::pump()
{
    if (!running) {
        return;
    }
    // Draining first lets packets that arrived since the last pump refresh their routes before the
    // stale check.
    drainSocket();
    const int64_t now = nowNs();
    const auto ping = makePing();
    for (auto& [peerId, route] : routes) {
        // After 5 s of silence the route forgets its learned endpoint and goes back to probing all
        // endpoints. The flags reset so the learned and warning lines can appear again.
        if (route.lastReceivedAt != 0 && now - route.lastReceivedAt > kFreshRouteNs) {
            route.lastReceivedAt = 0;
            route.learnedEndpoint.reset();
            route.learnedLogged = false;
            route.noPacketsWarned = false;
            appendP2PLog("UDP route stale for " + peerId + "; resuming hole punch");
        }
        const bool fresh = isFresh(route, now);
        if (fresh) {
            // A fresh route gets a keepalive ping every 750 ms, sent to the learned endpoint when
            // there is one.
            if (now - route.lastPingAt > kKeepaliveIntervalNs) {
                route.lastPingAt = now;
                ++route.pingsSent;
                sendPacket(route, ping, false);
            }
        } else if (route.lastProbeAt == 0 || now - route.lastProbeAt > kProbeIntervalNs) {
            route.lastProbeAt = now;
            route.lastPingAt = now;
            ++route.pingsSent;
            sendPacket(route, ping, true);
        }
        // Resends need a signal callback and a route that is not fresh. candidateResends must be
        // 0..7 before a resend, so there are at most 8. A fresh route pauses the resends without
        // resetting the count.
        if (signalCallback && !fresh && route.candidateResends <= kMaxCandidateResendIndex
            && now - route.createdAt > kFirstCandidateResendNs
            && (route.lastCandidateResendAt == 0 || now - route.lastCandidateResendAt > kCandidateResendIntervalNs)) {
            ++route.candidateResends;
            route.lastCandidateResendAt = now;
            signalCallback(peerId, "ice_candidate", makeLocalPayloadJson());
            appendP2PLog("resent direct voice candidates to " + peerId + " attempt=" + std::to_string(route.candidateResends));
        }
        // The warning appears once per route, 8 s after createdAt. It appears again only after
        // handleSignal or a stale route clears the flag.
        if (!route.noPacketsWarned && !fresh && now - route.createdAt > kNoPacketsWarningNs) {
            route.noPacketsWarned = true;
            appendP2PLog("no UDP packets received from a peer after 8 seconds; check Windows Firewall/NAT/UDP 40771");
        }
    }
}

void DirectVoiceTransport::Impl::drainSocket()
{
    if (!udpSocket) {
        return;
    }
    // Reads until the socket would block or fails, so one pump handles every queued datagram.
    while (true) {
        const auto received = udpSocket->receiveFrom(receiveBuffer);
        if (received.status == UdpSocket::ReceiveStatus::WouldBlock) {
            return;
        }
        if (received.status == UdpSocket::ReceiveStatus::Error) {
            appendP2PLog("UDP receive failed: " + std::to_string(received.errorCode));
            return;
        }
        if (received.size == 0) {
            continue;
        }
        auto packet = decodePacket(std::span(receiveBuffer.data(), received.size));
        // Dropped silently: undecodable datagrams, other rooms, a missing or own sender id, and
        // senders with no route, including members removed with removePeer.
        if (!packet || packet->roomKey != roomKey || packet->senderId.empty() || packet->senderId == localPeerId) {
            continue;
        }
        const auto found = routes.find(packet->senderId);
        if (found == routes.end()) {
            continue;
        }
        auto& route = found->second;
        const auto sourceText = ipv4Text(received.source);
        const auto sourcePort = ipv4Port(received.source);
        if (sourceText && sourcePort) {
            // Every accepted packet replaces the learned endpoint with its source, so replies
            // follow a peer whose address changes. A source that is not IPv4 leaves the old
            // endpoint in place.
            route.learnedEndpoint = SocketEndpoint{received.source, received.source.length, *sourceText, *sourcePort};
            if (!route.learnedLogged) {
                route.learnedLogged = true;
                appendP2PLog("learned peer UDP endpoint " + *sourceText + ":" + std::to_string(*sourcePort));
            }
        }
        // Any accepted packet, ping or voice, keeps the route fresh.
        route.lastReceivedAt = nowNs();
        // Pings are only counted. Voice reaches receiveVoice only when a frame callback is set,
        // but either kind has already refreshed the route.
        if (packet->type == direct::kPacketTypePing) {
            ++route.pingsReceived;
            if (countedLineDue(route.pingsReceived)) {
                appendP2PLog("received UDP ping from " + found->first + " count=" + std::to_string(route.pingsReceived));
            }
        } else if (packet->type == direct::kPacketTypeVoice && frameCallback) {
            receiveVoice(found->first, route, *packet);
        }
    }
}

void DirectVoiceTransport::Impl::receiveVoice(const std::string& peerId, PeerRoute& route, direct::DecodedPacket& packet)
{
    // Counted before the order check, so duplicates are included.
    ++route.voiceReceived;
    if (route.haveSequence) {
        // Unsigned subtraction cast to int32 copes with wrap-around: last 4294967295 and got 0
        // gives step 1. With last 1000, 1001 is in order and 1003 logs a gap but is kept. 990
        // (step -10) is dropped as late or duplicate, and 5 (step -995) is taken as a sender
        // restart.
        const auto step = static_cast<int32_t>(packet.sequence - route.lastSequence);
        if (step < -kSequenceRestartJump) {
            appendP2PLog("UDP voice sequence restart from " + peerId + " previous=" + std::to_string(route.lastSequence)
                + " got=" + std::to_string(packet.sequence));
        } else if (step <= 0) {
            ++route.duplicates;
            return;
        } else if (packet.sequence != route.lastSequence + 1) {
            appendP2PLog("UDP voice sequence gap from " + peerId + " expected=" + std::to_string(route.lastSequence + 1)
                + " got=" + std::to_string(packet.sequence));
        }
    }
    // Every kept packet, restarts and gaps included, becomes the new reference.
    route.lastSequence = packet.sequence;
    route.haveSequence = true;
    if (countedLineDue(route.voiceReceived)) {
        appendP2PLog("received UDP voice from " + peerId + " packets=" + std::to_string(route.voiceReceived)
            + " duplicates=" + std::to_string(route.duplicates));
    }
    EncodedVoiceFrame frame;
    frame.peerId = peerId;
    frame.sequence = packet.sequence;
    frame.timestampMs = packet.timestamp;
    // The payload is moved out, since the decoded packet is not used after this.
    frame.payload = std::move(packet.payload);
    frameCallback(frame);
}

void DirectVoiceTransport::Impl::sendVoiceFrame(const EncodedVoiceFrame& frame)
{
    // Empty frames are ignored and not counted.
    if (!running || frame.payload.empty()) {
        return;
    }
    // Oversized payloads are counted and dropped before encoding, with a log line only when
    // countedLineDue allows it.
    if (frame.payload.size() > direct::kMaxPacketPayloadBytes) {
        ++oversizeCount;
        if (countedLineDue(oversizeCount)) {
            appendP2PLog("skipping UDP voice packet: payload too large bytes=" + std::to_string(frame.payload.size())
                + " max=" + std::to_string(direct::kMaxPacketPayloadBytes));
        }
        return;
    }
    const auto packet
        = encodePacket(direct::kPacketTypeVoice, roomKey, localPeerId, frame.sequence, frame.timestampMs, frame.payload);
    // Still empty only when an id exceeds the 65535-byte limit.
    if (packet.empty()) {
        return;
    }
    // The no-peers line is logged once, until stop resets the flag.
    if (routes.empty()) {
        if (!noPeersLogged) {
            noPeersLogged = true;
            appendP2PLog("voice frame captured but no direct peers are known yet");
        }
        return;
    }
    const int64_t now = nowNs();
    for (auto& [peerId, route] : routes) {
        // A fresh route gets every frame, sent to the learned endpoint when one is known.
        if (isFresh(route, now)) {
            ++route.voiceSent;
            if (countedLineDue(route.voiceSent)) {
                appendP2PLog("sent UDP voice packet to peer route packets=" + std::to_string(route.voiceSent)
                    + " endpoints=" + std::to_string(route.endpoints.size())
                    + (route.learnedEndpoint ? " learned=1" : " learned=0"));
            }
            sendPacket(route, packet, false);
            continue;
        }
        if (!route.probeNoticeLogged) {
            route.probeNoticeLogged = true;
            appendP2PLog("sending throttled UDP voice probes until peer route is learned; relay fallback carries audio");
        }
        // voiceSent counts every frame offered to the route, including frames throttled below.
        ++route.voiceSent;
        // Toward a route that is not fresh, the voice packet itself is the probe, sent to all
        // endpoints at most every 100 ms. Because pump's 200 ms pings use the same lastProbeAt,
        // each voice probe also delays the next ping probe.
        if (route.lastProbeAt != 0 && now - route.lastProbeAt <= kVoiceProbeIntervalNs) {
            continue;
        }
        sendPacket(route, packet, true);
        route.lastProbeAt = now;
    }
}

DirectVoiceTransport::DirectVoiceTransport() : DirectVoiceTransport(DirectTransportOptions{}) {}

DirectVoiceTransport::DirectVoiceTransport(DirectTransportOptions options)
    : impl(std::make_unique<Impl>(std::move(options)))
{
}

DirectVoiceTransport::~DirectVoiceTransport()
{
    // Stopping here closes the socket and runs network cleanup when the object is destroyed.
    stop();
}

void DirectVoiceTransport::sendVoiceFrame(const EncodedVoiceFrame& frame)
{
    impl->sendVoiceFrame(frame);
}

void DirectVoiceTransport::setSignalCallback(SignalCallback callback)
{
    impl->signalCallback = std::move(callback);
}

void DirectVoiceTransport::setFrameCallback(FrameCallback callback)
{
    impl->frameCallback = std::move(callback);
}

bool DirectVoiceTransport::start(std::string roomId, std::string localPeerId)
{
    return impl->start(std::move(roomId), std::move(localPeerId));
}

void DirectVoiceTransport::stop()
{
    impl->stop();
}

void DirectVoiceTransport::ensurePeer(const std::string& peerId, bool sendOffer)
{
    impl->ensurePeer(peerId, sendOffer);
}

void DirectVoiceTransport::handleSignal(const std::string& peerId, const std::string& type, const std::string& payloadJson)
{
    impl->handleSignal(peerId, type, payloadJson);
}

void DirectVoiceTransport::removePeer(const std::string& peerId)
{
    // Once the route is erased, drainSocket drops the member's packets until ensurePeer or
    // handleSignal creates the route again.
    impl->routes.erase(peerId);
}

bool DirectVoiceTransport::hasPeerConnection(const std::string& peerId) const
{
    return impl->hasPeerConnection(peerId);
}

void DirectVoiceTransport::pump()
{
    impl->pump();
}

bool DirectVoiceTransport::isRunning() const
{
    return impl->running;
}

const std::vector<Candidate>& DirectVoiceTransport::localCandidates() const
{
    return impl->localCandidates;
}

const DirectPeerRoute* DirectVoiceTransport::route(const std::string& peerId) const
{
    const auto found = impl->routes.find(peerId);
    // The pointer points into the route map and stops being valid when the route is removed or
    // stop clears the map.
    return found == impl->routes.end() ? nullptr : &found->second;
}

std::vector<std::string> DirectVoiceTransport::configuredStunServers() const
{
    // Reads KXO_STUN_SERVERS through the environment function on each call and passes the built-in
    // list along with it.
    return impl->stunServers();
}

std::string DirectVoiceTransport::makeLocalPayloadJson() const
{
    return impl->makeLocalPayloadJson();
}

} // namespace kxo
