// fuzz-deps: kxo_coordinator_hub
// Client messages, text and binary, from three members of one room through the
// coordinator's hub. Whatever comes in, every text the hub writes must be JSON that
// starts with its "type", and every binary message a relay frame it can read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "CoordinatorHub.h"
#include "JsonValue.h"
#include "JsonWriter.h"
#include "RelayFrame.h"

namespace {

using namespace kxo::coordinator;

class CheckingLink : public PeerLink {
public:
    void send(OutMessagePtr message) override
    {
        if (message->binary) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(message->bytes.data());
            if (!RelayFrame::parse(std::span(bytes, message->bytes.size()))) {
                std::abort();
            }
            return;
        }
        const auto parsed = JsonValue::parse(message->bytes);
        if (!parsed || message->bytes.rfind("{\"type\":\"", 0) != 0) {
            std::abort();
        }
    }
    void close() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CoordinatorHub hub(HubOptions{});
    CheckingLink links[3];
    std::string ids[3];
    for (int i = 0; i < 3; ++i) {
        ids[i] = hub.attach(links[i], "192.0.2." + std::to_string(i));
        hub.handleText(ids[i], R"({"type":"hello","nick":"n","userId":"u","iconIndex":1,"binaryVoice":)"
                                   + std::string(i == 2 ? "false" : "true") + "}");
    }
    hub.handleText(ids[0], R"({"type":"create_room","room":{"name":"r"},"payload":{"pin":""}})");
    hub.handleText(ids[1], R"({"type":"join_room","roomId":"room-1","payload":{"pin":""}})");
    hub.handleText(ids[2], R"({"type":"join_room","roomId":"room-1","payload":{"pin":""}})");

    // Messages are separated by a zero byte; the first byte of each picks sender and kind.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\0', start);
        if (end == std::string_view::npos) {
            end = input.size();
        }
        const std::string_view chunk = input.substr(start, end - start);
        start = end + 1;
        if (chunk.empty()) {
            continue;
        }
        const auto selector = static_cast<unsigned char>(chunk[0]);
        const std::string& sender = ids[(selector >> 1) % 3];
        const std::string_view body = chunk.substr(1);
        if (selector & 1) {
            hub.handleBinary(sender, std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
        } else {
            hub.handleText(sender, body);
        }
        if (selector == 0xFF) {
            hub.detach(sender);
        }
    }
    return 0;
}
