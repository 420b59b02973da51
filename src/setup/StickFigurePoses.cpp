/*
 * Turns a HeaderGame snapshot into integer joint positions for the hero and the boss. Each pose
 * function picks per-state offsets in figure units, where x points in the facing direction and
 * negative y rises above the foot line. Every joint then goes through a Placement, which rounds
 * it, blends it towards a fixed lying position by poseLyingBlend, mirrors it by facing and moves
 * it to the actor's client position. Knees come from a two-bone solver and feet from a shared walk
 * cycle. Nothing is cached, so every call recomputes the pose from the state.
 */
#include "setup/StickFigurePoses.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kxo {
namespace {

    constexpr float kPi = std::numbers::pi_v<float>;
    // Boss figure offsets are multiplied by this before placement, but the lying targets are used
    // unscaled.
    constexpr float kBossScale = 1.46f;

    struct Vec {
        float x = 0;
        float y = 0;
    };

    // A standing point rounded in figure coordinates, blended towards its lying target and
    // placed in client pixels.
    struct Placement {
        int baseX = 0;
        int facing = 1;
        float blend = 0;

        // The standing point is rounded before the blend and the lying target is not, so a fully
        // lying joint lands exactly on its target. Example: standing {2.4, -11}, lying {-10, -7},
        // blend 0.5, baseX 100 and facing -1 give sx 2, fx -4 and fy -9, so the point is {104,
        // kFootY - 9}. The lying offset is mirrored along with the standing one.
        IntPoint operator()(Vec standing, Vec lying) const
        {
            const float sx = static_cast<float>(std::lroundf(standing.x));
            const float sy = static_cast<float>(std::lroundf(standing.y));
            const float fx = sx + (lying.x - sx) * blend;
            const float fy = sy + (lying.y - sy) * blend;
            return IntPoint { static_cast<int>(std::lroundf(static_cast<float>(baseX) + static_cast<float>(facing) * fx)),
                static_cast<int>(std::lroundf(static_cast<float>(HeaderGame::kFootY) + fy)) };
        }
    };

    // 3n² - 2n³ runs from 0 to 1 over n in [0, 1], with zero slope at both ends.
    float smoothstep(float n) { return (3.0f - 2.0f * n) * n * n; }

    struct Foot {
        float x = 0;
        float y = 0;
        bool lifted = false;
    };

    // One foot over a cycle of length 1, where only the fractional part of phase counts. For the
    // first 62% the foot is planted and slides from x 10 back to x -10. It then lifts and swings
    // forward to 10 on an arc that peaks 6 units up halfway. Example: phase 0.81 gives s 0.5, so
    // the result is {0, -6, lifted}.
    Foot walkFoot(float phase)
    {
        const float f = phase - std::floor(phase);
        if (f < 0.62f) {
            const float s = smoothstep(std::clamp(f / 0.62f, 0.0f, 1.0f));
            return Foot { 10.0f - 20.0f * s, 0.0f, false };
        }
        const float s = smoothstep(std::min((f - 0.62f) / 0.38f, 1.0f));
        return Foot { 20.0f * s - 10.0f, -6.0f * std::sin(kPi * s), true };
    }

    // Thigh and shin of 12.8 each; the knee bends upwards, less when the foot is planted.
    Vec twoBoneKnee(Vec hip, Vec ankle, bool lifted)
    {
        const float dx = ankle.x - hip.x;
        const float dy = ankle.y - hip.y;
        // The length is floored at 1 so that u never divides by zero when hip and ankle coincide.
        const float length = std::max(1.0f, std::sqrt(dx * dx + dy * dy));
        // 25.1 stays just below the full reach of 2 × 12.8 = 25.6, so the square root below stays
        // real even when the ankle is out of reach.
        const float c = std::min(length, 25.1f);
        // e is the distance from the midpoint to the joint of two 12.8 bones, measured along the
        // perpendicular; 163.84 is 12.8 squared.
        const float e = std::sqrt(163.84f - c * c / 4.0f);
        const Vec mid { (hip.x + ankle.x) / 2.0f, (hip.y + ankle.y) / 2.0f };
        const Vec u { dx / length, dy / length };
        const Vec first { mid.x + e * -u.y, mid.y + e * u.x };
        const Vec second { mid.x - e * -u.y, mid.y - e * u.x };
        // The candidate with the smaller y wins, and on a tie second is chosen. Example: hip {0,
        // -11} and ankle {0, 0} give e ≈ 11.56 and tied candidates {-11.56, -5.5} and {11.56,
        // -5.5}; second is chosen and k 0.42 yields {4.86, -5.5}.
        const Vec chosen = first.y < second.y ? first : second;
        // Only a fraction of the perpendicular offset is kept, so the knee sits nearer the
        // hip-ankle line than the true joint would.
        const float k = lifted ? 0.78f : 0.42f;
        return Vec { mid.x + (chosen.x - mid.x) * k, mid.y + (chosen.y - mid.y) * k };
    }

} // namespace

