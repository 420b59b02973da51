/*
 * Tests RemotePlayout, which files each sender's decoded frames by sequence number and, on each
 * pump, renders one mixed period per elapsed packet interval. The fixture builds a fresh Context
 * from its own fields on every call: settings, optional output device, per-peer mix, echo
 * canceller, drop counter, received-samples sink, fake clock and running flag. Tests therefore
 * steer behaviour by editing those fields between calls. tick advances the fake clock by one
 * packet length and pumps. It then returns the first rendered sample, so flat frames reveal which
 * frame played.
 */
#include "voice/RemotePlayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/voice/RecordingRenderDevice.h"
#include "support/voice/VoiceLogCapture.h"
#include "voice/SoftLimiter.h"

namespace kxo {
namespace {

using namespace std::chrono_literals;
using Samples = std::vector<int16_t>;

class RemotePlayoutTest : public ::testing::Test {
protected:
    // The output pointer is null when withOutput is false, and changes to now or running take
    // effect on the next call.
    RemotePlayout::Context context()
    {
        return RemotePlayout::Context{settings, withOutput ? &output : nullptr, mix, echo, framesDropped, &sink, now,
                                      running};
    }

    // With the default settings this is 320 samples per 20 ms period.
    size_t n() const { return voiceSamplesPerFrame(settings.voicePacketMs); }

    void receive(const std::string& peer, uint32_t sequence, Samples samples)
    {
        EncodedVoiceFrame frame;
        frame.peerId = peer;
        frame.sequence = sequence;
        // The payload is 6 bytes more than two per sample; 320, 480 and 640 samples give the 646,
        // 966 and 1286 bytes seen in the log lines.
        frame.payload = encodePcmPayload(samples, samples.size());
        playout.playRemoteFrame(frame, context());
    }
    // A frame of N samples all of one value, so each played period shows which frame it was.
    void receiveFlat(const std::string& peer, uint32_t sequence, int16_t value)
    {
        receive(peer, sequence, Samples(n(), value));
    }
    void receiveBytes(const std::string& peer, uint32_t sequence, std::vector<uint8_t> payload)
    {
        EncodedVoiceFrame frame;
        frame.peerId = peer;
        frame.sequence = sequence;
        frame.payload = std::move(payload);
        playout.playRemoteFrame(frame, context());
    }

    // One pump one period later; returns the first sample of what was rendered, or nullopt.
    std::optional<int16_t> tick()
    {
        // Uses the clamped packet length so the fake clock advances by the same period playout
        // renders.
        now += std::chrono::milliseconds(clampVoicePacketMs(settings.voicePacketMs));
        const size_t before = output.played.size();
        playout.pumpRemotePlayback(context());
        if (output.played.size() == before) {
            return std::nullopt;
        }
        // One period's advance must render exactly one period.
        EXPECT_EQ(output.played.size(), before + 1);
        return output.played.back().at(0);
    }

    const RemotePlayout::RemoteAudioState& state(const std::string& peer) const
    {
        return playout.remoteStates().at(peer);
    }

    // A single quiet sender plays at the steady gain of 0.95.
    static int16_t single(int16_t value) { return softLimitSample(static_cast<float>(value) * 0.95f); }

