#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace kxo {

// The playback of the other applications on the default output device (in practice the
// game), whose volume the client can turn down relative to voice.
class OtherAudioSessions {
public:
    virtual ~OtherAudioSessions() = default;

    // Sets the volume of every playback stream of another process on the default output
    // device; 0..1 on a linear scale, values outside are taken as the nearest end. Each call
    // looks the streams up afresh. Failures are silent: whatever cannot be set stays as it is.
    virtual void setVolume(float volume) = 0;
};

// On the PulseAudio server: the sink inputs of the default sink whose client set
// application.process.id to a process other than 0 and this one. A call connects anew and
// gives the server at most `budget` in all, so it never holds up the main loop for long.
class PulseOtherAudioSessions final : public OtherAudioSessions {
public:
    static constexpr std::chrono::milliseconds kDefaultBudget{250};

    explicit PulseOtherAudioSessions(std::chrono::milliseconds budget = kDefaultBudget)
        : budget(budget)
    {
    }

    void setVolume(float volume) override;

private:
    std::chrono::milliseconds budget;
};

// The process id a stream's application.process.id names, when it is another process than
// `ownProcessId` (absent, empty, not a whole decimal number, 0 or the own id give none).
std::optional<long> otherProcessId(const char* processIdProperty, long ownProcessId);

// The volume as the sessions take it: clamped to 0..1, and 0 for a value that is not a number.
float sessionVolume(float volume);

} // namespace kxo
