#include "platform/audio/OtherAudioSessions.h"

#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/PulseConnection.h"

namespace kxo {
namespace {

struct SinkInput {
    uint32_t index = PA_INVALID_INDEX;
    uint32_t sink = PA_INVALID_INDEX;
    uint8_t channels = 0;
    std::optional<long> processId; // set for another process's stream
};

struct Sink {
    std::string name;
    uint32_t index = PA_INVALID_INDEX;
};

// What the server tells in one round trip: its default sink, the sinks and the sink inputs.
struct Listing {
    long ownProcessId = 0;
    std::string defaultSink;
    std::vector<Sink> sinks;
    std::vector<SinkInput> inputs;

    uint32_t defaultSinkIndex() const
    {
        for (const Sink& sink : sinks) {
            if (!defaultSink.empty() && sink.name == defaultSink) {
                return sink.index;
            }
        }
        return PA_INVALID_INDEX;
    }
};

void takeServer(pa_context*, const pa_server_info* info, void* userdata)
{
    if (info && info->default_sink_name) {
        static_cast<Listing*>(userdata)->defaultSink = info->default_sink_name;
    }
}

void takeSink(pa_context*, const pa_sink_info* info, int eol, void* userdata)
{
    if (eol == 0 && info && info->name) {
        static_cast<Listing*>(userdata)->sinks.push_back(Sink { info->name, info->index });
    }
}

void takeSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata)
{
    auto* listing = static_cast<Listing*>(userdata);
    if (eol != 0 || !info || info->channel_map.channels == 0) {
        return;
    }
    const char* processId = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    listing->inputs.push_back(SinkInput {
        info->index, info->sink, info->channel_map.channels, otherProcessId(processId, listing->ownProcessId) });
}

// Waits until every operation has ended; false when the wait ends first or one failed.
bool finishAll(PulseConnection& connection, const std::vector<PulseOperationPtr>& operations)
{
    const bool ended = connection.waitUntil([&operations] {
        for (const auto& operation : operations) {
            if (pa_operation_get_state(operation.get()) == PA_OPERATION_RUNNING) {
                return false;
            }
        }
        return true;
    });
    if (!ended) {
        return false;
    }
    for (const auto& operation : operations) {
        if (pa_operation_get_state(operation.get()) != PA_OPERATION_DONE) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<long> otherProcessId(const char* processIdProperty, long ownProcessId)
{
    if (!processIdProperty) {
        return std::nullopt;
    }
    const char* end = processIdProperty + std::strlen(processIdProperty);
    long id = 0;
    const auto result = std::from_chars(processIdProperty, end, id, 10);
    if (result.ec != std::errc() || result.ptr != end || id == 0 || id == ownProcessId) {
        return std::nullopt;
    }
    return id;
}

float sessionVolume(float volume)
{
    if (!(volume > 0.0f)) {
        return 0.0f;
    }
    return volume > 1.0f ? 1.0f : volume;
}

void PulseOtherAudioSessions::setVolume(float volume)
{
    const auto deadline = std::chrono::steady_clock::now() + budget;
    std::shared_ptr<PulseConnection> connection;
    if (PulseConnection::open(connection, "kxo game volume", budget, deadline) != PA_OK) {
        return;
    }
    pa_context* context = connection->get();
    Listing listing;
    listing.ownProcessId = static_cast<long>(::getpid());
    // The three questions go out together, so the pass waits for one round trip.
    std::vector<PulseOperationPtr> questions;
    for (pa_operation* operation : { pa_context_get_server_info(context, takeServer, &listing),
             pa_context_get_sink_info_list(context, takeSink, &listing),
             pa_context_get_sink_input_info_list(context, takeSinkInput, &listing) }) {
        if (!operation) {
            return;
        }
        questions.emplace_back(operation);
    }
    if (!finishAll(*connection, questions)) {
        return;
    }
    const uint32_t sink = listing.defaultSinkIndex();
    if (sink == PA_INVALID_INDEX) {
        return;
    }
    // The volume is a linear factor; the server's software volume is on its own (cubic)
    // scale, so it is converted with pa_sw_volume_from_linear and set on every channel.
    const pa_volume_t level = pa_sw_volume_from_linear(sessionVolume(volume));
    std::vector<PulseOperationPtr> pending;
    for (const SinkInput& input : listing.inputs) {
        if (input.sink != sink || !input.processId) {
            continue;
        }
        pa_cvolume channels;
        pa_cvolume_set(&channels, input.channels, level);
        // A stream that went away in the meantime fails on its own; the others are still set.
        if (pa_operation* operation
            = pa_context_set_sink_input_volume(context, input.index, &channels, nullptr, nullptr)) {
            pending.emplace_back(operation);
        }
    }
    (void)finishAll(*connection, pending);
}

} // namespace kxo
