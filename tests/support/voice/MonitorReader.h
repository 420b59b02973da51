/*
 * Opens a capture stream on the test sink's monitor through PulseAudioSystem and collects the
 * first channel of each frame as floats. The constructor finds the endpoint and starts the stream,
 * leaving ready false on any failure. poll drains waiting packets into left and records where each
 * packet ends and when it came, and timeOf turns a frame index back into an estimated time from
 * those records.
 */
#pragma once

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/PulseAudioSystem.h"

namespace kxo::test {

// Reads the null sink's monitor through the same layer, as raw stereo float frames with the
// time each packet arrived.
class MonitorReader {
public:
    MonitorReader()
    {
        if (!audioSucceeded(system.createEnumerator(enumerator))) {
            return;
        }
        std::vector<std::unique_ptr<AudioEndpoint>> endpoints;
        enumerator->activeEndpoints(AudioFlow::Capture, endpoints);
        for (auto& endpoint : endpoints) {
            std::optional<std::string> name;
            endpoint->friendlyName(name);
            // Matches on part of the friendly name; if several endpoints match, the last one is
            // kept.
            if (name && name->find("Monitor of KxoTestSpeakers") != std::string::npos) {
                device = std::move(endpoint);
            }
        }
        if (!device || !audioSucceeded(device->activate(client)) || !audioSucceeded(client->mixFormat(format)) ||
            !audioSucceeded(client->initialize(20'000'000, format)) ||
            !audioSucceeded(client->captureService(capture)) || !audioSucceeded(client->start())) {
            // Clearing capture on any failed step is what makes ready report false.
            capture.reset();
        }
    }
    bool ready() const { return capture != nullptr; }

    // Takes every packet waiting; returns the index of the first frame it appended.
    size_t poll()
    {
        // Call only when ready, since capture is used without a check. Only the first float of
        // each frame is read.
        const size_t before = left.size();
        uint32_t frames = 0;
        while (audioSucceeded(capture->nextPacketSize(frames)) && frames > 0) {
            const uint8_t* data = nullptr;
            uint32_t flags = 0;
            if (!audioSucceeded(capture->getBuffer(data, frames, flags))) {
                break;
            }
            for (uint32_t i = 0; i < frames; ++i) {
                float value = 0.0f;
                // A silent or missing buffer still adds zeros, so frame indices keep pace with the
                // stream.
                if (data && !(flags & kAudioBufferSilent)) {
                    std::memcpy(&value, data + static_cast<size_t>(i) * format.blockAlign, sizeof value);
                }
                left.push_back(value);
            }
            // Each entry holds the index just past the packet's last frame and the time the packet
            // was taken.
            arrivals.emplace_back(left.size(), std::chrono::steady_clock::now());
            capture->releaseBuffer(frames);
        }
        return before;
    }

    // Arrival time of the frame at index, less the frames that followed it in its packet.
    std::chrono::steady_clock::time_point timeOf(size_t index) const
    {
        // Uses the first packet whose end lies past index; for example a packet ending at 480
        // taken at time T, at 48000 frames per second, puts frame 0 at T minus 10000 microseconds.
        for (const auto& [end, when] : arrivals) {
            if (index < end) {
                const auto after = std::chrono::microseconds((end - index) * 1'000'000 / format.samplesPerSec);
                return when - after;
            }
        }
        // An index not yet polled gets the clock's epoch.
        return std::chrono::steady_clock::time_point{};
    }

    PulseAudioSystem system{PulseAudioSystem::Monitors::Listed};
    std::unique_ptr<AudioEnumerator> enumerator;
    std::unique_ptr<AudioEndpoint> device;
    std::unique_ptr<AudioClient> client;
    std::unique_ptr<AudioCaptureClient> capture;
    WaveFormat format;
    std::vector<float> left;
    std::vector<std::pair<size_t, std::chrono::steady_clock::time_point>> arrivals;
};

} // namespace kxo::test
