/*
 * Buffers, orders and mixes voice frames from every remote sender and renders them one packet
 * period at a time. playRemoteFrame decodes each accepted frame into its sender's sequence-keyed
 * queue. pumpRemotePlayback turns elapsed time into periods; for each period it takes every
 * playing sender's next frame or a concealment frame, sums them through mixContribution, scales
 * the sum by a smoothed gain and hands it to renderPeriod. The two calls share the per-sender
 * state: receive seeds the next sequence and trims to the cap, while the pump starts, stops,
 * conceals and resynchronises each sender.
 */
#include "voice/RemotePlayout.h"

#include <opus.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "voice/SoftLimiter.h"
#include "voice/VoiceLog.h"

namespace kxo {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kUnknownPeerId = "_unknown";
constexpr size_t kMinPayloadBytes = 2;
constexpr auto kSenderExpiry = std::chrono::seconds(2);
constexpr int64_t kMaxTicksPerPump = 4;
constexpr int32_t kMaxConcealFrames = 8;       // concealment frames from an empty queue before a sender stops
constexpr float kConcealRepeatGain = 0.55f;    // first repeat of the last frame; later ones fade by 1/(count+1)
constexpr float kSingleSenderGain = 0.95f;
constexpr float kMultiSenderGain = 0.72f;      // divided by the square root of the audible senders
constexpr float kMixPeakLimit = 28000.0f;      // int16 scale
constexpr float kMixGainRise = 0.15f;          // share of the distance the gain rises per period
constexpr int32_t kArrivalGapSlackMs = 25;

// Per-call jitter figures in frames, all derived from the clamped settings so that receive and
// pump agree.
struct Policy {
    int32_t packetMs;
    size_t frameSamples;
    size_t target;
    size_t catchUp;
    size_t cap;
};

Policy policyFor(const AudioSettings& settings)
{
    const int32_t packetMs = clampVoicePacketMs(settings.voicePacketMs);
    return Policy{packetMs, voiceSamplesPerFrame(packetMs),
                  static_cast<size_t>(remoteJitterTargetFrames(settings.receiveBufferMs, packetMs)),
                  static_cast<size_t>(remoteJitterCatchUpFrames(settings.receiveBufferMs, packetMs)),
                  static_cast<size_t>(maxRemoteFramesPerPeer(settings.receiveBufferMs, packetMs))};
}

// Compares 32-bit sequences with wrap-around. The difference read as signed is negative when a
// precedes b, so 4294967295 precedes 0 and 5 precedes 6.
bool isBefore(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b) < 0;
}

// The oldest queued frame is dropped; playout goes on from the new oldest one.
void dropOldest(RemotePlayout::RemoteAudioState& state, uint32_t& framesDropped)
{
    // The queue must hold at least two frames, because begin() is read after the erase. Both
    // callers loop only while the size exceeds a limit of at least three.
    state.queue.erase(state.queue.begin());
    ++framesDropped;
    state.concealCount = 0;
    state.nextSequence = state.queue.begin()->first;
    state.nextSequenceValid = true;
}

std::string sizeLine(const std::string& id, uint32_t sequence, size_t remoteSamples, size_t localSamples)
{
    return "remote packet size differs from local setting from=" + id + " seq=" + std::to_string(sequence) +
           " remoteSamples=" + std::to_string(remoteSamples) + " localSamples=" + std::to_string(localSamples);
}

const RemotePeerMixSettings kDefaultMix{};

} // namespace

int32_t remoteJitterTargetFrames(int32_t receiveBufferMs, int32_t voicePacketMs)
{
    const int32_t r = clampReceiveBufferMs(receiveBufferMs);
    const int32_t p = clampVoicePacketMs(voicePacketMs);
    // Ceiling of buffer length over packet length, at least 1. For example, 60 ms or 50 ms at 20
    // ms packets both give 3.
    return std::max(1, (r + p - 1) / p);
}

int32_t remoteJitterCatchUpFrames(int32_t receiveBufferMs, int32_t voicePacketMs)
{
    const int32_t t = remoteJitterTargetFrames(receiveBufferMs, voicePacketMs);
    // For T = 3 this gives max(5, 6) = 6; a target of one frame gets 3.
    return t < 2 ? 3 : std::max(t + 2, 2 * t);
}

int32_t maxRemoteFramesPerPeer(int32_t receiveBufferMs, int32_t voicePacketMs)
{
    const int32_t t = remoteJitterTargetFrames(receiveBufferMs, voicePacketMs);
    // For T = 3 this gives max(max(6, 5) + 8, 9) = 14, and T = 1 gives 11. The cap always exceeds
    // the catch-up length by at least 8.
    return t < 2 ? 11 : std::max(std::max(2 * t, t + 2) + 8, 3 * t);
}

