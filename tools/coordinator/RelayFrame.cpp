/*
 * Reads and writes the binary relay frame for voice, and converts bytes to and from standard
 * base64. A frame holds a four-byte magic, big-endian fixed fields, then the sender id, room id
 * and audio bytes back to back. parse sets audio to a subspan of the caller's buffer, so that
 * buffer must outlive the frame. encode writes the same layout back from the frame's fields.
 */
#include "RelayFrame.h"

#include <array>

namespace kxo::coordinator {
namespace {

constexpr std::string_view kMagic = "KXR1";
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Folds size bytes, most significant first; e.g. bytes 0x01 0x02 read as 0x0102 = 258. Callers
// first check that the buffer covers offset + size.
uint64_t readBigEndian(std::span<const uint8_t> bytes, std::size_t offset, std::size_t size)
{
    uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value = (value << 8) | bytes[offset + i];
    }
    return value;
}

void appendBigEndian(std::string& out, uint64_t value, std::size_t size)
{
    // Counts i down from size - 1 to 0 so that the highest byte goes out first; bits above size
    // bytes are dropped.
    for (std::size_t i = size; i-- > 0;) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

} // namespace

std::optional<RelayFrame> RelayFrame::parse(std::span<const uint8_t> bytes)
{
    // The fixed fields read below end at offset 24: magic 0-3, sequence 4-7, capture time 8-15,
    // sender length 16-17, room length 18-19, audio length 20-23.
    if (bytes.size() < kHeaderBytes
        || std::string_view(reinterpret_cast<const char*>(bytes.data()), kMagic.size()) != kMagic) {
        return std::nullopt;
    }
    const std::size_t senderBytes = readBigEndian(bytes, 16, 2);
    const std::size_t roomBytes = readBigEndian(bytes, 18, 2);
    const std::size_t audioBytes = readBigEndian(bytes, 20, 4);
    // Audio must be 1 to kMaxAudioBytes long, and all three variable parts must fit in the bytes
    // received. Any bytes after them are ignored.
    if (audioBytes < 1 || audioBytes > kMaxAudioBytes
        || bytes.size() < kHeaderBytes + senderBytes + roomBytes + audioBytes) {
        return std::nullopt;
    }
    RelayFrame frame;
    frame.sequence = static_cast<uint32_t>(readBigEndian(bytes, 4, 4));
    frame.captureUnixMs = static_cast<int64_t>(readBigEndian(bytes, 8, 8));
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    frame.senderId = std::string_view(text + kHeaderBytes, senderBytes);
    frame.roomId = std::string_view(text + kHeaderBytes + senderBytes, roomBytes);
    frame.audio = bytes.subspan(kHeaderBytes + senderBytes + roomBytes, audioBytes);
    return frame;
}

std::string RelayFrame::encode() const
{
    std::string out;
    out.reserve(kHeaderBytes + senderId.size() + roomId.size() + audio.size());
    out += kMagic;
    appendBigEndian(out, sequence, 4);
    // A negative capture time is written as 0, because the field is unsigned.
    appendBigEndian(out, captureUnixMs < 0 ? 0 : static_cast<uint64_t>(captureUnixMs), 8);
    appendBigEndian(out, senderId.size(), 2);
    appendBigEndian(out, roomId.size(), 2);
    appendBigEndian(out, audio.size(), 4);
    out += senderId;
    out += roomId;
    out.append(reinterpret_cast<const char*>(audio.data()), audio.size());
    return out;
}

std::string base64Encode(std::span<const uint8_t> bytes)
{
    std::string out;
    // Four characters per three input bytes, rounded up for padding; e.g. 4 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) {
            out.push_back(kAlphabet[(group >> shift) & 0x3F]);
        }
    }
    // One or two leftover bytes are padded out to four characters; e.g. 0x4D 0x61 gives the group
    // 0x4D6100, indices 19, 22 and 4, and "TWE=".
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        const uint32_t group = (uint32_t{bytes[i]} << 16) | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
        out.push_back(kAlphabet[(group >> 18) & 0x3F]);
        out.push_back(kAlphabet[(group >> 12) & 0x3F]);
        out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text)
{
    // Maps each byte to its six-bit value, or -1 for anything outside the alphabet. It is built
    // once, on the first call.
    static const std::array<int8_t, 256> table = [] {
        std::array<int8_t, 256> t{};
        t.fill(-1);
        for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
            t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
        }
        return t;
    }();
    // Padding is stripped before decoding, so input is accepted with or without '='.
    while (!text.empty() && text.back() == '=') {
        text.remove_suffix(1);
    }
    // One leftover character carries only 6 bits, less than a byte, so it is rejected; leftovers
    // of 2 and 3 characters yield 1 and 2 bytes.
    if (text.size() % 4 == 1) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        const int8_t v = table[static_cast<unsigned char>(c)];
        if (v < 0) {
            return std::nullopt;
        }
        // Bits collect six at a time, and a byte is emitted whenever eight are held. Low bits
        // still held at the end are dropped.
        bits = (bits << 6) | static_cast<uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<char>((bits >> held) & 0xFF));
        }
    }
    return out;
}

} // namespace kxo::coordinator
