// fuzz-deps: kxo_net
// Server text messages through the client's reading of them: every key lookup, room and
// presence parsing, and the sent forms of what was read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/FlatJson.h"
#include "net/SignalingProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kxo::ServerMessage message = kxo::parseServerMessage(text);
    if (message.event) {
        // What was read must be writable again without trouble.
        const kxo::SignalingEvent& event = *message.event;
        (void)kxo::peerStatusMessage(event.peer);
        (void)kxo::iceSignalMessage(event.ice);
        if (!event.voice.payload.empty()) {
            (void)kxo::voiceFrameMessage(event.room.id, event.voice);
            (void)kxo::relayFrame(event.room.id, event.voice);
        }
    }
    for (const kxo::RoomInfo& room : message.rooms)
        (void)kxo::escapeJson(room.name);
    (void)kxo::splitObjectArray(text);
    (void)kxo::base64Decode(text);
    return 0;
}
