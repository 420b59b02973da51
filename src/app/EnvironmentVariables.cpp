/*
 * Holds the fixed catalogue of KXO_ environment variables. Each record names where the variable is
 * read, the value it expects, what it changes, and whether users, tests or the build scripts set
 * it. Nothing here reads the environment; environmentVariables only hands out a view of the
 * constant array, which lives for the whole program. Value descriptions shared by several
 * variables are named once as constants, so variables read the same way show the same wording. The
 * first block follows the order in which the start-up overrides apply.
 */
#include "app/EnvironmentVariables.h"

#include <array>

namespace kxo {
namespace {

// These short aliases for the three uses keep each table row on one or two lines.
constexpr auto Setting = EnvironmentVariableUse::Setting;
constexpr auto Testing = EnvironmentVariableUse::Testing;
constexpr auto Build = EnvironmentVariableUse::Build;

// The subsystem text of every variable laid over the settings file at start-up.
constexpr std::string_view kOverrides = "settings overrides (start-up)";
// The value rule of the on/off flags, matching envFlagEnabled: only the exact text "1" turns a
// flag on, so "true", "yes" or "01" leave it off.
constexpr std::string_view kFlag = "\"1\" (exactly)";
// Each comma-separated group names one codec, with its accepted spellings joined by "|". The same
// text serves both codec variables, so the two always show the same words.
constexpr std::string_view kCodecWord = "opus|default, adpcm|low|lowbandwidth, pcm|raw|none (any case)";
// The same layout for the transport words: the auto, direct-UDP and relay groups in turn. It is
// shared by KXO_VOICE_TRANSPORT and KXO_TRANSPORT.
constexpr std::string_view kTransportWord
    = "auto|default, udp|direct|directudp|direct_udp|udp_only|udponly, "
      "relay|ws|server|websocket|relayonly|relay_only|server_only|serveronly (any case)";
// Each noise level may also be given as a digit, from 0 for off to 3 for high.
constexpr std::string_view kNoiseWord = "off|none|disabled|0, low|1, med|medium|2, high|3 (any case)";
// Describes what readVirtualKeyEnv accepts: a single letter or digit is the key itself, and
// anything else must be a number from 1 to 255.
constexpr std::string_view kKey = "one letter or digit, or a key code 1..255 (decimal, 0x hex, 0 octal)";

// std::array deduces its element type and count from the initialisers, so a new row needs no size
// change. Three blocks follow. The first holds the settings overrides; pairs that name the same
// setting state which one wins. The second holds the variables read elsewhere in the client:
// process entry, start-up, the main loop, voice routing, the direct transport, payloads, the
// capture gate and TLS. The third holds the test, bench and script variables. The two routing
// switches are marked as read at every frame because HybridVoiceTransport checks them on each call
// rather than once.
constexpr std::array kVariables = {
    // Laid over the settings file at start-up, in this order; a later one wins.
    EnvironmentVariable { "KXO_NICK", kOverrides, "text", "display name", Setting },
    EnvironmentVariable { "KXO_COORDINATOR_URL", kOverrides, "ws:// or wss:// URL",
        "coordinator address (default ws://127.0.0.1:8080/ws)", Setting },
    EnvironmentVariable { "KXO_ROOM_PASSWORD", kOverrides, "text", "password for locked rooms", Setting },
    EnvironmentVariable {
        "KXO_VAD_THRESHOLD", kOverrides, "decimal number", "voice-activation threshold", Setting },
    EnvironmentVariable { "KXO_INPUT_GAIN", kOverrides, "decimal number", "microphone gain", Setting },
    EnvironmentVariable {
        "KXO_OUTPUT_GAIN", kOverrides, "decimal number", "voice playback gain (the engine keeps 0..2)", Setting },
    EnvironmentVariable { "KXO_GAME_GAIN", kOverrides, "decimal number 0..1",
        "volume of the other applications on the default output", Setting },
    EnvironmentVariable { "KXO_GAME_VOLUME", kOverrides, "percent 0..100",
        "volume of the other applications on the default output (wins over KXO_GAME_GAIN)", Setting },
    EnvironmentVariable {
        "KXO_RECEIVE_BUFFER_MS", kOverrides, "integer ms, 5..1000", "playout buffer of each member", Setting },
    EnvironmentVariable {
        "KXO_VOICE_PACKET_MS", kOverrides, "integer ms, 1..500", "length of one sent voice frame", Setting },
    EnvironmentVariable { "KXO_AUDIO_CODEC", kOverrides, kCodecWord, "voice codec", Setting },
    EnvironmentVariable { "KXO_VOICE_CODEC", kOverrides, kCodecWord, "voice codec (after KXO_AUDIO_CODEC)", Setting },
    EnvironmentVariable { "KXO_VOICE_TRANSPORT", kOverrides, kTransportWord, "voice path", Setting },
    EnvironmentVariable { "KXO_TRANSPORT", kOverrides, kTransportWord, "voice path (after KXO_VOICE_TRANSPORT)", Setting },
    EnvironmentVariable { "KXO_NOISE_SUPPRESSION", kOverrides, kNoiseWord, "noise suppression level", Setting },
    EnvironmentVariable { "KXO_NOISE_SUPPRESSION_LEVEL", kOverrides, kNoiseWord,
        "noise suppression level (after KXO_NOISE_SUPPRESSION)", Setting },
    EnvironmentVariable { "KXO_ECHO_CANCELLATION", kOverrides, kFlag, "echo cancellation on", Setting },
    EnvironmentVariable { "KXO_AEC", kOverrides, kFlag, "echo cancellation on", Setting },
    EnvironmentVariable { "KXO_USE_ADPCM_CODEC", kOverrides, kFlag, "ADPCM codec", Setting },
    EnvironmentVariable { "KXO_LOW_BANDWIDTH_CODEC", kOverrides, kFlag, "ADPCM codec", Setting },
    EnvironmentVariable {
        "KXO_DISABLE_OPUS_CODEC", kOverrides, kFlag, "raw PCM codec (wins over the two ADPCM flags)", Setting },
    EnvironmentVariable {
        "KXO_INPUT_DEVICE", kOverrides, "device name, empty for the default", "microphone", Setting },
    EnvironmentVariable {
        "KXO_OUTPUT_DEVICE", kOverrides, "device name, empty for the default", "voice output device", Setting },
    EnvironmentVariable { "KXO_PUSH_TO_TALK", kOverrides, kFlag, "push-to-talk on", Setting },
    EnvironmentVariable { "KXO_PTT", kOverrides, kFlag, "push-to-talk on", Setting },
    EnvironmentVariable { "KXO_PTT_KEY", kOverrides, kKey, "push-to-talk key", Setting },
    EnvironmentVariable {
        "KXO_PUSH_TO_TALK_KEY", kOverrides, kKey, "push-to-talk key when KXO_PTT_KEY gives none", Setting },

    EnvironmentVariable { "KXO_ALLOW_MULTIPLE_INSTANCES", "process entry", "set, any value",
        "no single-instance guard (several clients on one machine)", Setting },
    EnvironmentVariable {
        "KXO_SKIP_SETUP", "start-up", kFlag, "no lobby: a room is chosen automatically", Setting },
    EnvironmentVariable { "KXO_RECORD_ON_START", "start-up", kFlag,
        "diagnostic recording starts with the voice engine", Testing },
    EnvironmentVariable { "KXO_DIAGNOSTIC_RECORD_ON_START", "start-up", kFlag,
        "diagnostic recording starts with the voice engine", Testing },
    EnvironmentVariable { "KXO_SHOW_SETTINGS_ON_START", "start-up", kFlag,
        "the audio-settings window opens on the first main-loop pass", Testing },
    EnvironmentVariable { "KXO_SHOW_ROOM_SETTINGS_ON_START", "start-up", kFlag,
        "the participants window opens on the first main-loop pass", Testing },
    EnvironmentVariable { "KXO_SMOKE_EXIT_MS", "main loop", "integer ms, > 0",
        "self-test: the mute hotkey fires after half the time, the client leaves after all of it", Testing },
    EnvironmentVariable {
        "KXO_EXIT_FILE", "main loop", "path", "the client leaves once that file exists", Testing },
    EnvironmentVariable { "KXO_SHOWN_MEMBERS_FILE", "main loop", "path",
        "the client appends a line there whenever the overlay shows a member (itself included) in a new state",
        Testing },
    EnvironmentVariable { "KXO_DISABLE_DIRECT_UDP", "voice routing, direct transport", kFlag,
        "no direct UDP voice path (read at every frame)", Setting },
    EnvironmentVariable { "KXO_DISABLE_RELAY_FALLBACK", "voice routing", kFlag,
        "voice is neither sent nor played through the coordinator relay (read at every frame)", Setting },
    EnvironmentVariable {
        "KXO_DIRECT_UDP_PORT", "direct transport", "integer 1..65535", "local UDP port of the direct path", Setting },
    EnvironmentVariable { "KXO_STUN_SERVERS", "direct transport", "host[:port] list, \",\" or \";\" between",
        "STUN servers asked before the built-in ones", Setting },
    EnvironmentVariable { "KXO_ALLOW_LEGACY_RAW_PCM", "voice payloads", kFlag,
        "a payload of no known format is played as raw PCM", Setting },
    EnvironmentVariable { "KXO_VAD_GATE", "capture gate", "\"1\" (decides when set at all)",
        "in voice-activation mode only detected speech is sent", Setting },
    EnvironmentVariable { "KXO_GATE_TRANSMIT_BY_VAD", "capture gate", "\"1\" (when KXO_VAD_GATE is unset)",
        "in voice-activation mode only detected speech is sent", Setting },
    EnvironmentVariable { "KXO_CA_FILE", "TLS (coordinator connection, HTTPS look-ups)", "path of a PEM file",
        "extra certificate authorities trusted besides the system's", Setting },

    EnvironmentVariable { "KXO_SCREENSHOT_DIR", "tests", "directory",
        "window tests write their pictures there (skipped when unset)", Testing },
    EnvironmentVariable { "KXO_REQUIRE_INSTALLED", "tests (set by scripts/test)", kFlag,
        "a test that lacks something the test command installs fails instead of skipping", Testing },
    EnvironmentVariable { "KXO_NOT_RUN_FILE", "tests (set by scripts/test)", "file path",
        "every test that did not run appends a line there: missing or skipped, its name and why", Testing },
    EnvironmentVariable { "KXO_BENCH_VOICE_LOG", "bench", "any value",
        "the client figures program prints the listening client's voice log after each run", Testing },
    EnvironmentVariable { "KXO_BUILD_JOBS", "scripts/build", "integer", "parallel build jobs (default: all cores)", Build },
    EnvironmentVariable {
        "KXO_BUILD_TARGET", "scripts/build", "target names", "build only these targets", Build },
    EnvironmentVariable {
        "KXO_FUZZ_SECONDS", "scripts/test", "integer seconds", "length of each fuzz run (default 15)", Build },
};

} // namespace

// The span views the static array itself, so callers may keep it for the life of the program.
// Entries come back in table order.
std::span<const EnvironmentVariable> environmentVariables()
{
    return kVariables;
}

} // namespace kxo
