// fuzz-deps: kxo_net
// Any datagram through the packet reader; what it accepts must write back to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/DirectPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto packet = kxo::direct::decodePacket(std::span(data, size));
    if (!packet) {
        return 0;
    }
    const auto written = kxo::direct::encodePacket(
        packet->type, packet->roomKey, packet->senderId, packet->sequence, packet->timestamp, packet->payload);
    const std::size_t used = 28 + packet->senderId.size() + packet->roomKey.size() + packet->payload.size();
    // Negative timestamps, a non-zero reserved field and payloads over the writer's limit do
    // not survive the round trip; everything else does.
    const bool comparable = packet->timestamp >= 0 && data[6] == 0 && data[7] == 0 && !written.empty();
    if (comparable && (written.size() != used || !std::equal(written.begin(), written.end(), data))) {
        std::abort();
    }
    return 0;
}
