/*
 * Checks how binding requests are encoded and how readBindingResponse decodes answers. response()
 * assembles a message from padded attributes and lets a test change the type, the transaction id
 * or only the declared length. mapped and xorMapped encode IPv4 addresses in plain and XOR form.
 * The cases settle which address attribute wins and what is skipped. They also settle which
 * malformed or foreign messages give nothing, and that bytes past 512 are ignored.
 */
#include "net/StunMessage.h"

#include <gtest/gtest.h>

namespace kxo::stun {
namespace {

const TransactionId kId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

struct Attribute {
    uint16_t type;
    std::vector<uint8_t> value;
};

// The header holds type, declared length, magic cookie and id. lengthAdjust changes only the
// length field, not the bytes that follow.
std::vector<uint8_t> response(const std::vector<Attribute>& attributes, const TransactionId& id = kId,
    uint16_t type = kBindingSuccess, int lengthAdjust = 0)
{
    std::vector<uint8_t> body;
    for (const auto& a : attributes) {
        body.push_back(static_cast<uint8_t>(a.type >> 8));
        body.push_back(static_cast<uint8_t>(a.type));
        body.push_back(static_cast<uint8_t>(a.value.size() >> 8));
        body.push_back(static_cast<uint8_t>(a.value.size()));
        body.insert(body.end(), a.value.begin(), a.value.end());
        // Each value is padded to a 4-byte boundary, as attributes are laid out in STUN.
        while (body.size() % 4 != 0) {
            body.push_back(0);
        }
    }
    const auto length = static_cast<uint16_t>(static_cast<int>(body.size()) + lengthAdjust);
    std::vector<uint8_t> bytes(kHeaderBytes + body.size(), 0);
    const uint8_t head[8] = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
        static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x21, 0x12, 0xA4, 0x42};
    std::copy(std::begin(head), std::end(head), bytes.begin());
    std::copy(id.begin(), id.end(), bytes.begin() + 8);
    std::copy(body.begin(), body.end(), bytes.begin() + kHeaderBytes);
    return bytes;
}

Attribute mapped(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port)
{
    // The value is a zero byte, the family, the port in big-endian order, then the four address
    // bytes.
    return {kMappedAddress, {0, kFamilyIPv4, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port), a, b, c, d}};
}

Attribute xorMapped(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port)
{
    // Port and address are XORed with the magic cookie bytes 0x21 0x12 0xA4 0x42.
    const uint16_t xport = port ^ 0x2112;
    return {kXorMappedAddress, {0, kFamilyIPv4, static_cast<uint8_t>(xport >> 8), static_cast<uint8_t>(xport),
                                   static_cast<uint8_t>(a ^ 0x21), static_cast<uint8_t>(b ^ 0x12),
                                   static_cast<uint8_t>(c ^ 0xA4), static_cast<uint8_t>(d ^ 0x42)}};
}

TEST(StunMessage, BindingRequestLayout)
{
    const auto request = makeBindingRequest(kId);
    // Type 0x0001 and length 0, then the cookie and the 12 id bytes: 20 bytes, header only.
    const std::vector<uint8_t> expected = {0, 1, 0, 0, 0x21, 0x12, 0xA4, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(request, expected);
    EXPECT_NE(randomTransactionId(), randomTransactionId());
}

TEST(StunMessage, ResponseReading)
{
    const Attribute ipv6 = {kXorMappedAddress, std::vector<uint8_t>(20, 0)};
    Attribute ipv6Family = ipv6;
    ipv6Family.value[1] = 0x02;
    const Attribute software = {0x8022, {'a', 'b', 'c', 'd', 'e'}};
    auto tooShortLength = response({mapped(1, 2, 3, 4, 5)});
    // A declared length of 3 is less than one 4-byte attribute header.
    tooShortLength[3] = 3;
    auto overrun = response({mapped(1, 2, 3, 4, 5)});
    // Byte 23 is the low byte of the first attribute's value length, since 20 header bytes plus 2
    // type bytes plus 1 high byte come before it.
    overrun[23] = 200; // value length past the end
    TransactionId other = kId;
    other[11] = 99;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::optional<std::string> address;
        uint16_t port;
    };
    // A declared length longer than the datagram is still read up to the real end. An IPv6 family
    // and an unknown 0x8022 attribute are passed over. Type 0x0111 is not a success.
    const Case cases[] = {
        {"xor mapped", response({xorMapped(198, 51, 100, 7, 40771)}), "198.51.100.7", 40771},
        {"plain mapped", response({mapped(203, 0, 113, 1, 1234)}), "203.0.113.1", 1234},
        {"first address wins", response({mapped(1, 1, 1, 1, 11), xorMapped(2, 2, 2, 2, 22)}), "1.1.1.1", 11},
        {"ipv6 skipped", response({ipv6Family, software, xorMapped(9, 9, 9, 9, 99)}), "9.9.9.9", 99},
        {"wrong transaction", response({mapped(1, 2, 3, 4, 5)}, other), std::nullopt, 0},
        {"not a success", response({mapped(1, 2, 3, 4, 5)}, kId, 0x0111), std::nullopt, 0},
        {"no attributes", response({}), std::nullopt, 0},
        {"length below one header", tooShortLength, std::nullopt, 0},
        {"value past the end", overrun, std::nullopt, 0},
        {"declared length past the datagram", response({mapped(1, 2, 3, 4, 5)}, kId, kBindingSuccess, 400), "1.2.3.4", 5},
        {"short datagram", std::vector<uint8_t>(19, 0), std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = readBindingResponse(c.bytes, kId);
        ASSERT_EQ(result.has_value(), c.address.has_value());
        if (result) {
            EXPECT_EQ(result->address, *c.address);
            EXPECT_EQ(result->port, c.port);
        }
    }
}

TEST(StunMessage, OnlyTheFirst512BytesCount)
{
    // Each filler takes 4 + 96 = 100 bytes. After the 20-byte header, five fillers put the mapped
    // attribute at 520, past 512. With four fillers it spans 420..431 and is found.
    std::vector<Attribute> filler;
    for (int i = 0; i < 5; ++i) {
        filler.push_back({0x8022, std::vector<uint8_t>(96, 'x')});
    }
    auto attributes = filler;
    attributes.push_back(mapped(5, 6, 7, 8, 9)); // starts at byte 520
    EXPECT_FALSE(readBindingResponse(response(attributes), kId));
    filler.pop_back();
    filler.push_back(mapped(5, 6, 7, 8, 9));
    EXPECT_TRUE(readBindingResponse(response(filler), kId));
}

} // namespace
} // namespace kxo::stun