    test::VoiceLogCapture log; // keeps logs/voice.log private to the test
    AudioSettings settings;
    test::RecordingRenderDevice output;
    bool withOutput = true;
    bool running = true;
    RemotePeerMixMap mix;
    EchoCanceller echo;
    uint32_t framesDropped = 0;
    std::vector<Samples> recorded;
    // Keeps every period handed to the sink, including the silent ones recorded before any sender
    // plays.
    ReceivedSamplesSink sink = [this](std::span<const int16_t> s) { recorded.emplace_back(s.begin(), s.end()); };
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
    RemotePlayout playout;
};

// In these cases, target = ceil(buffer / packet) after clamping the buffer to 5–1000 ms and the
// packet to 1–500 ms. Catch-up = max(2 × target, 3), and cap = max(catch-up + 8, 3 × target); for
// example, 60/20 gives 3, 6 and 14.
TEST(RemoteJitterPolicy, FollowsTheBufferAndPacketLengths)
{
    struct Case {
        int32_t receiveBufferMs, voicePacketMs, target, catchUp, cap;
    };
    const Case cases[] = {
        {60, 20, 3, 6, 14},      {60, 40, 2, 4, 12},   {60, 60, 1, 3, 11},   {100, 20, 5, 10, 18},
        {200, 20, 10, 20, 30},   {1000, 20, 50, 100, 150}, {60, 1, 60, 120, 180},
        {0, 0, 5, 10, 18},       // clamped to 5 ms and 1 ms
        {5000, 900, 2, 4, 12},   // clamped to 1000 ms and 500 ms
        {61, 20, 4, 8, 16},      // the target rounds up
    };
    for (const Case& c : cases) {
        EXPECT_EQ(remoteJitterTargetFrames(c.receiveBufferMs, c.voicePacketMs), c.target) << c.receiveBufferMs << "/" << c.voicePacketMs;
        EXPECT_EQ(remoteJitterCatchUpFrames(c.receiveBufferMs, c.voicePacketMs), c.catchUp) << c.receiveBufferMs << "/" << c.voicePacketMs;
        EXPECT_EQ(maxRemoteFramesPerPeer(c.receiveBufferMs, c.voicePacketMs), c.cap) << c.receiveBufferMs << "/" << c.voicePacketMs;
    }
}

// With the default settings the start target is three queued frames.
TEST_F(RemotePlayoutTest, StartsAfterTargetFramesAndPlaysInOrder)
{
    receiveFlat("a", 0, 1000);
    receiveFlat("a", 1, 2000);
    EXPECT_EQ(tick(), std::nullopt); // two of three queued: nothing to render yet
    EXPECT_FALSE(state("a").playing);
    receiveFlat("a", 2, 3000);
    EXPECT_EQ(tick(), single(1000));
    EXPECT_TRUE(state("a").playing);
    EXPECT_EQ(tick(), single(2000));
    EXPECT_EQ(tick(), single(3000));
    EXPECT_EQ(output.played.back().size(), 320u);
    EXPECT_EQ(framesDropped, 0u);
    // The recording also gets the silent period before the start.
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_EQ(recorded.front(), Samples(320, 0));
    EXPECT_EQ(std::vector<Samples>(recorded.begin() + 1, recorded.end()), output.played);
}

// 640-sample remote frames are cut to the local 320-sample period, and lastFrame keeps the cut
// size.
TEST_F(RemotePlayoutTest, LongerRemoteFramesAreSqueezed)
{
    for (uint32_t s = 0; s < 3; ++s) {
        receive("a", s, Samples(640, 1000));
    }
    ASSERT_TRUE(tick());
    EXPECT_EQ(output.played.back(), Samples(320, single(1000)));
    EXPECT_EQ(state("a").lastFrame.size(), 320u);
}

// Before playback starts, an earlier sequence pulls nextSequence back, so the frames play in order
// 3, 4, 5.
TEST_F(RemotePlayoutTest, FramesBeforeTheFirstMoveTheStartBack)
{
    receiveFlat("a", 5, 5000);
    receiveFlat("a", 3, 3000);
    receiveFlat("a", 4, 4000);
    EXPECT_EQ(state("a").nextSequence, 3u);
    EXPECT_EQ(tick(), single(3000));
    EXPECT_EQ(tick(), single(4000));
    EXPECT_EQ(tick(), single(5000));
}

// The fifteenth frame exceeds the cap of 14, so sequence 0 is dropped on arrival. At the tick, the
// 14 queued frames are cut to the catch-up of 6 with 8 logged drops (9 in all). Sequence 9 (value
// 1000) then plays, leaving 5.
TEST_F(RemotePlayoutTest, HoldsQueuesToCapAtReceiveAndCatchUpAtTick)
{
    for (uint32_t s = 0; s < 15; ++s) {
        receiveFlat("a", s, static_cast<int16_t>(100 * (s + 1)));
    }
    EXPECT_EQ(state("a").queue.size(), 14u);
    EXPECT_EQ(state("a").queue.begin()->first, 1u);
    EXPECT_EQ(state("a").nextSequence, 1u);
    EXPECT_EQ(framesDropped, 1u);

    // Cut to C = 6 at the tick, then the oldest remaining plays.
    EXPECT_EQ(tick(), single(100 * 10));
    EXPECT_EQ(framesDropped, 9u);
    EXPECT_EQ(state("a").queue.size(), 5u);
    const auto drops = log.linesStartingWith("remote jitter drop");
    ASSERT_EQ(drops.size(), 8u);
    EXPECT_EQ(drops.front(), "remote jitter drop from=a queued=13 target=3");
    EXPECT_EQ(drops.back(), "remote jitter drop from=a queued=6 target=3");
}

TEST_F(RemotePlayoutTest, LateAndDuplicateFramesAreDroppedSilently)
{
    struct Case {
        uint32_t first;
        int played;
        uint32_t late;
    };
    // The second case wraps: sequences 4294967294, 4294967295, 0 and 1 arrive. After two periods,
    // 4294967295 is behind the expected 0, and first + 3 wraps to the queued 1.
    const Case cases[] = {{9, 1, 9}, {4294967294u, 2, 4294967295u}};
    for (const Case& c : cases) {
        playout.start();
        for (uint32_t i = 0; i < 4; ++i) {
            receiveFlat("a", c.first + i, 1000);
        }
        for (int i = 0; i < c.played; ++i) {
            ASSERT_TRUE(tick());
        }
        const size_t queued = state("a").queue.size();
        const uint32_t received = playout.receivedFrameCount();
        const auto lastPacket = state("a").lastPacketTime;
        // Moving the clock would change lastPacketTime if a frame were accepted. Its staying equal
        // shows the late and duplicate frames are discarded before any bookkeeping, counted
        // neither as received nor as dropped.
        now += 5ms;
        receiveFlat("a", c.late, 1000);        // its period is gone
        receiveFlat("a", c.first + 3, 1000);   // already queued
        EXPECT_EQ(state("a").queue.size(), queued) << c.first;
        EXPECT_EQ(playout.receivedFrameCount(), received) << c.first;
        EXPECT_EQ(state("a").lastPacketTime, lastPacket) << c.first;
        EXPECT_EQ(framesDropped, 0u) << c.first;
    }
}

// After 0–5 have played, 6 is expected. A lone 9 leaves too few frames waiting, so 6, 7 and 8 are
// concealed before 9 plays. With 9, 10 and 11 the target is reached and playback jumps to 9
// without concealment.
TEST_F(RemotePlayoutTest, GapIsConcealedWhileFewFramesWaitElseResynchronises)
{
    struct Case {
        std::vector<uint32_t> afterGap;
        std::vector<std::optional<int16_t>> firstSamples; // nullopt: a concealment frame
    };
    const Case cases[] = {
        {{9}, {std::nullopt, std::nullopt, std::nullopt, single(9000)}},
        {{9, 10, 11}, {single(9000), single(10000), single(11000)}},
    };
    for (const Case& c : cases) {
        test::VoiceLogCapture caseLog;
        playout.start();
        for (uint32_t s = 0; s <= 5; ++s) {
            receiveFlat("a", s, static_cast<int16_t>(1000 * s));
        }
        for (uint32_t s = 0; s <= 5; ++s) {
            ASSERT_EQ(tick(), single(static_cast<int16_t>(1000 * s)));
        }
        for (uint32_t s : c.afterGap) {
            receiveFlat("a", s, static_cast<int16_t>(1000 * s));
        }
        const auto gaps = caseLog.linesStartingWith("voice sequence gap");
        ASSERT_EQ(gaps.size(), 1u);
        EXPECT_EQ(gaps[0], "voice sequence gap from=a expected=6 got=9 missing=3 queued=0");
        for (const auto& expected : c.firstSamples) {
            const auto played = tick();
            ASSERT_TRUE(played);
            if (expected) {
                EXPECT_EQ(*played, *expected);
            } else {
                // Concealment fades from the last frame (5000), so it stays below that frame's
                // played level.
                EXPECT_LT(std::abs(*played), single(5000));
            }
        }
        EXPECT_EQ(state("a").concealCount, 0);
        EXPECT_EQ(framesDropped, 0u);
    }
}

// Each missing period scales the previous frame by 0.55 / (count + 1): 20000 gives 11000, then
// 3025, and so on, until it rounds to zero by the eighth period. Only the first three concealments
// are logged.
TEST_F(RemotePlayoutTest, ConcealmentFadesThenStopsAndTheSenderExpires)
{
    for (uint32_t s = 0; s < 3; ++s) {
        receiveFlat("a", s, 20000);
    }
    const auto lastFrameTime = now;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(tick());
    }
    int16_t previous = 20000;
    for (int count = 0; count < 8; ++count) {
        ASSERT_TRUE(tick()) << count;
        const int16_t expected = softLimitSample(static_cast<float>(previous) * 0.55f / static_cast<float>(count + 1));
        EXPECT_EQ(state("a").lastFrame.front(), expected) << count;
        EXPECT_EQ(state("a").lastFrame.back(), expected) << count;
        EXPECT_EQ(state("a").concealCount, count + 1);
        previous = expected;
    }
    EXPECT_EQ(state("a").lastFrame.front(), 0); // faded out

