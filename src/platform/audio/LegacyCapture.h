#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/AudioEndpoints.h"

// The legacy capture path: numbered devices with product names, a mono 16-bit stream
// filling buffers that the caller hands over and polls.
namespace kxo {

inline constexpr uint32_t kWaveHeaderDone = 0x1;
inline constexpr uint32_t kWaveHeaderPrepared = 0x2;
inline constexpr uint32_t kWaveHeaderInQueue = 0x10;

// The device number of the default device.
inline constexpr int kLegacyDefaultDevice = -1;

// One buffer handed to the device; the caller owns the samples.
struct WaveHeader {
    int16_t* data = nullptr;
    uint32_t bufferLength = 0; // bytes
    uint32_t bytesRecorded = 0;
    uint32_t flags = 0;
};

class LegacyCaptureStream {
public:
    virtual ~LegacyCaptureStream() = default;
    virtual AudioResult prepareHeader(WaveHeader& header) = 0;
    virtual AudioResult unprepareHeader(WaveHeader& header) = 0;
    // Queues a prepared buffer (clears its done flag).
    virtual AudioResult addBuffer(WaveHeader& header) = 0;
    virtual AudioResult start() = 0;
    // Stops and hands back every queued buffer flagged done.
    virtual AudioResult reset() = 0;
    // Moves what the device captured into the queued buffers, oldest first, flagging each
    // full buffer done. Never blocks.
    virtual void poll() = 0;
    virtual AudioResult close() = 0;
};

class LegacyCaptureSystem {
public:
    virtual ~LegacyCaptureSystem() = default;
    virtual unsigned deviceCount() = 0;
    // Empty when the device's capabilities cannot be read.
    virtual std::optional<std::string> productName(unsigned device) = 0;
    // Mono 16-bit capture at the rate on device (kLegacyDefaultDevice for the default).
    virtual AudioResult open(int device, int sampleRate, std::unique_ptr<LegacyCaptureStream>& stream) = 0;
};

} // namespace kxo
