#pragma once

#include "setup/HeaderGame.h"
#include "ui/Canvas.h"

// The joint points of the header game's figures, computed from the game state on every use so
// that what is drawn is exactly what can be hit. Client pixels, without the header shake.
namespace kxo {

struct HeroPose {
    IntPoint head; // centre
    IntPoint neck;
    IntPoint hip;
    IntPoint elbowA;
    IntPoint handA;
    IntPoint elbowB;
    IntPoint handB;
    IntPoint kneeA;
    IntPoint ankleA;
    IntPoint toeA;
    IntPoint kneeB;
    IntPoint ankleB;
    IntPoint toeB;

    friend bool operator==(const HeroPose&, const HeroPose&) = default;
};

struct BossPose {
    IntPoint head; // centre
    IntPoint neck;
    IntPoint hip;
    IntPoint elbowA;
    IntPoint handA;
    IntPoint elbowB;
    IntPoint handB;
    IntPoint kneeA;
    IntPoint footA;
    IntPoint kneeB;
    IntPoint footB;

    friend bool operator==(const BossPose&, const BossPose&) = default;
};

// The hero: walk cycle, dodge hop (its offset included), stagger, fall and lying blend.
HeroPose heroPose(const HeaderGame& game);
// The boss: scale 1.46, a 48-tick stride, sinking as it loses legs, fall and lying blend.
BossPose bossPose(const HeaderGame& game);

// The pose's lying blend: 0 standing, fallTicks / 10 falling, 1 lying.
float poseLyingBlend(const HeaderGame& game);

} // namespace kxo