    // The ninth missing period stops the sender; it still renders silence for that period.
    EXPECT_EQ(tick(), int16_t{0});
    EXPECT_FALSE(state("a").playing);
    EXPECT_EQ(tick(), std::nullopt);

    const auto lines = log.linesStartingWith("remote concealment");
    EXPECT_EQ(lines, (std::vector<std::string>{"remote concealment from=a frames=1 queued=0 next=3",
                                               "remote concealment from=a frames=2 queued=0 next=3",
                                               "remote concealment from=a frames=3 queued=0 next=3"}));

    // lastFrameTime is the last arrival, so a sender expires only when more than 2 s have passed
    // since its last packet.
    now = lastFrameTime + 2s;
    playout.pumpRemotePlayback(context());
    EXPECT_EQ(playout.remoteStates().count("a"), 1u); // exactly 2 s is not yet expired
    now += 20ms;
    playout.pumpRemotePlayback(context());
    EXPECT_TRUE(playout.remoteStates().empty());
}

TEST_F(RemotePlayoutTest, ExpiryRemovesOnlyTheSilentSender)
{
    for (uint32_t s = 0; s < 3; ++s) {
        receiveFlat("a", s, 1000);
    }
    // b sends one frame per 20 ms tick for 3 s, so a's last packet becomes older than 2 s and only
    // a is removed.
    for (int i = 0; i < 150; ++i) {
        receiveFlat("b", static_cast<uint32_t>(i), 500);
        tick();
    }
    EXPECT_EQ(playout.remoteStates().count("a"), 0u);
    EXPECT_EQ(playout.remoteStates().count("b"), 1u);
}

TEST_F(RemotePlayoutTest, MutedOrSilencedSenderStillAdvances)
{
    // Both a muted entry and a zero gain render silence, yet the sequence still advances and
    // lastFrame keeps the unscaled samples.
    for (const RemotePeerMixSettings entry : {RemotePeerMixSettings{1.0f, true}, RemotePeerMixSettings{0.0f, false}}) {
        playout.start();
        mix["a"] = entry;
        for (uint32_t s = 0; s < 3; ++s) {
            receiveFlat("a", s, 9000);
        }
        EXPECT_EQ(tick(), int16_t{0});
        EXPECT_EQ(output.played.back(), Samples(320, 0));
        EXPECT_EQ(state("a").nextSequence, 1u);
        EXPECT_EQ(state("a").lastFrame, Samples(320, 9000)); // kept before gain
    }
}

TEST_F(RemotePlayoutTest, MemberGainScalesTheContribution)
{
    mix["a"] = RemotePeerMixSettings{0.5f, false};
    for (uint32_t s = 0; s < 3; ++s) {
        receiveFlat("a", s, 2001);
    }
    // 2001 × 0.5 = 1000.5 rounds away from zero to 1001 before the steady 0.95 gain.
    EXPECT_EQ(tick(), single(1001)); // lroundf(2001 * 0.5)
}

// After the first pump, periods are counted from the clock and leftover time carries over. 45 ms
// plays two periods with 5 ms kept, and the following 25 ms makes 30, which plays one with 10 ms
// kept. A 510 ms backlog plays at most four periods and then moves the clock to now (60 + 510 =
// 570 ms).
TEST_F(RemotePlayoutTest, PlayoutClockTicksAndCatchesUp)
{
    for (uint32_t s = 0; s < 20; ++s) {
        receiveFlat("a", s, 1000);
    }
    playout.pumpRemotePlayback(context()); // first pump: one period, clock = now
    ASSERT_EQ(output.played.size(), 1u);
    EXPECT_EQ(playout.playoutClock(), now);
    const auto start = now;

    struct Step {
        std::chrono::milliseconds advance;
        size_t periods;
        std::chrono::milliseconds clockFromStart;
    };
    const Step steps[] = {
        {19ms, 0, 0ms},    // not yet a whole period
        {26ms, 2, 40ms},   // 45 ms elapsed: two periods
        {25ms, 1, 60ms},   // 30 ms elapsed: one, 10 ms carried
        {500ms, 4, 570ms}, // far behind: four periods, then the clock jumps to now
    };
    for (const Step& step : steps) {
        now += step.advance;
        const size_t before = output.played.size();
        playout.pumpRemotePlayback(context());
        EXPECT_EQ(output.played.size() - before, step.periods) << step.advance.count();
        EXPECT_EQ(playout.playoutClock(), start + step.clockFromStart) << step.advance.count();
    }
}

// Without any sender the clock stays unset and nothing is recorded.
TEST_F(RemotePlayoutTest, NothingIsPlayedOrClockedWithoutSenders)
{
    playout.pumpRemotePlayback(context());
    EXPECT_FALSE(playout.playoutClock());
    EXPECT_TRUE(recorded.empty());
    // A sender that is not yet playing is recorded as silence but not rendered.
    receiveFlat("a", 0, 1000);
    EXPECT_EQ(tick(), std::nullopt);
    EXPECT_EQ(recorded, std::vector<Samples>{Samples(320, 0)});
}

// A frame that arrives without output, while not running, or with a one-byte payload creates no
// sender state and is counted neither as received nor as dropped. A pump without output renders
// nothing and leaves the clock unset.
TEST_F(RemotePlayoutTest, FramesAreIgnoredWithoutOutputWhileStoppedOrTooShort)
{
    withOutput = false;
    receiveFlat("a", 0, 1000);
    withOutput = true;
    running = false;
    receiveFlat("b", 0, 1000);
    running = true;
    receiveBytes("c", 0, {'K'});
    EXPECT_TRUE(playout.remoteStates().empty());
    EXPECT_EQ(playout.receivedFrameCount(), 0u);
    EXPECT_EQ(framesDropped, 0u);

    for (uint32_t s = 0; s < 3; ++s) {
        receiveFlat("a", s, 1000);
    }
    withOutput = false;
    now += 20ms;
    playout.pumpRemotePlayback(context());
    EXPECT_TRUE(output.played.empty());
    EXPECT_FALSE(playout.playoutClock());
}

// Payloads the decoder rejects count as dropped. They still create the sender's state (b), but
// nothing is queued and they are not counted as received.
TEST_F(RemotePlayoutTest, UnknownPayloadIsCountedAndLeavesTheQueue)
{
    receiveFlat("a", 0, 1000);
    receiveBytes("a", 1, {'K', 'X', 'P', '1', 1, 0});
    receiveBytes("b", 0, {'Z', 'Z', 'Z'});
    EXPECT_EQ(framesDropped, 2u);
    EXPECT_EQ(state("a").queue.size(), 1u);
    EXPECT_EQ(state("b").queue.size(), 0u); // the sender is known, nothing is queued
    EXPECT_EQ(playout.receivedFrameCount(), 1u);
}

// An empty peer id is keyed as "_unknown" for both state and mix settings, while the log line
// keeps the empty id.
TEST_F(RemotePlayoutTest, EmptyPeerIdIsFiledAsUnknown)
{
    for (uint32_t s = 0; s < 3; ++s) {
        receiveFlat("", s, 1000);
    }
    ASSERT_EQ(playout.remoteStates().count("_unknown"), 1u);
    mix["_unknown"] = RemotePeerMixSettings{1.0f, true};
    EXPECT_EQ(tick(), int16_t{0});
    EXPECT_EQ(log.linesStartingWith("received voice frame").front(), "received voice frame seq=0 bytes=646 from=");
}

// Two 30000 senders peak at 60000. The ceiling 0.72 / √2 ≈ 0.509 would exceed 28000, so the gain
// drops at once to 28000 / 60000 ≈ 0.467. It then rises by 15 % of the remaining distance per
// period, to about 0.479 after two periods. A third sender lowers the ceiling to ≈ 0.416, below
// that, so the gain falls at once, and stop returns it to 1.
TEST_F(RemotePlayoutTest, MixGainFallsAtOnceAndRisesSlowly)
{
    for (uint32_t s = 0; s < 5; ++s) {
        receiveFlat("a", s, s == 0 ? 30000 : 100);
        receiveFlat("b", s, s == 0 ? 30000 : 100);
    }
    // Two full-scale senders: 0.72 / sqrt(2) is cut to 28000 / peak, taken at once.
    ASSERT_TRUE(tick());
    float g = 28000.0f / 60000.0f;
    EXPECT_FLOAT_EQ(playout.mixGain(), g);
    EXPECT_EQ(output.played.back()[0], softLimitSample(60000.0f * g));
    // Quiet again: the gain rises by 15 % of the distance per period.
    const float twoSenders = 0.72f / std::sqrt(2.0f);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(tick());
        g += 0.15f * (twoSenders - g);
        EXPECT_FLOAT_EQ(playout.mixGain(), g) << i;
    }
    // A third sender lowers the ceiling below the gain: it falls at once.
    for (uint32_t s = 0; s < 3; ++s) {
        receiveFlat("c", s, 100);
    }
    ASSERT_TRUE(tick());
    EXPECT_FLOAT_EQ(playout.mixGain(), 0.72f / std::sqrt(3.0f));

