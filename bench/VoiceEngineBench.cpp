// bench-deps: kxo_voice
// One pump pass of a full room: 9 remote Opus senders at 20 ms, plus the local microphone with
// echo cancelling and RNNoise High. Prints the real-time factor of the engine's pass and, in
// the same run, the cost of the codec and DSP library calls alone for the same audio, so the
// engine's own overhead shows as their ratio.
#include <opus/opus.h>
#include <speex/speex_echo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <system_error>
#include <vector>

#ifdef KXO_HAVE_RNNOISE
#include <rnnoise.h>
#endif

#include "support/ManualClock.h"
#include "support/voice/ScriptedVoiceDevices.h"
#include "voice/VoiceEngine.h"
#include "voice/VoicePayload.h"

namespace {

using namespace kxo;
using Clock = std::chrono::steady_clock;

// Nine remote senders plus the local microphone make up the full room.
constexpr int kSenders = 9;
constexpr size_t kFrameSamples = 320; // 20 ms at 16 kHz
constexpr double kFrameSeconds = 0.020;
// 250 frames of 320 samples give 80000 samples per stream; passes wrap with position % 250.
constexpr size_t kFramesPerStream = 250; // 5 s of audio per sender, looped
constexpr int kWarmUpPasses = 300;
constexpr int kPassesPerRound = 500;
// Each figure is the median of nine round averages, each round 500 passes, after 300 untimed
// warm-up passes.
constexpr int kRounds = 9;

// A voiced, syllable-shaped signal: harmonics of a wandering pitch under a 4 Hz envelope,
// with a little breath noise.
std::vector<int16_t> speechLike(size_t samples, double basePitchHz, unsigned seed)
{
    std::vector<int16_t> out(samples);
    double phase = 0.0;
    // Each seed gives a different noise sequence; the unsigned arithmetic here and at the update
    // below wraps modulo 2^32.
    unsigned noise = seed * 2654435761u + 1;
    for (size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / kVoiceSampleRate;
        // The pitch wobbles by up to 8 % around basePitchHz at 0.7 Hz.
        const double pitch = basePitchHz * (1.0 + 0.08 * std::sin(2.0 * std::numbers::pi * 0.7 * t));
        phase += 2.0 * std::numbers::pi * pitch / kVoiceSampleRate;
        double voiced = 0.0;
        // Twelve harmonics with amplitude 1/h give a sawtooth-like voiced tone.
        for (int h = 1; h <= 12; ++h) {
            voiced += std::sin(phase * h) / h;
        }
        // The sine is clipped at zero before squaring, so in each 250 ms cycle of the 4 Hz
        // envelope the second 125 ms are silent.
        const double envelope = std::pow(std::max(0.0, std::sin(2.0 * std::numbers::pi * 4.0 * t)), 2.0);
        noise = noise * 1664525u + 1013904223u;
        // The top 24 bits of the state scale to [-0.5, 0.5), then to plus or minus 1 % of full
        // scale.
        const double breath = (static_cast<double>(noise >> 8) / (1u << 24) - 0.5) * 0.02;
        // Clamping to plus or minus 32767 keeps the cast to int16_t in range when harmonics and
        // breath add up past full scale.
        out[i] = static_cast<int16_t>(
            std::clamp((voiced * 0.3 * envelope + breath) * 32767.0, -32767.0, 32767.0));
    }
    return out;
}

// Sums the payload bytes of every frame the engine sends; main prints the total as bytes sent.
class CountingTransport final : public VoiceTransport {
public:
    void sendVoiceFrame(const EncodedVoiceFrame& frame) override { bytes += frame.payload.size(); }
    size_t bytes = 0;
};

// Deleters that let unique_ptr call each library's destroy function.
struct OpusEncoderOwner {
    void operator()(OpusEncoder* e) const { opus_encoder_destroy(e); }
};
struct OpusDecoderOwner {
    void operator()(OpusDecoder* d) const { opus_decoder_destroy(d); }
};
struct EchoOwner {
    void operator()(SpeexEchoState* s) const { speex_echo_state_destroy(s); }
};
#ifdef KXO_HAVE_RNNOISE
struct RnnoiseOwner {
    void operator()(DenoiseState* s) const { rnnoise_destroy(s); }
};
#endif

// Takes the vector by value so the caller's stays unsorted; with nine rounds, index 4 is the exact
// middle.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The engine under test with its scripted devices and a clock moved 20 ms per pass.
struct Room {
    test::ScriptedVoiceDevices devices;
    test::ManualClock clock;
    CountingTransport transport;
    // Declared after devices and clock, so both exist when the engine is built from them.
    VoiceEngine engine { devices, clock };
    std::vector<std::vector<EncodedVoiceFrame>> streams; // per sender, pre-encoded
    std::vector<int16_t> microphone;
    uint32_t sequence = 0;
    size_t position = 0;

