/*
 * Runs the lobby header's shooting game. step advances the figure by one timer tick, and
 * handleHeroImpact turns a click into a hole, an optional title mark and a hit on the hero or
 * boss. actorState moves through walking, dodging, staggering, falling and lying, timed by
 * stateTicks and fallTicks. After kBossAfterDeaths deaths a boss replaces the hero, and its limbs
 * must be shot off before its head. Clicks are tested against the shaken strip and then stored
 * unshaken. Mark shapes come from xorshift32 chains seeded by the clock, markRandom and the click
 * position.
 */
#include "setup/HeaderGame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "setup/StickFigurePoses.h"

namespace kxo {
namespace {

    // Shake offsets indexed by ticks since the shot. The last entry is (0, 0), so the strip
    // settles before the countdown ends.
    constexpr std::array<IntPoint, 8> kImpactShake { { { 4, -2 }, { -3, 2 }, { 2, 1 }, { -2, -1 }, { 1, 1 },
        { -1, 0 }, { 1, -1 }, { 0, 0 } } };

    // The title letters, the logo square and the subtitle line, where a shot also leaves a hole
    // drawn over the title.
    constexpr std::array<IntRect, 6> kTitleLetterRects { { { 108, 34, 130, 68 }, { 131, 34, 152, 68 },
        { 153, 34, 173, 68 }, { 174, 34, 194, 68 }, { 195, 34, 217, 68 }, { 218, 34, 240, 68 } } };
    // Left, top, right, bottom in client pixels, with right and bottom exclusive under contains.
    constexpr IntRect kLogoSquare { 42, 40, 96, 94 };

    bool contains(const IntRect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

    // The letters are grown by 2 px sideways and 3 px vertically, and the logo is shrunk by 2 px.
    // The subtitle runs from x 110 to clientWidth - 48 and y 70 to 96, padded by 2. With width 600
    // the subtitle box is x 108..554, y 68..98.
    bool onTitle(int clientWidth, int x, int y)
    {
        for (const IntRect& r : kTitleLetterRects) {
            if (contains({ r.left - 2, r.top - 3, r.right + 2, r.bottom + 3 }, x, y)) {
                return true;
            }
        }
        return contains({ kLogoSquare.left + 2, kLogoSquare.top + 2, kLogoSquare.right - 2, kLogoSquare.bottom - 2 },
                   x, y)
            || contains({ 110 - 2, 70 - 2, clientWidth - 48 + 2, 96 + 2 }, x, y);
    }

    // Projects p onto ab and clamps t to [0, 1], so points past an end measure to the nearer
    // endpoint; a zero-length segment measures to a. Squared distances avoid a square root. For a
    // (0,0), b (10,0), p (15,3): t clamps to 1, the gap is (5,3) with squared length 34, and r 6
    // gives 36 >= 34, a hit.
    bool pointNearSegment(IntPoint p, IntPoint a, IntPoint b, float r)
    {
        const float dx = static_cast<float>(b.x - a.x);
        const float dy = static_cast<float>(b.y - a.y);
        const float px = static_cast<float>(p.x - a.x);
        const float py = static_cast<float>(p.y - a.y);
        const float lengthSquared = dx * dx + dy * dy;
        const float t = lengthSquared == 0.0f ? 0.0f : std::clamp((px * dx + py * dy) / lengthSquared, 0.0f, 1.0f);
        const float ex = px - t * dx;
        const float ey = py - t * dy;
        return r * r >= ex * ex + ey * ey;
    }

    bool withinRadius(IntPoint p, IntPoint centre, int radius)
    {
        const int dx = p.x - centre.x;
        const int dy = p.y - centre.y;
        return dx * dx + dy * dy <= radius * radius;
    }

    // Erases just enough of the oldest marks that the list holds kMaxMarks after the push; at 300
    // one is dropped and the size stays 300.
    template <class T>
    void appendCapped(std::vector<T>& marks, const T& mark)
    {
        if (marks.size() >= HeaderGame::kMaxMarks) {
            marks.erase(marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(marks.size() - HeaderGame::kMaxMarks + 1));
        }
        marks.push_back(mark);
    }

    // Unsigned conversion makes the hash multiplications wrap modulo 2^32; negative coordinates
    // become large values.
    uint32_t wrap(int v) { return static_cast<uint32_t>(v); }

} // namespace

HeaderGame::HeaderGame(const Clock& clock, HeaderGameSounds& sounds) : clock(clock), sounds(sounds) {}

IntRect HeaderGame::arena(int clientWidth) { return IntRect { 24, 22, clientWidth - 24, 112 }; }

// Milliseconds since the clock's epoch. tickCount truncates this to 32 bits for the mark seeds.
uint64_t HeaderGame::tickCount64() const
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count());
}