    playout.stop();
    EXPECT_FLOAT_EQ(playout.mixGain(), 1.0f);
}

// A lone sender's ceiling is 0.95. The 32000 peak sets 0.875, and the first quiet period raises it
// to 0.875 + 0.15 × 0.075 ≈ 0.886.
TEST_F(RemotePlayoutTest, SingleSenderGainRisesTowardsTheCeiling)
{
    for (uint32_t s = 0; s < 6; ++s) {
        receiveFlat("a", s, s == 0 ? 32000 : 1000);
    }
    ASSERT_TRUE(tick());
    float g = 28000.0f / 32000.0f;
    EXPECT_FLOAT_EQ(playout.mixGain(), g);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(tick());
        g = g + 0.15f * (0.95f - g);
        EXPECT_FLOAT_EQ(playout.mixGain(), g) << i;
    }
}

// A size line appears only when the remote size differs from both the local size and the sender's
// previous size. In this run, frame lines appear for the first three frames and for the 500th
// overall (b's seq 491, after a's eight). The late seq 6 is logged yet still filed, so a holds 8
// frames.
TEST_F(RemotePlayoutTest, ReceiveLogLines)
{
    receive("a", 0, Samples(640, 100)); // a 40 ms frame against the local 20 ms
    now += 40ms;
    receive("a", 1, Samples(640, 100)); // the same remote size again: no new size line
    now += 40ms;
    receive("a", 2, Samples(320, 100)); // back to the local size
    now += 20ms;
    receive("a", 3, Samples(480, 100)); // another size
    now += 100ms;
    receive("a", 4, Samples(480, 100)); // more than 2 x 30 + 25 ms after a 30 ms frame
    now += 85ms;
    receive("a", 5, Samples(480, 100)); // exactly at the limit: no gap
    receive("a", 7, Samples(480, 100));
    receive("a", 6, Samples(480, 100)); // out of order but not yet played: filed
    for (uint32_t s = 0; s < 500; ++s) {
        receive("b", s, Samples(320, 1));
    }
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "remote packet size differs from local setting from=a seq=0 remoteSamples=640 localSamples=320",
                               "received voice frame seq=0 bytes=1286 from=a",
                               "received voice frame seq=1 bytes=1286 from=a",
                               "received voice frame seq=2 bytes=646 from=a",
                               "remote packet size differs from local setting from=a seq=3 remoteSamples=480 localSamples=320",
                               "voice arrival gap from=a seq=4 dtMs=100 expectedMs=30 payload=966",
                               "voice sequence gap from=a expected=6 got=7 missing=1 queued=6",
                               "late voice frame from=a expected=8 got=6 queued=7",
                               "received voice frame seq=491 bytes=646 from=b",
                           }));
    EXPECT_EQ(state("a").queue.size(), 8u);
    EXPECT_EQ(playout.receivedFrameCount(), 508u);
}