    Room()
    {
        AudioSettings settings;
        settings.echoCancellation = true;
        settings.noiseSuppression = NoiseSuppressionLevel::High;
        engine.setSettings(settings);
        engine.setTransport(&transport);
        engine.start();
        // The microphone is a 140 Hz voice; sender s speaks at 95 + 17 * s Hz, so sender 8 is at
        // 231 Hz. All encoding is done here so that pass() times only the engine.
        microphone = speechLike(kFrameSamples * kFramesPerStream, 140.0, 99);
        for (int s = 0; s < kSenders; ++s) {
            const auto audio = speechLike(kFrameSamples * kFramesPerStream, 95.0 + 17.0 * s, s);
            OpusEncoderPtr encoder;
            std::vector<EncodedVoiceFrame> frames;
            for (size_t f = 0; f < kFramesPerStream; ++f) {
                EncodedVoiceFrame frame;
                frame.peerId = "peer" + std::to_string(s);
                frame.payload = encodeOpusPayload(
                    std::span<const int16_t>(audio.data() + f * kFrameSamples, kFrameSamples), kFrameSamples,
                    encoder);
                frames.push_back(std::move(frame));
            }
            streams.push_back(std::move(frames));
        }
    }

    void pass()
    {
        // The same index drives the remote frames and the microphone slice, so both wrap together
        // every 250 passes.
        const size_t f = position % kFramesPerStream;
        for (auto& stream : streams) {
            // Frames are reused on every loop, so each pass stamps a fresh sequence number, the
            // same one for all senders.
            stream[f].sequence = sequence;
            engine.playRemoteFrame(stream[f]);
        }
        devices.capture->feed(std::vector<int16_t>(
            microphone.begin() + f * kFrameSamples, microphone.begin() + (f + 1) * kFrameSamples));
        // The clock moves 20 ms before pump, so the engine sees one period elapsed per pass.
        clock.advance(std::chrono::milliseconds(20));
        engine.pump();
        ++sequence;
        ++position;
    }
};

// The same audio through the libraries directly, without the engine around them.
struct LibraryCalls {
    std::vector<std::unique_ptr<OpusDecoder, OpusDecoderOwner>> decoders;
    std::unique_ptr<OpusEncoder, OpusEncoderOwner> encoder;
    std::unique_ptr<SpeexEchoState, EchoOwner> echo;
#ifdef KXO_HAVE_RNNOISE
    std::unique_ptr<DenoiseState, RnnoiseOwner> denoiser;
#endif
    // Reads the room's pre-encoded streams and microphone, so the room must outlive this object;
    // main declares it first.
    const Room& room;
    std::vector<int16_t> decoded = std::vector<int16_t>(kFrameSamples);
    std::vector<int16_t> capture = std::vector<int16_t>(kFrameSamples);
    std::vector<int16_t> cleaned = std::vector<int16_t>(kFrameSamples);
    // 480 floats, the frame size RNNoise processes.
    std::vector<float> in = std::vector<float>(480);
    std::vector<float> out = std::vector<float>(480);
    // Output buffer for opus_encode, whose capacity argument is sizeof packet, 512 bytes.
    unsigned char packet[512];
    size_t position = 0;
    // Sums of the decoder's sample counts and encoder's byte counts.
    long long decodedSamples = 0;
    long long encodedBytes = 0;

    explicit LibraryCalls(const Room& room)
        : room(room)
    {
        int error = 0;
        for (int s = 0; s < kSenders; ++s) {
            // One decoder per sender, as each stream's decoder state carries over from frame to
            // frame.
            decoders.emplace_back(opus_decoder_create(kVoiceSampleRate, 1, &error));
        }
        encoder.reset(opus_encoder_create(kVoiceSampleRate, 1, OPUS_APPLICATION_VOIP, &error));
        opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(24000));
        opus_encoder_ctl(encoder.get(), OPUS_SET_COMPLEXITY(5));
        opus_encoder_ctl(encoder.get(), OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
        opus_encoder_ctl(encoder.get(), OPUS_SET_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND));
        // At 24000 bit/s with VBR off, each 20 ms frame comes to about 24000 * 0.020 / 8 = 60
        // bytes.
        opus_encoder_ctl(encoder.get(), OPUS_SET_VBR(0));
        opus_encoder_ctl(encoder.get(), OPUS_SET_PACKET_LOSS_PERC(5));
        // Echo frames of 160 samples (10 ms at 16 kHz) and a 5120-sample (320 ms) filter, so each
        // 320-sample frame takes two calls.
        echo.reset(speex_echo_state_init(160, 5120));
        int rate = kVoiceSampleRate;
        speex_echo_ctl(echo.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
#ifdef KXO_HAVE_RNNOISE
        denoiser.reset(rnnoise_create(nullptr));
#endif
    }