// impactTicks counts down from 10, and the index is 10 - impactTicks. Right after a shot this is
// index 0, giving (4, -2). From impactTicks 3 down to 1 the index is clamped to 7, giving (0, 0).
IntPoint HeaderGame::heroImpactOffset() const
{
    if (impactTicks <= 0) {
        return {};
    }
    return kImpactShake[static_cast<std::size_t>(std::clamp(kImpactTicks - impactTicks, 0, 7))];
}

// A half sine over five ticks. At stateTicks 2 it is sin(0.4π) ≈ 0.951, giving 21 px. At
// stateTicks 5 it is 0, and the clamp holds it there.
int HeaderGame::stickmanDodgeOffset() const
{
    if (actorState != kDodging) {
        return 0;
    }
    const float d
        = std::sin(std::numbers::pi_v<float> * std::clamp(static_cast<float>(stateTicks) / 5.0f, 0.0f, 1.0f));
    return static_cast<int>(std::lroundf(static_cast<float>(dodgeDir) * 22.0f * d));
}

// A falling figure cannot be hit. The joints' bounding box, grown by the 13 px head radius,
// rejects distant points cheaply. The head circle is tested before the segments, so a point near
// both the head and the neck counts as Head.
StickmanHit HeaderGame::stickmanHitAt(int lx, int ly) const
{
    if (actorState == kFalling) {
        return StickmanHit::None;
    }
    const HeroPose pose = heroPose(*this);
    const std::array<IntPoint, 13> points { pose.head, pose.neck, pose.hip, pose.elbowA, pose.handA, pose.elbowB,
        pose.handB, pose.kneeA, pose.ankleA, pose.toeA, pose.kneeB, pose.ankleB, pose.toeB };
    int left = points[0].x;
    int right = points[0].x;
    int top = points[0].y;
    int bottom = points[0].y;
    for (const IntPoint& p : points) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    if (lx < left - 13 || lx > right + 13 || ly < top - 13 || ly > bottom + 13) {
        return StickmanHit::None;
    }
    const IntPoint p { lx, ly };
    if (withinRadius(p, pose.head, 13)) {
        return StickmanHit::Head;
    }
    struct Segment {
        IntPoint a;
        IntPoint b;
        float tolerance;
    };
    const std::array<Segment, 11> segments { { { pose.neck, pose.hip, 7 }, { pose.neck, pose.elbowA, 6 },
        { pose.elbowA, pose.handA, 6 }, { pose.neck, pose.elbowB, 6 }, { pose.elbowB, pose.handB, 6 },
        { pose.hip, pose.kneeA, 6 }, { pose.kneeA, pose.ankleA, 6 }, { pose.ankleA, pose.toeA, 5 },
        { pose.hip, pose.kneeB, 6 }, { pose.kneeB, pose.ankleB, 6 }, { pose.ankleB, pose.toeB, 5 } } };
    for (const Segment& s : segments) {
        if (pointNearSegment(p, s.a, s.b, s.tolerance)) {
            return StickmanHit::Body;
        }
    }
    return StickmanHit::None;
}

// Lost limbs are skipped, so a shot through their old place can still reach the torso. The first
// match wins in enum order.
BossHitPart HeaderGame::bossHitAt(int lx, int ly) const
{
    const BossPose pose = bossPose(*this);
    const IntPoint p { lx, ly };
    if (withinRadius(p, pose.head, 17)) {
        return BossHitPart::Head;
    }
    const auto limb = [&](IntPoint root, IntPoint middle, IntPoint end) {
        return pointNearSegment(p, root, middle, 9) || pointNearSegment(p, middle, end, 9);
    };
    if (!armALost && limb(pose.neck, pose.elbowA, pose.handA)) {
        return BossHitPart::ArmA;
    }
    if (!armBLost && limb(pose.neck, pose.elbowB, pose.handB)) {
        return BossHitPart::ArmB;
    }
    if (!legALost && limb(pose.hip, pose.kneeA, pose.footA)) {
        return BossHitPart::LegA;
    }
    if (!legBLost && limb(pose.hip, pose.kneeB, pose.footB)) {
        return BossHitPart::LegB;
    }
    if (pointNearSegment(p, pose.neck, pose.hip, 13)) {
        return BossHitPart::Torso;
    }
    return BossHitPart::None;
}

