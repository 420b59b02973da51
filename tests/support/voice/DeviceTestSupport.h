#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/voice/ScriptedAudioSystem.h"
#include "voice/VoiceLog.h"
#include "voice/VoiceTypes.h"

namespace kxo::test {

// Lines of logs/voice.log under the test's directory, flushed first.
inline std::vector<std::string> voiceLogLines(const TempDir& dir)
{
    reopenVoiceLogForTesting();
    std::istringstream in(dir.readFile("logs/voice.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A packet of interleaved samples in the given layout: unit-scale values written as float,
// or as integers of 16, 24 or 32 bits (value × full scale, rounded).
inline ScriptedPacket packetOf(const WaveFormat& format, const std::vector<double>& interleaved, uint32_t flags = 0)
{
    ScriptedPacket packet;
    packet.frames = static_cast<uint32_t>(interleaved.size() / format.channels);
    packet.flags = flags;
    packet.data.assign(static_cast<size_t>(packet.frames) * format.blockAlign, 0);
    const bool isFloat = format.subFormat == WaveSubFormat::IeeeFloat || format.formatTag == kWaveFormatIeeeFloat;
    const size_t width = format.bitsPerSample / 8;
    for (size_t i = 0; i < interleaved.size(); ++i) {
        uint8_t* p = packet.data.data() + (i / format.channels) * format.blockAlign + (i % format.channels) * width;
        if (isFloat) {
            const float value = static_cast<float>(interleaved[i]);
            std::memcpy(p, &value, sizeof value);
            continue;
        }
        const double full = format.bitsPerSample == 16 ? 32767.0 : format.bitsPerSample == 24 ? 8388607.0 : 2147483647.0;
        const auto value = static_cast<int64_t>(interleaved[i] * full + (interleaved[i] < 0 ? -0.5 : 0.5));
        for (size_t b = 0; b < width; ++b) {
            p[b] = static_cast<uint8_t>((static_cast<uint64_t>(value) >> (8 * b)) & 0xFF);
        }
    }
    return packet;
}

// A render input frame: raw little-endian 16-bit samples.
inline EncodedVoiceFrame frameOf(const std::vector<int16_t>& samples)
{
    EncodedVoiceFrame frame;
    frame.payload.resize(samples.size() * 2);
    std::memcpy(frame.payload.data(), samples.data(), frame.payload.size());
    return frame;
}

} // namespace kxo::test