// Falling ramps the blend linearly: fallTicks 5 gives 0.5, and 10 or more gives 1. Every state
// other than falling and lying gives 0.
float poseLyingBlend(const HeaderGame& game)
{
    if (game.actorState == HeaderGame::kFalling) {
        return std::clamp(static_cast<float>(game.fallTicks) / 10.0f, 0.0f, 1.0f);
    }
    return game.actorState == HeaderGame::kLying ? 1.0f : 0.0f;
}

// Starts from a neutral standing stance and overrides it per state. Falling, lying and any other
// state keep this stance and change only through the lying blend.
HeroPose heroPose(const HeaderGame& game)
{
    const int facing = game.facing();
    float bodyLift = 0;
    float lean = 0;
    Foot footA { -6, 0, false };
    Foot footB { 6, 0, false };
    float elbowAx = -7;
    float elbowBx = 7;
    float handAx = -13;
    float handBx = 13;
    float handAyExtra = 0;
    float handByExtra = 0;
    bool staggering = false;
    float q = 0;

    switch (game.actorState) {
    case HeaderGame::kWalking: {
        // The phase takes eight steps of 0.125, each held for three frames. This is the same index
        // drawAtlasStickman uses for its walking column. footB runs half a cycle behind footA.
        const float p = static_cast<float>((game.frameCounter / 3) % 8) * 0.125f;
        footA = walkFoot(p);
        footB = walkFoot(p + 0.5f);
        // |sin| repeats every half cycle, so the body rises by up to 2 units twice per stride.
        bodyLift = -2.0f * std::fabs(std::sin(2.0f * kPi * p));
        lean = std::clamp((footB.x - footA.x) / 14.0f, -1.6f, 1.6f);
        // The arms swing against foot A by up to 6 units, and the elbows by 45% of that.
        const float a = std::clamp(footA.x / 1.8f, -6.0f, 6.0f);
        handAx = -13.0f - a;
        elbowAx = -7.0f - 0.45f * a;
        elbowBx = 7.0f + 0.45f * a;
        handBx = 13.0f + a;
        break;
    }
    case HeaderGame::kDodging: {
        // d rises from 0 to 1 at tick 2.5, falls back to 0 at tick 5, and stays 0 after that.
        const float d = std::sin(kPi * std::clamp(static_cast<float>(game.stateTicks) / 5.0f, 0.0f, 1.0f));
        // hop is signed relative to facing because Placement later multiplies x by facing, so the
        // figure moves by dodgeDir in client terms.
        const float hop = static_cast<float>(facing * game.dodgeDir) * d;
        bodyLift = -4.0f * d;
        footA = Foot { -7.0f - 4.0f * hop, -d, true };
        footB = Foot { 7.0f - 7.0f * hop, 0.0f, false };
        lean = -5.5f * hop;
        handAx -= 8.0f * hop;
        handBx -= 8.0f * hop;
        break;
    }
    case HeaderGame::kStaggering: {
        staggering = true;
        // The same sine bump, over three ticks. The head gets its own height here because bodyLift
        // stays 0 while staggering.
        q = std::sin(kPi * std::clamp(static_cast<float>(game.stateTicks) / 3.0f, 0.0f, 1.0f));
        footA = Foot { -6.0f - 3.0f * q, 0.0f, false };
        footB = Foot { 6.0f + 2.0f * q, 0.0f, false };
        lean = -5.0f * q;
        if (q > 0) {
            handBx = 13.0f + 8.0f * q;
            handAx = -13.0f - 7.0f * q;
            elbowAx = -7.0f - 4.0f * q;
            elbowBx = 7.0f + 5.0f * q;
        }
        handAyExtra = -4.0f * q;
        handByExtra = -3.0f * q;
        break;
    }
    default:
        break;
    }

    // baseX includes the dodge offset, so it shifts the lying targets as well as the standing
    // joints.
    const Placement at { game.actorX + game.stickmanDodgeOffset(), facing, poseLyingBlend(game) };
    // The hip shifts against the lean by about a third of it.
    const float hipX = -0.35f * lean;
    const Vec hip { hipX, bodyLift - 11.0f };
    const Vec ankleA { footA.x, footA.y };
    const Vec ankleB { footB.x, footB.y };
    // The toe extends outward from the foot: 5 units further forward for a foot at x ≥ 0, and 4
    // units further back otherwise.
    const auto toe = [](const Foot& f) { return Vec { f.x >= 0 ? f.x + 5.0f : f.x - 4.0f, f.y }; };

    HeroPose pose;
    // Each second argument is that joint's fixed lying position in figure units, which is reached
    // at blend 1.
    pose.head = at({ lean, staggering ? -44.0f - 2.0f * q : bodyLift - 44.0f }, { 28, -10 });
    pose.neck = at({ lean, bodyLift - 32.0f }, { 18, -10 });
    pose.hip = at(hip, { -10, -7 });
    pose.elbowA = at({ elbowAx, bodyLift - 28.0f }, { 8, -15 });
    pose.handA = at({ handAx, bodyLift - 23.0f + handAyExtra }, { 5, -16 });
    pose.elbowB = at({ elbowBx, bodyLift - 28.0f }, { 7, -4 });
    pose.handB = at({ handBx, bodyLift - 23.0f + handByExtra }, { 4, -3 });
    // Knees are solved from the unrounded hip and ankles; only the results are rounded.
    pose.kneeA = at(twoBoneKnee(hip, ankleA, footA.lifted), { -11, -10 });
    pose.ankleA = at(ankleA, { -30, -12 });
    pose.toeA = at(toe(footA), { -34, -12 });
    pose.kneeB = at(twoBoneKnee(hip, ankleB, footB.lifted), { -12, -3 });
    pose.ankleB = at(ankleB, { -31, -2 });
    pose.toeB = at(toe(footB), { -35, -2 });
    return pose;
}