// Folds v into markRandom and chains xorshift32 from the tick XOR markRandom. The last value is
// stored back, so two shots in the same millisecond still differ. The modulo and mask give the
// ranges listed in ShotMark.
ShotMark HeaderGame::makeShotMark(int lx, int ly, uint32_t v)
{
    markRandom ^= v;
    std::array<uint32_t, 8> s {};
    s[0] = tickCount() ^ markRandom;
    for (std::size_t i = 1; i < s.size(); ++i) {
        s[i] = xorshift32(s[i - 1]);
    }
    markRandom = s[7];
    return ShotMark { lx, ly, s[1], 5 + static_cast<int>(s[2] % 6), 5 + static_cast<int>(s[3] % 5),
        3 + static_cast<int>(s[4] & 3), 3 + static_cast<int>(s[5] & 3), 3 + static_cast<int>(s[6] % 5),
        static_cast<int>(s[7] & 3) };
}

// Places the blood 8 to 17 px behind the figure along its facing, with y jittered by -4 to +4,
// then clamps to x 38..clientWidth-38 and y 34..94. With lx 200, facing right and s[1] % 10 = 3, x
// is 189. Head hits get larger blots and more drips.
void HeaderGame::addHitMark(int clientWidth, int lx, int ly, bool head)
{
    const uint32_t v = (wrap(lx) * 83492791u) ^ (wrap(ly) * 2654435761u);
    markRandom ^= v;
    std::array<uint32_t, 7> s {};
    s[0] = tickCount() ^ markRandom;
    for (std::size_t i = 1; i < s.size(); ++i) {
        s[i] = xorshift32(s[i - 1]);
    }
    HitMark mark;
    mark.x = std::min(std::max(lx - (8 + static_cast<int>(s[1] % 10)) * facing(), 38), clientWidth - 38);
    mark.y = std::min(std::max(ly - 4 + static_cast<int>(s[2] % 9), 34), 94);
    mark.seed = s[3];
    if (head) {
        mark.radiusX = 15 + static_cast<int>(s[4] & 7);
        mark.radiusY = 8 + static_cast<int>(s[5] % 7);
        mark.dripCount = 3 + static_cast<int>(s[6] & 3);
    } else {
        mark.radiusX = 8 + static_cast<int>(s[4] & 7);
        mark.radiusY = 5 + static_cast<int>(s[5] % 7);
        mark.dripCount = 2 + static_cast<int>(s[6] & 3);
    }
    mark.age = 0;
    markRandom = s[6];
    appendCapped(hitMarks, mark);
}

// The strip is tested shifted by the current shake because that is where it is drawn. Everything
// afterwards uses unshaken coordinates. The title mark reuses v, but markRandom has moved on, so
// its shape differs from the hole's. Disarming means a dodge needs a fresh rest of the cursor.
bool HeaderGame::handleHeroImpact(int clientWidth, int x, int y)
{
    const IntPoint shake = heroImpactOffset();
    const IntRect strip = arena(clientWidth);
    if (!contains({ strip.left + shake.x, strip.top + shake.y, strip.right + shake.x, strip.bottom + shake.y }, x, y)) {
        return false;
    }
    sounds.playShot();
    const int lx = x - shake.x;
    const int ly = y - shake.y;
    const uint32_t v = (wrap(lx) * 73856093u) ^ (wrap(ly) * 19349663u);
    appendCapped(shotMarks, makeShotMark(lx, ly, v));
    if (onTitle(clientWidth, lx, ly)) {
        appendCapped(titleMarks, makeShotMark(lx, ly, v));
    }
    if (bossMode) {
        bossShot(clientWidth, lx, ly);
    } else {
        heroShot(clientWidth, lx, ly);
    }
    disarmAim();
    impactTicks = kImpactTicks;
    return true;
}