void RemotePlayout::start()
{
    stop();
    receivedFrames = 0;
}

void RemotePlayout::stop()
{
    states.clear();
    // With no clock, the next pump plays exactly one period.
    clock.reset();
    gain = 1.0f;
}

void RemotePlayout::playRemoteFrame(const EncodedVoiceFrame& frame, const Context& context)
{
    if (!context.running || context.voiceOutput == nullptr || frame.payload.size() < kMinPayloadBytes) {
        return;
    }
    // Frames without a peer id share one state under the placeholder id.
    const std::string id = frame.peerId.empty() ? std::string(kUnknownPeerId) : frame.peerId;
    auto [it, created] = states.try_emplace(id);
    RemoteAudioState& state = it->second;
    if (created) {
        state.lastPacketTime = context.now;
    }
    const uint32_t sequence = frame.sequence;
    // Only a playing sender rejects older frames. Before playout starts, an earlier frame is kept
    // and moves nextSequence back (see below).
    if (state.playing && state.nextSequenceValid && isBefore(sequence, state.nextSequence)) {
        return; // late: its period has already been played or concealed
    }
    if (state.queue.contains(sequence)) {
        return; // duplicate, e.g. the same frame over both paths
    }
    // This is set before decoding, so a sender whose payloads fail to decode still counts as alive
    // for expiry.
    state.lastPacketTime = context.now;

    std::optional<std::vector<int16_t>> samples = decodeVoicePayload(frame.payload, state.decoder, state.lastWasOpus);
    if (!samples) {
        ++context.framesDropped;
        return;
    }
    const Policy policy = policyFor(context.settings);
    const size_t n = samples->size();
    const size_t localSamples = policy.frameSamples;

    if (!state.hasLastSequence) {
        if (n != localSamples) {
            appendVoiceLog(sizeLine(id, sequence, n, localSamples));
        }
    } else {
        const uint32_t expected = state.lastSequence + 1;
        if (sequence != expected) {
            const std::string common = " from=" + id + " expected=" + std::to_string(expected) +
                                       " got=" + std::to_string(sequence);
            // A sequence below the expected one means reordering. One above it means frames were
            // skipped, and the missing count uses unsigned wrap-around.
            if (isBefore(sequence, expected)) {
                appendVoiceLog("late voice frame" + common + " queued=" + std::to_string(state.queue.size()));
            } else {
                appendVoiceLog("voice sequence gap" + common + " missing=" + std::to_string(sequence - expected) +
                               " queued=" + std::to_string(state.queue.size()));
            }
        }
        if (state.lastArrival && state.lastSamples > 0) {
            const int64_t dtMs = std::chrono::duration_cast<milliseconds>(context.now - *state.lastArrival).count();
            const int64_t expectedMs = std::max<int64_t>(
                1, std::llround(static_cast<double>(state.lastSamples) * 1000.0 / kVoiceSampleRate));
            // With 320-sample frames at 16 kHz, expectedMs is 20, so only a gap longer than 65 ms
            // is logged.
            if (dtMs > 2 * expectedMs + kArrivalGapSlackMs) {
                appendVoiceLog("voice arrival gap from=" + id + " seq=" + std::to_string(sequence) +
                               " dtMs=" + std::to_string(dtMs) + " expectedMs=" + std::to_string(expectedMs) +
                               " payload=" + std::to_string(frame.payload.size()));
            }
        }
        // A size that differs from the local one is logged only when it also changes from the
        // previous frame, so a steady mismatch is logged once.
        if (n != localSamples && n != state.lastSamples) {
            appendVoiceLog(sizeLine(id, sequence, n, localSamples));
        }
    }

    state.queue[sequence] = std::move(*samples);
    state.lastSequence = sequence;
    state.hasLastSequence = true;
    state.lastArrival = context.now;
    state.lastSamples = n;
    // The first frame seeds the playout position. Until playout starts, an earlier arrival moves
    // the position back so that playout begins at the oldest sequence.
    if (!state.nextSequenceValid) {
        state.nextSequence = sequence;
        state.nextSequenceValid = true;
    } else if (!state.playing && isBefore(sequence, state.nextSequence)) {
        state.nextSequence = sequence;
    }
    // This holds a sender that outruns the pump to the cap, dropping its oldest frames.
    while (state.queue.size() > policy.cap) {
        dropOldest(state, context.framesDropped);
    }

    ++receivedFrames;
    // Logs the first three frames and every 500th. The raw peer id is logged, which is empty for
    // the placeholder sender.
    if (receivedFrames <= 3 || receivedFrames % 500 == 0) {
        appendVoiceLog("received voice frame seq=" + std::to_string(sequence) +
                       " bytes=" + std::to_string(frame.payload.size()) + " from=" + frame.peerId);
    }
}

