// fuzz-deps: kxo_app_core
// Any bytes as the settings file: the reader keeps its clamps, and what the writer makes of
// the record reads back to the same record.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/ClientSettings.h"

namespace {

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

std::string withoutControlBytes(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x20) {
            out += c;
        }
    }
    return out;
}

void requireClamped(const kxo::AppSettings& s)
{
    const kxo::AudioSettings& a = s.audio;
    require(s.iconIndex >= 0 && s.iconIndex <= 9);
    require(a.outputGain >= 0.0f && a.outputGain <= 2.0f);
    require(a.gameVolume >= 0.0f && a.gameVolume <= 1.0f);
    require(a.receiveBufferMs >= 5 && a.receiveBufferMs <= 1000);
    require(a.voicePacketMs >= 1 && a.voicePacketMs <= 500);
    require(std::isfinite(a.vadThreshold) && std::isfinite(a.inputGain));
    require(static_cast<int>(a.codec) >= 0 && static_cast<int>(a.codec) <= 2);
    require(static_cast<int>(a.transport) >= 0 && static_cast<int>(a.transport) <= 2);
    require(static_cast<int>(a.noiseSuppression) >= 0 && static_cast<int>(a.noiseSuppression) <= 3);
    require(!s.nick.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kxo::AppSettings first;
    kxo::readClientSettingsText(text, first);
    requireClamped(first);

    const std::string written = kxo::clientSettingsText(first);
    kxo::AppSettings second;
    second.nick = "Other"; // the file must bring its own
    kxo::readClientSettingsText(written, second);
    requireClamped(second);
    // Floats are written with six digits, so the second record holds the floats of that text.
    require(kxo::clientSettingsText(second) == written);
    require(second.nick == withoutControlBytes(first.nick));
    require(second.userId == withoutControlBytes(first.userId));
    require(second.audio.inputDeviceName == withoutControlBytes(first.audio.inputDeviceName));
    require(second.audio.outputDeviceName == withoutControlBytes(first.audio.outputDeviceName));
    require(second.iconIndex == first.iconIndex);
    require(second.audio.pushToTalk == first.audio.pushToTalk);
    require(second.audio.pushToTalkVirtualKey == first.audio.pushToTalkVirtualKey);
    require(second.audio.receiveBufferMs == first.audio.receiveBufferMs);
    require(second.audio.voicePacketMs == first.audio.voicePacketMs);
    require(second.audio.codec == first.audio.codec);
    require(second.audio.transport == first.audio.transport);
    require(second.audio.noiseSuppression == first.audio.noiseSuppression);
    require(second.audio.echoCancellation == first.audio.echoCancellation);

    // The same bytes through the number and word rules of the environment.
    if (const auto number = kxo::parseSettingsFloat(text)) {
        require(std::isfinite(*number));
    }
    (void)kxo::parseSettingsInteger(text);
    (void)kxo::parseAudioCodec(text, kxo::AudioCodec::Opus);
    (void)kxo::parseVoiceTransportMode(text, kxo::VoiceTransportMode::Auto);
    (void)kxo::parseNoiseSuppressionLevel(text, kxo::NoiseSuppressionLevel::Off);
    return 0;
}