    void pass()
    {
        const size_t f = position % kFramesPerStream;
        for (int s = 0; s < kSenders; ++s) {
            const auto& payload = room.streams[s][f].payload;
            // The payload minus its first six bytes goes to the decoder as the Opus packet.
            decodedSamples += opus_decode(decoders[s].get(), payload.data() + 6,
                static_cast<opus_int32>(payload.size() - 6), decoded.data(), kFrameSamples, 0);
        }
        std::copy_n(room.microphone.begin() + f * kFrameSamples, kFrameSamples, capture.begin());
        for (size_t b = 0; b < kFrameSamples; b += 160) {
            // decoded holds the last sender's frame only, since the loop above overwrote it for
            // each sender; that frame is the echo reference.
            speex_echo_playback(echo.get(), decoded.data() + b);
        }
        for (size_t b = 0; b < kFrameSamples; b += 160) {
            speex_echo_capture(echo.get(), capture.data() + b, cleaned.data() + b);
        }
#ifdef KXO_HAVE_RNNOISE
        for (size_t b = 0; b < kFrameSamples; b += 160) {
            for (size_t j = 0; j < 480; ++j) {
                // Each 16 kHz sample is repeated three times to fill 480 floats from 160 samples.
                in[j] = cleaned[b + j / 3];
            }
            rnnoise_process_frame(denoiser.get(), out.data(), in.data());
            // The encoder gets the denoised audio, as in the engine: its cost depends on it.
            for (size_t k = 0; k < 160; ++k) {
                // Each triple is averaged back to one sample, returning to 160 samples per block.
                cleaned[b + k] = static_cast<int16_t>((out[3 * k] + out[3 * k + 1] + out[3 * k + 2]) / 3.0f);
            }
        }
#endif
        encodedBytes += opus_encode(encoder.get(), cleaned.data(), kFrameSamples, packet, sizeof packet);
        ++position;
    }
};

// Average seconds of one pass over a round of 500 passes.
template <typename Pass> double secondsPerPass(Pass& pass)
{
    const auto begin = Clock::now();
    for (int i = 0; i < kPassesPerRound; ++i) {
        pass.pass();
    }
    return std::chrono::duration<double>(Clock::now() - begin).count() / kPassesPerRound;
}

} // namespace

int main()
{
    // The engine writes its logs under the working directory; keep them out of the caller's.
    std::string pattern = (std::filesystem::temp_directory_path() / "kxo-bench-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place; on failure it returns null and the bench stays in the
    // current directory.
    const char* dir = mkdtemp(pattern.data());
    const auto previous = std::filesystem::current_path();
    if (dir != nullptr) {
        std::filesystem::current_path(dir);
    }

    std::vector<double> engineTimes;
    std::vector<double> libraryTimes;
    size_t played = 0;
    size_t sentBytes = 0;
    {
        Room room;
        LibraryCalls library(room);
        for (int i = 0; i < kWarmUpPasses; ++i) {
            room.pass();
            library.pass();
        }
        // Interleaved rounds so both measurements see the same machine load.
        for (int r = 0; r < kRounds; ++r) {
            engineTimes.push_back(secondsPerPass(room));
            libraryTimes.push_back(secondsPerPass(library));
        }
        played = room.devices.voiceOutput()->plays.size();
        sentBytes = room.transport.bytes;
    }

    const double engine = median(engineTimes);
    const double library = median(libraryTimes);
    std::printf(
        "full room pump pass: %d Opus senders at 20 ms, capture with echo cancelling and RNNoise %s\n",
        kSenders, rnnoiseAvailable() ? "High" : "(absent: expander)");
    std::printf("  engine pass          %8.1f us   real-time factor %.4f (%.1f%% of one 20 ms period)\n",
        engine * 1e6, engine / kFrameSeconds, 100.0 * engine / kFrameSeconds);
    std::printf(
        "  library calls alone  %8.1f us   real-time factor %.4f\n", library * 1e6, library / kFrameSeconds);
    // The ratio and the difference compare the two medians, so the overhead shown is the engine's
    // median minus the library's.
    std::printf("  engine / library     %8.2f      (engine's own overhead %.1f us per pass)\n",
        engine / library, (engine - library) * 1e6);
    std::printf("  (medians of %d rounds of %d passes; %zu periods rendered, %zu bytes sent)\n", kRounds,
        kPassesPerRound, played, sentBytes);

    std::error_code ignored;
    // The error_code overloads report failures through ignored instead of throwing, so cleanup
    // never ends the run abnormally.
    std::filesystem::current_path(previous, ignored);
    if (dir != nullptr) {
        std::filesystem::remove_all(dir, ignored);
    }
    return 0;
}