TEST_F(RemotePlayoutTest, RenderedFramesFeedTheEchoReference)
{
    struct Case {
        bool echoCancellation;
        int32_t packetMs;
        bool stateMade;
    };
    // The echo reference is fed only with echo cancellation on and a period of at least one
    // 160-sample canceller block: 10 ms gives exactly 160, while 5 ms gives 80, too short to
    // create the state.
    const Case cases[] = {{false, 20, false}, {true, 20, true}, {true, 10, true}, {true, 5, false}};
    for (const Case& c : cases) {
        echo.reset();
        playout.start();
        settings.echoCancellation = c.echoCancellation;
        settings.voicePacketMs = c.packetMs;
        for (uint32_t s = 0; s < 20; ++s) {
            receiveFlat("a", s, 1000);
        }
        ASSERT_TRUE(tick());
        EXPECT_EQ(echo.hasState(), c.stateMade) << c.packetMs;
    }
}

// For an Opus sender, a missing period is filled by the codec rather than by repeating the last
// frame at 0.55. The result differs from that repeat but is not silent, and it still counts as one
// concealment.
TEST_F(RemotePlayoutTest, OpusSenderIsConcealedByTheCodec)
{
    OpusEncoderPtr encoder;
    for (uint32_t s = 0; s < 3; ++s) {
        Samples frame(320);
        for (size_t i = 0; i < frame.size(); ++i) {
            // A 300 Hz sine at 16 kHz whose phase continues across frames through s × 320 + i.
            frame[i] = static_cast<int16_t>(8000.0 * std::sin(2.0 * std::numbers::pi * 300.0 * (s * 320.0 + i) / 16000.0));
        }
        receiveBytes("a", s, encodeOpusPayload(frame, 320, encoder));
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(tick());
    }
    const Samples last = state("a").lastFrame;
    ASSERT_TRUE(tick());
    const Samples& concealed = state("a").lastFrame;
    ASSERT_EQ(concealed.size(), 320u);
    Samples repeat(320);
    double energy = 0.0;
    for (size_t i = 0; i < repeat.size(); ++i) {
        repeat[i] = softLimitSample(static_cast<float>(last[i]) * 0.55f);
        energy += static_cast<double>(concealed[i]) * concealed[i];
    }
    EXPECT_NE(concealed, repeat);
    EXPECT_GT(energy, 0.0);
    EXPECT_EQ(state("a").concealCount, 1);
}

} // namespace
} // namespace kxo
