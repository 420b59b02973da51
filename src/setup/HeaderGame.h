#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Clock.h"
#include "ui/Canvas.h"

// The lobby's header game: a stick figure with headphones walks along the bottom of the header
// strip and every left click in the strip is a shot. Plain logic on the lobby's window thread;
// the time, the cursor and the random states come from outside, the sounds go through
// HeaderGameSounds, and the lobby paints what the fields hold.
namespace kxo {

// A bullet hole, centred at (x, y) in client pixels with the header shake removed.
struct ShotMark {
    int x = 0;
    int y = 0;
    uint32_t seed = 0; // drives the crack pattern
    int outerRadiusX = 0; // 5..10
    int outerRadiusY = 0; // 5..9
    int innerRadiusX = 0; // 3..6
    int innerRadiusY = 0; // 3..6
    int crackCount = 0; // 3..7
    int tone = 0; // 0..3

    friend bool operator==(const ShotMark&, const ShotMark&) = default;
};

// A blood mark; its drips grow with its age.
struct HitMark {
    int x = 0;
    int y = 0;
    uint32_t seed = 0;
    int radiusX = 0;
    int radiusY = 0;
    int dripCount = 0;
    int age = 0; // ticks since it was made, 0..180

    friend bool operator==(const HitMark&, const HitMark&) = default;
};

// A limb shot off the boss: its three joints at the moment of the hit and how far it has
// flown since.
struct SeveredLimb {
    IntPoint root;
    IntPoint middle;
    IntPoint end;
    float offsetX = 0;
    float offsetY = 0;
    float velocityX = 0; // pixels per tick
    float velocityY = 0;

    friend bool operator==(const SeveredLimb&, const SeveredLimb&) = default;
};

// Where the hero died and which way it walked then.
struct CorpseMarker {
    int x = 0;
    int dir = 0;

    friend bool operator==(const CorpseMarker&, const CorpseMarker&) = default;
};

// The two sounds of the game. Both return at once; the real ones play on the legacy output.
class HeaderGameSounds {
public:
    virtual ~HeaderGameSounds() = default;
    virtual void playShot() = 0;
    // Starts the boss-death sound, which begins a little after the killing shot.
    virtual void playBossDeath() = 0;
    // Called at every game tick, for what the sounds must do on the window thread.
    virtual void poll() {}
};

// A sound set that stays silent (tests, and the lobby without sound).
class SilentHeaderGameSounds final : public HeaderGameSounds {
public:
    void playShot() override {}
    void playBossDeath() override {}
};

// The xorshift32 step of the game's random shapes and turns.
constexpr uint32_t xorshift32(uint32_t s)
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

enum class StickmanHit { None, Head, Body };

// What the boss's hit test found, first match in this order.
enum class BossHitPart { None, Head, ArmA, ArmB, LegA, LegB, Torso };

// Result of one game tick for the lobby's repaint requests.
struct HeaderGameTick {
    // The impact countdown was above 0 before this tick decreased it: the arena is invalidated
    // once more.
    bool impactRunning = false;
};

class HeaderGame {
public:
    // Marks kept per list; the oldest goes when a new one would exceed it.
    static constexpr std::size_t kMaxMarks = 300;
    static constexpr int kMaxCorpseMarkers = 4;
    static constexpr int kCorpseMarkerSpacing = 71; // pixels
    static constexpr int kBossAfterDeaths = 20;
    static constexpr uint64_t kAimRestMs = 500;
    static constexpr int kImpactTicks = 10;
    static constexpr int kFootY = 111; // client y of the figure's feet
    static constexpr int kMaxHitMarkAge = 180;

    // Figure states.
    static constexpr int kWalking = 0;
    static constexpr int kDodging = 2;
    static constexpr int kStaggering = 3;
    static constexpr int kFalling = 5;
    static constexpr int kLying = 6;

    HeaderGame(const Clock& clock, HeaderGameSounds& sounds);

    // One step of the lobby's 42 ms timer: `cursor` is the cursor in client coordinates, or
    // nothing when it lies outside the client area. `clientWidth` is the client area's width.
    HeaderGameTick step(int clientWidth, std::optional<IntPoint> cursor);

    // A left click at client point (x, y). False when it is not a shot (outside the shaken
    // strip): the lobby then lets default processing have the message. True when handled: the
    // lobby resets its hover shake phase, makes sure its timer runs and invalidates the arena.
    bool handleHeroImpact(int clientWidth, int x, int y);

    // Mouse moves and ticks with the cursor inside the client area.
    void updateStickmanAim(int clientWidth, int x, int y);
    // Mouse leave, shots, cursor outside the client area.
    void disarmAim();

    // The header shake after a shot; (0, 0) when none runs.
    IntPoint heroImpactOffset() const;
    // The hop's sideways offset of the figure while it dodges; 0 otherwise.
    int stickmanDodgeOffset() const;
    // The hero's hit test at a point with the shake removed.
    StickmanHit stickmanHitAt(int lx, int ly) const;
    BossHitPart bossHitAt(int lx, int ly) const;

    // -1 when walking left, else +1.
    int facing() const { return actorDir < 0 ? -1 : 1; }

    // The strip, (24, 22) to (w - 24, 112).
    static IntRect arena(int clientWidth);

    // Game state, with its values when the lobby opens.
    int impactTicks = 0;
    int actorX = 338;
    int actorDir = 1;
    int frameCounter = 0; // 0..191
    int actorState = kWalking;
    int stateTicks = 0;
    int dodgeDir = 1;
    bool aimArmed = false;
    uint64_t aimSince = 0; // milliseconds of the injected clock
    int fallTicks = 0;
    bool headHit = false;
    int deaths = 0;
    bool bossMode = false;
    bool bossDead = false;
    bool armALost = false;
    bool armBLost = false;
    bool legALost = false;
    bool legBLost = false;
    std::vector<SeveredLimb> severedLimbs;
    uint32_t walkRandom = 0x4d595df4u;
    uint32_t markRandom = 0x9e3779b9u;
    std::vector<ShotMark> shotMarks;
    std::vector<ShotMark> titleMarks;
    std::vector<HitMark> hitMarks;
    std::vector<CorpseMarker> corpseMarkers;

private:
    uint64_t tickCount64() const;
    uint32_t tickCount() const { return static_cast<uint32_t>(tickCount64()); }
    ShotMark makeShotMark(int lx, int ly, uint32_t v);
    void addHitMark(int clientWidth, int lx, int ly, bool head);
    void heroShot(int clientWidth, int lx, int ly);
    void bossShot(int clientWidth, int lx, int ly);
    void walk(int clientWidth);
    void heroDies(int clientWidth);
    void moveSeveredLimbs();

    const Clock& clock;
    HeaderGameSounds& sounds;
};

} // namespace kxo
