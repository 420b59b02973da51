// fuzz-deps: kxo_net
// Binary relay frames as the coordinator sends them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/SignalingProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto event = kxo::parseServerBinaryMessage(data, size);
    if (!event)
        return 0;
    // An accepted frame has a sender and 1..4096 bytes of audio, all inside the message.
    if (event->voice.peerId.empty() || event->voice.payload.empty() ||
        event->voice.payload.size() > kxo::kRelayMaxAudioBytes ||
        kxo::kRelayHeaderBytes + event->voice.peerId.size() + event->voice.payload.size() > size)
        std::abort();
    return 0;
}