void RemotePlayout::pumpRemotePlayback(const Context& context)
{
    if (context.voiceOutput == nullptr || states.empty()) {
        return;
    }
    const Policy policy = policyFor(context.settings);
    const milliseconds period(policy.packetMs);
    const TimePoint now = context.now;

    std::chrono::steady_clock::duration elapsed = period;
    // The first pump backdates the clock by one period, so that one period plays at once.
    if (!clock) {
        clock = now - period;
    } else {
        elapsed = now - *clock;
        if (elapsed < period) {
            return;
        }
    }
    const int64_t elapsedMs = std::chrono::duration_cast<milliseconds>(elapsed).count();
    // Counts the whole periods due, from 1 to 4. The clock advances by exactly that many, so the
    // remainder carries over: with 20 ms packets and 130 ms elapsed, 6 periods are due, 4 play,
    // and the clock stays 50 ms behind.
    const int64_t ticks = std::clamp<int64_t>(elapsedMs / policy.packetMs, 1, kMaxTicksPerPump);
    *clock += ticks * period;
    // At 200 ms elapsed, after 80 ms is played the clock is still 120 ms behind, which is more
    // than four periods, so the backlog is abandoned.
    if (now - *clock > kMaxTicksPerPump * period) {
        clock = now; // too far behind: play the 4 periods and start afresh
    }

    const size_t n = policy.frameSamples;
    for (int64_t tick = 0; tick < ticks; ++tick) {
        // The int32 accumulator lets several senders sum past the int16 range before scaling.
        mix.assign(n, 0);
        int audible = 0;
        bool consumed = false;
        for (auto it = states.begin(); it != states.end();) {
            const std::string& id = it->first;
            RemoteAudioState& state = it->second;
            const auto mixIt = context.mixSettings.find(id);
            // Peers without an entry use default-constructed mix settings.
            const RemotePeerMixSettings& mixEntry = mixIt != context.mixSettings.end() ? mixIt->second : kDefaultMix;

            if (state.queue.empty()) {
                // Expiry applies only to an empty queue and counts from the last accepted frame,
                // not from playout.
                if (now - state.lastPacketTime > kSenderExpiry) {
                    it = states.erase(it); // frees the sender's decoder
                    continue;
                }
                if (!state.playing) {
                    ++it;
                    continue;
                }
            } else {
                // Trimming to the catch-up length bounds latency. Each drop also resets the
                // concealment count and moves nextSequence to the new oldest frame.
                while (state.queue.size() > policy.catchUp) {
                    dropOldest(state, context.framesDropped);
                    appendVoiceLog("remote jitter drop from=" + id + " queued=" + std::to_string(state.queue.size()) +
                                   " target=" + std::to_string(policy.target));
                }
                if (!state.playing) {
                    // A stopped sender restarts only once T frames are queued, which rebuilds the
                    // jitter cushion.
                    if (state.queue.size() < policy.target) {
                        ++it;
                        continue;
                    }
                    if (!state.nextSequenceValid) {
                        state.nextSequence = state.queue.begin()->first;
                        state.nextSequenceValid = true;
                    }
                    state.playing = true;
                    state.concealCount = 0;
                }
            }
            // Set for any sender that takes part in this period, even a muted one, so that the
            // period is still rendered.
            consumed = true;

            auto next = state.nextSequenceValid ? state.queue.find(state.nextSequence) : state.queue.end();
            if (next != state.queue.end()) {
                std::vector<int16_t> samples = std::move(next->second);
                state.queue.erase(next);
                ++state.nextSequence;
                mixContribution(id, state, std::move(samples), Contribution::Real, mixEntry, audible);
            } else if (state.queue.empty()) {
                if (state.concealCount >= kMaxConcealFrames) {
                    state.playing = false;
                    state.concealCount = 0;
                } else {
                    mixContribution(id, state, concealmentFrame(state, n), Contribution::Concealed, mixEntry, audible);
                }
            } else if (state.queue.size() < policy.target && state.concealCount < kMaxConcealFrames) {
                ++state.nextSequence;
                mixContribution(id, state, concealmentFrame(state, n), Contribution::Concealed, mixEntry, audible);
            } else {
                // Resynchronise on the oldest frame waiting.
                auto oldest = state.queue.begin();
                // Reached when T or more frames are waiting or the concealment budget is spent.
                // With next = 10 and queue {12, 13, 14}, 12 plays now and 13 comes next.
                state.nextSequence = oldest->first + 1;
                state.nextSequenceValid = true;
                state.concealCount = 0;
                std::vector<int16_t> samples = std::move(oldest->second);
                state.queue.erase(oldest);
                mixContribution(id, state, std::move(samples), Contribution::Real, mixEntry, audible);
            }
            ++it;
        }

        out.assign(n, 0);
        if (audible == 0) {
            // A silent period still reaches the recording hook, as zeros.
            if (context.recordReceived != nullptr && *context.recordReceived) {
                (*context.recordReceived)(out);
            }
            if (consumed) {
                renderPeriod(out, context); // keeps the render stream and the echo reference running
            }
            continue;
        }
        // Two audible senders get 0.72 / √2 ≈ 0.51; a single sender gets 0.95.
        float w = audible == 1 ? kSingleSenderGain : kMultiSenderGain / std::sqrt(static_cast<float>(audible));
        int64_t peak = 0;
        for (int32_t v : mix) {
            peak = std::max<int64_t>(peak, std::abs(static_cast<int64_t>(v)));
        }
        if (peak > 0) {
            // A mix peak of 40000 caps the gain at 0.7, so the scaled peak sits at 28000.
            w = std::min(w, kMixPeakLimit / static_cast<float>(peak));
        }
        // The gain falls at once but rises 15% of the way per period: from 0.5 towards 0.95 it
        // becomes 0.5675.
        if (gain <= w) {
            w = gain + kMixGainRise * (w - gain);
        }
        gain = w;
        for (size_t i = 0; i < n; ++i) {
            out[i] = softLimitSample(static_cast<float>(mix[i]) * w);
        }
        if (context.recordReceived != nullptr && *context.recordReceived) {
            (*context.recordReceived)(out);
        }
        renderPeriod(out, context);
    }
}

