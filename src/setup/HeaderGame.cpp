#include "setup/HeaderGame.h"

namespace kxo {

HeaderGame::HeaderGame(const Clock& clock, HeaderGameSounds& sounds) : clock(clock), sounds(sounds) {}

IntRect HeaderGame::arena(int clientWidth) { return IntRect { 24, 22, clientWidth - 24, 112 }; }

HeaderGameTick HeaderGame::step(int, std::optional<IntPoint>)
{
    HeaderGameTick tick;
    tick.impactRunning = impactTicks > 0;
    if (impactTicks > 0) {
        --impactTicks;
    }
    return tick;
}

bool HeaderGame::handleHeroImpact(int, int, int) { return false; }
void HeaderGame::updateStickmanAim(int, int, int) {}
void HeaderGame::disarmAim()
{
    aimArmed = false;
    aimSince = 0;
}
IntPoint HeaderGame::heroImpactOffset() const { return {}; }
int HeaderGame::stickmanDodgeOffset() const { return 0; }
StickmanHit HeaderGame::stickmanHitAt(int, int) const { return StickmanHit::None; }
BossHitPart HeaderGame::bossHitAt(int, int) const { return BossHitPart::None; }

} // namespace kxo
