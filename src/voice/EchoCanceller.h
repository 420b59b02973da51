#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct SpeexEchoState_;

namespace kxo {

struct SpeexEchoStateDeleter {
    void operator()(SpeexEchoState_* state) const;
};
using SpeexEchoStatePtr = std::unique_ptr<SpeexEchoState_, SpeexEchoStateDeleter>;

// The engine's acoustic echo canceller: the played voice goes in as the far-end reference,
// each captured frame is cleaned against it. The state is made on first use and shared by
// both sides.
class EchoCanceller {
public:
    static constexpr size_t kBlockSamples = 160;   // 10 ms at 16 kHz
    static constexpr size_t kFilterSamples = 5120; // 320 ms at 16 kHz

    // Creates the state when there is none (logging the outcome); null when that fails,
    // and the next use tries again.
    SpeexEchoState_* ensureSpeexEchoState();
    // Frees the state (settings change, start, stop).
    void reset();
    bool hasState() const { return state != nullptr; }

    // Far-end reference: every whole block of a frame of at least one block, in order;
    // a shorter remainder is not fed. False when nothing was fed.
    bool feedPlayback(std::span<const int16_t> frame);
    // Near end: every whole block from the start is replaced by its echo-cancelled output;
    // a shorter remainder is left as it was. False when the frame was left unchanged.
    bool processCapture(std::span<int16_t> frame);

private:
    SpeexEchoState_* stateForFrame(size_t samples);

    SpeexEchoStatePtr state;
    std::array<int16_t, kBlockSamples> block{};
};

} // namespace kxo
