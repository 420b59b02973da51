/*
 * Checks the packet codec against its byte layout. The layout is a 28-byte header of magic "KXOA",
 * version, type, two zero bytes, big-endian sequence and timestamp, then the sender, room and
 * payload lengths, followed by sender, room and payload in that order. Writer cases cover size
 * limits and the clamping of negative timestamps. Reader cases change single bytes of an encoded
 * packet to show which faults make decoding refuse it.
 */
#include "net/DirectPacket.h"

#include <gtest/gtest.h>

namespace kxo::direct {
namespace {

// Copies the characters as bytes, with no terminator.
std::vector<uint8_t> bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

TEST(DirectPacket, WritesTheWireLayoutWithSenderBeforeRoom)
{
    const auto payload = bytesOf("xyz");
    const auto packet = encodePacket(kPacketTypeVoice, "room", "me", 0x01020304, 0x0A0B0C0D0E0F1011, payload);
    // Offsets: 0-3 magic, 4 version 1, 5 type 2, 6-7 zero, 8-11 sequence, 12-19 timestamp, 20-21
    // sender length 2, 22-23 room length 4, 24-27 payload length 3, then "me", then "room", then
    // "xyz".
    const std::vector<uint8_t> expected = {'K', 'X', 'O', 'A', 1, 2, 0, 0, 1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
        0x0F, 0x10, 0x11, 0, 2, 0, 4, 0, 0, 0, 3, 'm', 'e', 'r', 'o', 'o', 'm', 'x', 'y', 'z'};
    EXPECT_EQ(packet, expected);
    const auto decoded = decodePacket(packet);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->type, kPacketTypeVoice);
    EXPECT_EQ(decoded->roomKey, "room");
    EXPECT_EQ(decoded->senderId, "me");
    EXPECT_EQ(decoded->sequence, 0x01020304u);
    EXPECT_EQ(decoded->timestamp, 0x0A0B0C0D0E0F1011);
    EXPECT_EQ(decoded->payload, payload);
}

TEST(DirectPacket, WriterLimits)
{
    struct Case {
        const char* name;
        std::size_t payloadBytes;
        std::size_t roomBytes;
        std::size_t senderBytes;
        int64_t timestamp;
        std::size_t expectedSize; // 0: refused
    };
    // Each size is 28 header bytes plus room, sender and payload, so a ping with a 4-byte room and
    // 2-byte sender gives 34. The writer accepts at most 1200 payload bytes and 65535 bytes per
    // id, and one byte more in any of them makes it return an empty vector.
    const Case cases[] = {
        {"ping", 0, 4, 2, 0, 28 + 6},
        {"largest payload", 1200, 1, 1, 7, 28 + 2 + 1200},
        {"payload too large", 1201, 1, 1, 7, 0},
        {"longest ids", 0, 65535, 65535, 0, 28 + 2 * 65535},
        {"room key too long", 0, 65536, 1, 0, 0},
        {"sender id too long", 0, 1, 65536, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> payload(c.payloadBytes, 0x55);
        const auto packet = encodePacket(kPacketTypeVoice, std::string(c.roomBytes, 'r'), std::string(c.senderBytes, 's'),
            9, c.timestamp, payload);
        EXPECT_EQ(packet.size(), c.expectedSize);
    }
}

TEST(DirectPacket, NegativeTimestampIsWrittenAsZero)
{
    const auto packet = encodePacket(kPacketTypeVoice, "r", "s", 1, -5, bytesOf("p"));
    ASSERT_GE(packet.size(), 20u);
    // Bytes 12 to 19 hold the timestamp, and -5 comes out as eight zero bytes rather than a
    // two's-complement value.
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 12, packet.begin() + 20), std::vector<uint8_t>(8, 0));
}

TEST(DirectPacket, ReaderEdgeCases)
{
    const auto valid = encodePacket(kPacketTypeVoice, "room", "peer", 5, 6, bytesOf("payload"));
    auto withVersion2 = valid;
    withVersion2[4] = 2;
    auto withType7 = valid;
    withType7[5] = 7;
    auto badMagic = valid;
    badMagic[3] = 'B';
    auto trailing = valid;
    trailing.insert(trailing.end(), 10, 0xEE);
    auto claimsOneMore = valid;
    // Byte 27 is the low byte of the payload length, so the header now claims one byte past the
    // end of the buffer.
    claimsOneMore[27] += 1;
    // A bare header with type 1 and all three lengths zero, which is the smallest input the reader
    // accepts.
    std::vector<uint8_t> emptyFields = {'K', 'X', 'O', 'A', 1, 1};
    emptyFields.resize(28, 0);
    auto short27 = emptyFields;
    short27.resize(27);
    std::vector<uint8_t> hugePayloadClaim = emptyFields;
    // Sets the payload length to 0xFFFFFFFF, a claim the reader refuses because no payload bytes
    // follow the header.
    hugePayloadClaim[24] = hugePayloadClaim[25] = hugePayloadClaim[26] = hugePayloadClaim[27] = 0xFF;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted;
        uint8_t type;
        std::string payload;
    };
    const Case cases[] = {
        {"valid", valid, true, 2, "payload"},
        {"version 2", withVersion2, false, 0, ""},
        {"type 7 kept", withType7, true, 7, "payload"},
        {"bad magic", badMagic, false, 0, ""},
        {"trailing bytes ignored", trailing, true, 2, "payload"},
        {"lengths claim one more byte", claimsOneMore, false, 0, ""},
        {"28 bytes of empty fields", emptyFields, true, 1, ""},
        {"27 bytes", short27, false, 0, ""},
        {"payload length near 2^32", hugePayloadClaim, false, 0, ""},
        {"empty", {}, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decodePacket(c.bytes);
        // A mismatch here ends the whole test and not just this case, because ASSERT returns from
        // the test body.
        ASSERT_EQ(decoded.has_value(), c.accepted);
        if (decoded) {
            EXPECT_EQ(decoded->type, c.type);
            EXPECT_EQ(std::string(decoded->payload.begin(), decoded->payload.end()), c.payload);
        }
    }
}

} // namespace
} // namespace kxo::direct