void RemotePlayout::mixContribution(const std::string& id, RemoteAudioState& state, std::vector<int16_t> samples,
                                    Contribution kind, const RemotePeerMixSettings& mixEntry, int& audible)
{
    // A frame of the local length is used as it is (resampling would only copy it).
    std::vector<int16_t> resampled =
        samples.size() == mix.size() ? std::move(samples) : normalizeFrameSamples(samples, mix.size());
    // Muted or zero-gain senders stay out of the sum and the audible count, but their state still
    // advances as if they had played.
    if (!mixEntry.muted && mixEntry.gain > 0.0f) {
        const size_t count = std::min(mix.size(), resampled.size());
        for (size_t i = 0; i < count; ++i) {
            mix[i] += static_cast<int32_t>(std::lroundf(static_cast<float>(resampled[i]) * mixEntry.gain));
        }
        ++audible;
    }
    // The kept frame is the resampled, pre-gain one, so later concealment repeats what was last
    // contributed, including earlier concealment.
    state.lastFrame = std::move(resampled);
    if (kind == Contribution::Real) {
        state.concealCount = 0;
        return;
    }
    ++state.concealCount;
    // Logs the first three concealed frames of a run and every tenth one after that.
    if (state.concealCount <= 3 || state.concealCount % 10 == 0) {
        appendVoiceLog("remote concealment from=" + id + " frames=" + std::to_string(state.concealCount) +
                       " queued=" + std::to_string(state.queue.size()) +
                       " next=" + std::to_string(state.nextSequence));
    }
}

std::vector<int16_t> RemotePlayout::concealmentFrame(RemoteAudioState& state, size_t n)
{
    // Opus senders get the decoder's packet-loss concealment, which libopus produces when given no
    // data. Its output is cut to n samples and normalised to n.
    if (state.lastWasOpus && state.decoder) {
        std::vector<int16_t> plc(n, 0);
        const int r = opus_decode(state.decoder.get(), nullptr, 0, plc.data(), static_cast<int>(n), 0);
        if (r > 0) {
            return normalizeFrameSamples(std::span(plc).first(std::min(static_cast<size_t>(r), n)), n);
        }
    }
    // Otherwise the last frame is repeated at 0.55 / (count + 1). That frame was itself the
    // previous concealment, so the second repeat is 0.55 × 0.275 ≈ 0.15 of the original. An empty
    // lastFrame yields silence.
    std::vector<int16_t> fade(n, 0);
    const size_t count = std::min(n, state.lastFrame.size());
    const float scale = kConcealRepeatGain / static_cast<float>(state.concealCount + 1);
    for (size_t i = 0; i < count; ++i) {
        fade[i] = softLimitSample(static_cast<float>(state.lastFrame[i]) * scale);
    }
    return fade;
}

void RemotePlayout::renderPeriod(std::span<const int16_t> samples, const Context& context)
{
    // The echo canceller sees exactly the samples sent to the output.
    if (context.settings.echoCancellation) {
        context.echoCanceller.feedPlayback(samples);
    }
    rendered.payload.clear();
    // The payload buffer is reused, two bytes per sample, packed by appendLeU16.
    rendered.payload.reserve(samples.size() * 2);
    for (int16_t s : samples) {
        appendLeU16(rendered.payload, static_cast<uint16_t>(s));
    }
    context.voiceOutput->play(rendered);
}

} // namespace kxo