// If the cursor has rested on the walking hero for kAimRestMs, the hero dodges instead of being
// hit. It dodges right when the shot lands left of its displaced centre. Within 107 px of either
// side it is forced inward. Otherwise a head hit drops it at once, and a body hit staggers it
// first.
void HeaderGame::heroShot(int clientWidth, int lx, int ly)
{
    const StickmanHit hit = stickmanHitAt(lx, ly);
    if (hit == StickmanHit::None) {
        return;
    }
    if (aimArmed && actorState == kWalking && tickCount64() - aimSince >= kAimRestMs) {
        dodgeDir = lx < actorX + stickmanDodgeOffset() ? 1 : -1;
        if (actorX <= 107) {
            dodgeDir = 1;
        } else if (actorX >= clientWidth - 107) {
            dodgeDir = -1;
        }
        actorState = kDodging;
        stateTicks = 0;
        return;
    }
    const bool head = hit == StickmanHit::Head;
    addHitMark(clientWidth, lx, ly, head);
    headHit = head;
    actorState = head ? kFalling : kStaggering;
    stateTicks = 0;
    fallTicks = 0;
}

// The boss is only hit while alive and walking or lying, and every hit leaves blood. While an arm
// remains, only arm hits sever; then the same holds for legs, and losing both legs makes it fall.
// Only after all four limbs are gone does a head shot kill it. Severed limbs fly outward at 2.2 px
// per tick and upward at 3.8.
void HeaderGame::bossShot(int clientWidth, int lx, int ly)
{
    if (bossDead || (actorState != kWalking && actorState != kLying)) {
        return;
    }
    const BossHitPart part = bossHitAt(lx, ly);
    if (part == BossHitPart::None) {
        return;
    }
    addHitMark(clientWidth, lx, ly, false);
    const BossPose pose = bossPose(*this);
    const auto sever = [&](IntPoint root, IntPoint middle, IntPoint end, bool& lost) {
        severedLimbs.push_back(SeveredLimb { root, middle, end, 0.0f, 0.0f, end.x >= root.x ? 2.2f : -2.2f, -3.8f });
        lost = true;
    };
    if (!armALost || !armBLost) {
        if (part == BossHitPart::ArmA) {
            sever(pose.neck, pose.elbowA, pose.handA, armALost);
        } else if (part == BossHitPart::ArmB) {
            sever(pose.neck, pose.elbowB, pose.handB, armBLost);
        }
        return;
    }
    if (!legALost || !legBLost) {
        if (part == BossHitPart::LegA) {
            sever(pose.hip, pose.kneeA, pose.footA, legALost);
        } else if (part == BossHitPart::LegB) {
            sever(pose.hip, pose.kneeB, pose.footB, legBLost);
        } else {
            return;
        }
        if (legALost && legBLost) {
            actorState = kFalling;
            fallTicks = 0;
        }
        return;
    }
    if (part == BossHitPart::Head) {
        bossDead = true;
        actorState = kLying;
        sounds.playBossDeath();
    }
}

// Arms only over the walking hero outside boss mode. aimSince is set only on the first arming, so
// the rest time keeps accumulating across later moves.
void HeaderGame::updateStickmanAim(int clientWidth, int x, int y)
{
    const IntPoint shake = heroImpactOffset();
    const IntRect strip = arena(clientWidth);
    const bool onHero = !bossMode && actorState == kWalking
        && contains({ strip.left + shake.x, strip.top + shake.y, strip.right + shake.x, strip.bottom + shake.y }, x, y)
        && stickmanHitAt(x - shake.x, y - shake.y) != StickmanHit::None;
    if (!onHero) {
        disarmAim();
        return;
    }
    if (!aimArmed) {
        aimArmed = true;
        aimSince = tickCount64();
    }
}

void HeaderGame::disarmAim()
{
    aimArmed = false;
    aimSince = 0;
}

// Boss mode widens the margins by 14 px. A random turn is possible only inside the zone, every
// 48th frame, with a 1-in-16 chance. The hard limits catch a figure left outside the turn points,
// for example after the width shrinks. With width 600 and no boss, the turns are at 72 and 528 and
// the limits at 48 and 552.
void HeaderGame::walk(int clientWidth)
{
    const int turnLeft = bossMode ? 86 : 72;
    const int hardLeft = bossMode ? 62 : 48;
    const int turnRight = clientWidth - turnLeft;
    const int hardRight = clientWidth - hardLeft;
    const int zoneLeft = bossMode ? 104 : 90;
    if (actorX > zoneLeft && actorX < turnRight - 18 && frameCounter % 48 == 0) {
        walkRandom = xorshift32(walkRandom);
        if ((walkRandom & 15u) == 0) {
            actorDir = -actorDir;
        }
    }
    const int n = actorX + actorDir;
    if (actorDir < 0 && n <= turnLeft) {
        actorX = turnLeft;
        actorDir = 1;
    } else if (n >= turnRight && actorDir > 0) {
        actorX = turnRight;
        actorDir = -1;
    } else if (n < hardLeft) {
        actorX = hardLeft;
        actorDir = 1;
    } else if (n > hardRight) {
        actorX = hardRight;
        actorDir = -1;
    } else {
        actorX = n;
    }
}

