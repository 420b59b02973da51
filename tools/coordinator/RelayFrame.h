#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kxo::coordinator {

// One voice frame as it travels through the coordinator, in either of its wire forms:
// the binary "KXR1" relay frame or the base64 audio of a JSON "voice_frame".
struct RelayFrame {
    static constexpr std::size_t kHeaderBytes = 24;
    static constexpr std::size_t kMaxAudioBytes = 4096;

    uint32_t sequence = 0;
    int64_t captureUnixMs = 0;
    std::string_view senderId;
    std::string_view roomId;
    std::span<const uint8_t> audio;

    // A frame as a client sends it; the bytes must outlive the result.
    static std::optional<RelayFrame> parse(std::span<const uint8_t> bytes);

    // The binary form with the sender filled in; a negative timestamp travels as 0.
    std::string encode() const;
};

std::string base64Encode(std::span<const uint8_t> bytes);
// Strict standard base64 (padding optional); none on any other character.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace kxo::coordinator
