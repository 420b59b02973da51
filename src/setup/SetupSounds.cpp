#include "setup/SetupSounds.h"

namespace kxo {

struct SetupSoundEffects::Impl {
    SetupSoundDevices devices;
};

SetupSoundEffects::SetupSoundEffects(SetupSoundDevices devices) : impl(std::make_unique<Impl>())
{
    impl->devices = std::move(devices);
}

SetupSoundEffects::~SetupSoundEffects() = default;

void SetupSoundEffects::playShot() {}
void SetupSoundEffects::playBossDeath() {}
void SetupSoundEffects::poll() {}
int SetupSoundEffects::openVoices() const { return 0; }
unsigned SetupSoundEffects::nextVoice() const { return 0; }
int SetupSoundEffects::runningThreads() const { return 0; }
void SetupSoundEffects::waitForThreads() {}
void SetupSoundEffects::playPcmEffectBlocking(const std::vector<int16_t>&, int) {}
void SetupSoundEffects::playPcmEffectAsync(std::vector<int16_t>, int) {}
void SetupSoundEffects::playSetupBossDeathSound() {}

std::vector<int16_t> synthesizeShotSound(uint32_t) { return {}; }
std::vector<int16_t> synthesizeBossDeathSound() { return {}; }

SetupSoundEffects& setupShotMixer()
{
    static SetupSoundEffects effects { SetupSoundDevices {} };
    return effects;
}

} // namespace kxo
