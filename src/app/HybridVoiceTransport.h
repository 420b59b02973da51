#pragma once

#include "app/VoiceCore.h"
#include "voice/VoiceTypes.h"

// The choice between the direct UDP path and the coordinator's relay, frame by frame, after
// the transport mode of the audio settings and two switches read at every frame:
// KXO_DISABLE_DIRECT_UDP (nothing sent or played directly) and KXO_DISABLE_RELAY_FALLBACK
// (nothing sent or played through the relay), each on only when set to exactly "1".
namespace kxo {

inline constexpr float kDirectFrameSpeechLevel = 0.65f;
inline constexpr float kRelayedFrameSpeechLevel = 0.55f;

// The engine's transport: every outgoing frame goes to the direct transport (unless the mode
// is relay) and, in auto mode, once through the relay while some member has no live route.
class HybridVoiceTransport final : public VoiceTransport {
public:
    HybridVoiceTransport(DirectLink* direct, CoordinatorLink* signaling, const SessionLink* session,
        const AudioSettings* audio);
    explicit HybridVoiceTransport(const VoiceCore& core);

    void sendVoiceFrame(const EncodedVoiceFrame& frame) override;

private:
    DirectLink* direct;
    CoordinatorLink* signaling;
    const SessionLink* session;
    const AudioSettings* audio;
};

// A frame that came over the direct path, as the direct transport's frame callback.
void handleDirectFrame(const VoiceCore& core, const EncodedVoiceFrame& frame);
// A frame that came through the relay (a "voice_frame" event's voice record).
void handleRelayedFrame(const VoiceCore& core, const EncodedVoiceFrame& frame);

} // namespace kxo
