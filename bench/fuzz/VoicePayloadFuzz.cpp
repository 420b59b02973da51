// fuzz-deps: kxo_voice
// Arbitrary bytes as received voice payloads: straight into the payload reader, then as a
// script of frames, clock steps and mix changes through the remote playout.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "../../tests/support/voice/RecordingRenderDevice.h"
#include "voice/EchoCanceller.h"
#include "voice/RemotePlayout.h"
#include "voice/VoicePayload.h"

namespace {

// A cursor over the fuzz input that never fails: past the end byte() yields 0 and take() hands
// back fewer bytes, so a short input simply ends the script instead of faulting.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes(bytes) {}
    bool done() const { return pos >= bytes.size(); }
    uint8_t byte() { return done() ? 0 : bytes[pos++]; }
    // Two bytes joined into a 16-bit value; a byte missing past the end counts as 0.
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    std::vector<uint8_t> take(size_t n)
    {
        // Clamps n to what is left. The inner min keeps the subtraction from wrapping when pos has
        // reached the end; with 10 bytes, pos 7 and n 5, three bytes come back.
        n = std::min(n, bytes.size() - std::min(pos, bytes.size()));
        std::vector<uint8_t> out(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
        return out;
    }

private:
    std::span<const uint8_t> bytes;
    size_t pos = 0;
};

// Indexed by bits of the input: kPacketMs by the setup byte's low three bits, kBufferMs by its
// bits 3 and 4, kMagics by bits 5 and 6 of a frame op. The tables reach the ends of the settings
// ranges, such as 1 ms packets and 5 and 1000 ms buffers.
constexpr std::array<int32_t, 8> kPacketMs{20, 25, 40, 5, 1, 60, 10, 33};
constexpr std::array<int32_t, 4> kBufferMs{60, 5, 200, 1000};
constexpr std::array<std::array<uint8_t, 4>, 4> kMagics{kxo::kOpusMagic, kxo::kOpusBundleMagic, kxo::kAdpcmMagic,
                                                        kxo::kPcmMagic};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace std::chrono_literals;
    const std::span<const uint8_t> input(data, size);
    {
        kxo::OpusDecoderPtr decoder;
        bool lastWasOpus = false;
        kxo::decodeVoicePayload(input, decoder, lastWasOpus);
    }

    Reader in(input);
    // Setup byte: bits 0-2 packet length, bits 3-4 buffer, bit 5 echo cancellation, bit 6 legacy
    // raw PCM. For 0x6B the packet index is 3 (5 ms), the buffer index is 1 (5 ms), and echo and
    // raw PCM are both on.
    const uint8_t setup = in.byte();
    // Set or cleared on every input, so one input's choice does not carry into the next run in the
    // same process.
    if (setup & 0x40) {
        setenv("KXO_ALLOW_LEGACY_RAW_PCM", "1", 1);
    } else {
        unsetenv("KXO_ALLOW_LEGACY_RAW_PCM");
    }
    kxo::AudioSettings settings;
    settings.voicePacketMs = kPacketMs[setup & 7];
    settings.receiveBufferMs = kBufferMs[(setup >> 3) & 3];
    settings.echoCancellation = (setup & 0x20) != 0;

    kxo::test::RecordingRenderDevice output;
    kxo::RemotePeerMixMap mix;
    kxo::EchoCanceller echo;
    uint32_t framesDropped = 0;
    size_t recordedSamples = 0;
    const kxo::ReceivedSamplesSink sink = [&](std::span<const int16_t> s) { recordedSamples += s.size(); };
    // Only the script moves this clock, never real time, so a given input replays identically.
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    kxo::RemotePlayout playout;
    // Rebuilt for each call so that every call sees the current `now`; the referenced objects live
    // for the whole script.
    auto context = [&] { return kxo::RemotePlayout::Context{settings, &output, mix, echo, framesDropped, &sink, now}; };

    uint32_t sequence = 0;
    while (!in.done()) {
        const uint8_t op = in.byte();
        // Op bits: 0-1 pick the action, 2-3 the peer (0 gives an empty id), bit 4 adds a magic or
        // sets mute, bits 5-6 pick the magic. For 0x34 this means a frame from "peer1" that starts
        // with kOpusBundleMagic.
        const std::string peer = (op & 0x0C) == 0 ? std::string() : "peer" + std::to_string((op >> 2) & 3);
        switch (op & 3) {
        case 0: { // a frame: sequence step, optional magic, payload bytes
            // A signed step moves the sequence back up to 128 or forward up to 127, so repeats and
            // reordering occur; unsigned wrap-around is well defined.
            sequence += static_cast<uint32_t>(static_cast<int8_t>(in.byte()));
            kxo::EncodedVoiceFrame frame;
            frame.peerId = peer;
            frame.sequence = sequence;
            if (op & 0x10) {
                const auto& magic = kMagics[(op >> 5) & 3];
                frame.payload.assign(magic.begin(), magic.end());
            }
            // A body of 0 to 2047 bytes, shorter if the input runs out first.
            const std::vector<uint8_t> body = in.take(in.u16() % 2048);
            frame.payload.insert(frame.payload.end(), body.begin(), body.end());
            playout.playRemoteFrame(frame, context());
            break;
        }
        case 1: // time passes, then a pump
            now += std::chrono::milliseconds(in.byte());
            playout.pumpRemotePlayback(context());
            break;
        case 2: // the member's mix entry
            // Gain is byte/127, from 0 up to about 2.01 at 255; bit 4 sets mute.
            mix[peer] = kxo::RemotePeerMixSettings{static_cast<float>(in.byte()) / 127.0f, (op & 0x10) != 0};
            break;
        default: // a long silence
            // A jump of up to 65535 ms.
            now += std::chrono::milliseconds(in.u16());
            playout.pumpRemotePlayback(context());
            break;
        }
        output.played.clear(); // only that playing does not fault matters
    }
    return 0;
}