// Leaves a corpse marker unless one lies within 71 px or four already exist. The hero respawns on
// the side opposite its death. Dying left of centre puts it at clientWidth - 48 walking left. The
// 20th death brings in the boss at clientWidth - 244, walking left.
void HeaderGame::heroDies(int clientWidth)
{
    const bool nearMarker = std::any_of(corpseMarkers.begin(), corpseMarkers.end(),
        [this](const CorpseMarker& m) { return std::abs(m.x - actorX) <= kCorpseMarkerSpacing; });
    if (!nearMarker && static_cast<int>(corpseMarkers.size()) < kMaxCorpseMarkers) {
        corpseMarkers.push_back(CorpseMarker { actorX, actorDir });
    }
    ++deaths;
    headHit = false;
    if (clientWidth / 2 > actorX) {
        actorX = clientWidth - 48;
        actorDir = -1;
    } else {
        actorX = 48;
        actorDir = 1;
    }
    actorState = kWalking;
    stateTicks = 0;
    fallTicks = 0;
    frameCounter = 0;
    if (deaths >= kBossAfterDeaths) {
        bossMode = true;
        bossDead = false;
        armALost = armBLost = legALost = legBLost = false;
        actorDir = -1;
        actorX = clientWidth - 244;
    }
}

// Limbs at rest are skipped. Each tick applies drag 0.96 sideways and gravity 0.86 downward. A
// limb stops when its lowest joint reaches kFootY; a lowest joint at y 90 stops at offset 21.
void HeaderGame::moveSeveredLimbs()
{
    for (SeveredLimb& limb : severedLimbs) {
        if (std::fabs(limb.velocityX) < 0.01f && std::fabs(limb.velocityY) < 0.01f) {
            continue;
        }
        limb.offsetX += limb.velocityX;
        limb.offsetY += limb.velocityY;
        limb.velocityX *= 0.96f;
        limb.velocityY += 0.86f;
        const float ground = static_cast<float>(kFootY - std::max({ limb.root.y, limb.middle.y, limb.end.y }));
        if (limb.offsetY >= ground) {
            limb.offsetY = ground;
            limb.velocityX = 0;
            limb.velocityY = 0;
        }
    }
}

// frameCounter wraps at 192, a multiple of 48, so the turn check stays regular. A dodge lasts six
// ticks and a stagger four. A fall lasts ten ticks, after which the hero dies or the boss lies
// with fallTicks held at 10. A boss missing a leg stops walking.
HeaderGameTick HeaderGame::step(int clientWidth, std::optional<IntPoint> cursor)
{
    if (cursor) {
        updateStickmanAim(clientWidth, cursor->x, cursor->y);
    } else {
        disarmAim();
    }
    frameCounter = (frameCounter + 1) % 192;
    switch (actorState) {
    case kWalking:
        if (!bossMode || (!legALost && !legBLost)) {
            walk(clientWidth);
        }
        break;
    case kDodging:
        if (++stateTicks > 5) {
            actorState = kWalking;
            stateTicks = 0;
        }
        break;
    case kStaggering:
        if (++stateTicks > 3) {
            actorState = kFalling;
            stateTicks = 0;
            fallTicks = 0;
        }
        break;
    case kFalling:
        if (++fallTicks >= 10) {
            if (bossMode) {
                fallTicks = 10;
                actorState = kLying;
            } else {
                heroDies(clientWidth);
            }
        }
        break;
    default:
        break;
    }
    moveSeveredLimbs();
    for (HitMark& mark : hitMarks) {
        mark.age = std::min(mark.age + 1, kMaxHitMarkAge);
    }
    sounds.poll();
    HeaderGameTick tick;
    // Reports the value before the decrement: impactTicks 1 gives true and then 0, and the next
    // tick reports false.
    tick.impactRunning = impactTicks > 0;
    if (impactTicks > 0) {
        --impactTicks;
    }
    return tick;
}

} // namespace kxo