// Losing limbs changes only the heights and whether the legs swing; which limbs are drawn is
// decided by the renderer.
BossPose bossPose(const HeaderGame& game)
{
    const float s = kBossScale;
    // stride runs from 0 to 47, so w completes one sine period every 48 frames.
    const int stride = game.frameCounter % 48;
    const float w = std::sin(2.0f * kPi * static_cast<float>(stride) / 48.0f);
    const int legsLost = (game.legALost ? 1 : 0) + (game.legBLost ? 1 : 0);
    float sink = 0;
    float lift = 0;
    float bob = 0;
    float headY = 0;
    float fa = 0;
    float fb = 0;
    float ya = 0;
    float yb = 0;
    if (legsLost == 0) {
        if (game.actorState == HeaderGame::kWalking) {
            // The bob runs at twice the stride frequency, giving two dips per stride, and only
            // while walking.
            bob = -1.5f * std::fabs(std::sin(4.0f * kPi * static_cast<float>(stride) / 48.0f));
        }
        // headY is scaled here, which is why the head point below does not go through scaled.
        headY = (bob - 49.0f) * s;
        fa = 8.5f * w;
        fb = -8.5f * w;
        // Each foot rises by up to 4 units during the half stride in which its swing offset is
        // negative.
        ya = w < 0 ? 4.0f * w : 0.0f;
        yb = w > 0 ? -4.0f * w : 0.0f;
    } else if (legsLost == 1) {
        sink = 4;
        lift = 4;
        headY = -45.0f * s;
    } else {
        sink = 14;
        lift = 14;
        headY = -35.0f * s;
    }

    const Placement at { game.actorX, game.facing(), poseLyingBlend(game) };
    const auto scaled = [s](float x, float y) { return Vec { x * s, y * s }; };
    BossPose pose;
    pose.head = at({ 0, headY }, { 45, -15 });
    pose.neck = at(scaled(0, sink - 38 + bob), { 31, -15 });
    pose.hip = at(scaled(0, sink - 16 + bob), { -4, -10 });
    pose.elbowA = at(scaled(-11 - 2 * w, sink - 32 + bob), { 18, -23 });
    pose.handA = at(scaled(-21 - 4 * w, sink - 24 + bob), { 1, -25 });
    pose.elbowB = at(scaled(11 + 2 * w, sink - 32 + bob), { 16, -6 });
    pose.handB = at(scaled(21 + 4 * w, lift - 24 + bob), { 0, -4 });
    pose.kneeA = at(scaled(0.48f * fa - 5, lift + 0.35f * ya - 8 + bob), { -12, -16 });
    pose.footA = at(scaled(fa - 5, lift + ya + bob), { -37, -18 });
    pose.kneeB = at(scaled(0.48f * fb + 5, lift + 0.35f * yb - 8 + bob), { -13, -4 });
    pose.footB = at(scaled(fb + 5, lift + yb + bob), { -38, -3 });
    return pose;
}

} // namespace kxo
