/*
 * Reads and writes the client settings file, a text of one key=value pair per line kept in the
 * current directory, and lays environment variables over the fields. readClientSettingsText splits
 * the text into lines, trims key and value, and passes each pair to applySetting, which clamps
 * ranges and accepts several aliases for keys and words. A file whose sensitivityCalibration is
 * missing or not above 1 then has its voice threshold shifted to the newer scale.
 * clientSettingsText writes every field back under one key each, without control bytes and with
 * numbers formatted the same in any locale, and saveClientSettings replaces the file with that
 * text. applyEnvironmentOverrides reads KXO_ variables, where a later variable overrides an
 * earlier one that sets the same field.
 */
#include "app/ClientSettings.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include "platform/FileReplace.h"

namespace kxo {
namespace {

// The reader and the environment clamp to these ranges, but the writer clamps only the icon index,
// so other numbers are written as they stand.
constexpr int32_t kMinIconIndex = 0;
constexpr int32_t kMaxIconIndex = 9;
constexpr float kMaxOutputGain = 2.0f;
constexpr int32_t kMinReceiveBufferMs = 5;
constexpr int32_t kMaxReceiveBufferMs = 1000;
constexpr int32_t kMinVoicePacketMs = 1;
constexpr int32_t kMaxVoicePacketMs = 500;
// A file without the calibration marker holds a threshold of the old scale.
constexpr float kCalibrationShift = 0.02f;
// After the shift the threshold stays within 0.005..0.085. For example, an old 0.05 becomes 0.03,
// and an old 0.01 becomes -0.01, which is clamped to 0.005.
constexpr float kMinShiftedThreshold = 0.005f;
constexpr float kMaxShiftedThreshold = 0.085f;
// Written on every save, so a file this code saved counts as calibrated when it is read back and
// is never shifted twice.
constexpr int32_t kCurrentCalibration = 2;
// Virtual keys from the environment must lie in 1..255, while the file's pushToTalkVirtualKey is
// stored as parsed, without a range check.
constexpr int kMinVirtualKey = 1;
constexpr int kMaxVirtualKey = 255;
constexpr int kFloatDigits = 6; // printf's %g

// The same six characters the C locale's isspace accepts, but with no dependence on the locale or
// on the sign of char.
bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// ASCII-only, so the bytes of a UTF-8 sequence are neither letters nor changed by the case helpers
// below.
bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Position after the leading white space.
size_t skipSpace(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size() && isCSpace(text[pos])) {
        ++pos;
    }
    return pos;
}

// Trims, then lower-cases ASCII letters so the word parsers match without regard to case; for
// example, " Opus " becomes "opus".
std::string normalisedWord(std::string_view text)
{
    std::string word = trim(text);
    std::transform(word.begin(), word.end(), word.begin(), asciiLower);
    return word;
}

bool isOneOf(std::string_view word, std::initializer_list<std::string_view> words)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The value must contain no line feed. withoutControlBytes ensures this for the free-text fields,
// and the other values are numbers or fixed words.
void appendLine(std::string& out, std::string_view key, std::string_view value)
{
    out += key;
    out += '=';
    out += value;
    out += '\n';
}

// Control bytes would break the one-pair-per-line layout (a nick with a line feed would
// become a setting of its own), so string values lose them.
std::string withoutControlBytes(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        // Bytes 0x20 and above are kept, including 0x7F and every byte of a UTF-8 sequence, so a
        // nick with non-ASCII characters survives a save.
        if (static_cast<unsigned char>(c) >= 0x20) {
            out += c;
        }
    }
    return out;
}

std::string integerText(int32_t value)
{
    // Sixteen bytes hold any int32 in decimal, which needs at most ten digits and a minus sign.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// printf's %g (six significant digits) with a "." whatever the process locale.
std::string floatText(float value)
{
    // Six significant digits in the general format: 0.1f prints as "0.1", and 1234567.0f prints as
    // "1.23457e+06".
    char buffer[64];
    const auto result = std::to_chars(
        buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::general, kFloatDigits);
    return std::string(buffer, result.ptr);
}

// Any level other than the three named ones is written as "off".
const char* noiseSuppressionWord(NoiseSuppressionLevel level)
{
    switch (level) {
    case NoiseSuppressionLevel::Low:
        return "low";
    case NoiseSuppressionLevel::Medium:
        return "medium";
    case NoiseSuppressionLevel::High:
        return "high";
    default:
        return "off";
    }
}

const char* flagText(bool value)
{
    return value ? "1" : "0";
}

float clampedGameVolume(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

// One accepted line of the file; false when its number does not parse.
bool applySetting(std::string_view key, const std::string& value, AppSettings& settings, bool& calibrated)
{
    AudioSettings& audio = settings.audio;
    // withInteger runs the setter only when the value parses and returns whether it did; withFloat
    // does the same for floats.
    const auto withInteger = [&](auto apply) {
        const auto number = parseSettingsInteger(value);
        if (number) {
            apply(*number);
        }
        return number.has_value();
    };
    const auto withFloat = [&](auto apply) {
        const auto number = parseSettingsFloat(value);
        if (number) {
            apply(*number);
        }
        return number.has_value();
    };

    if (key == "nick") {
        // An empty nick keeps the current one, whereas an empty userId or device name does
        // overwrite its field.
        if (!value.empty()) {
            settings.nick = value;
        }
    } else if (key == "userId") {
        settings.userId = value;
    } else if (key == "iconIndex") {
        return withInteger([&](int32_t v) { settings.iconIndex = std::clamp(v, kMinIconIndex, kMaxIconIndex); });
    } else if (key == "inputDeviceName") {
        audio.inputDeviceName = value;
    } else if (key == "outputDeviceName") {
        audio.outputDeviceName = value;
    } else if (key == "vadThreshold") {
        return withFloat([&](float v) { audio.vadThreshold = v; });
    } else if (key == "sensitivityCalibration") {
        // Only sets the flag that readClientSettingsText checks at the end. If the key appears
        // twice, the last line decides.
        return withInteger([&](int32_t v) { calibrated = v > 1; });
    } else if (key == "inputGain") {
        return withFloat([&](float v) { audio.inputGain = v; });
    } else if (key == "outputGain") {
        return withFloat([&](float v) { audio.outputGain = std::clamp(v, 0.0f, kMaxOutputGain); });
    } else if (key == "gameGain" || key == "gameVolume") {
        return withFloat([&](float v) { audio.gameVolume = clampedGameVolume(v); });
    } else if (key == "pushToTalk") {
        // Only exactly "1" or "true" turns push-to-talk on. Any other value, "on" included, turns
        // it off, while echoCancellation below also accepts "on".
        audio.pushToTalk = value == "1" || value == "true";
    } else if (key == "pushToTalkVirtualKey") {
        return withInteger([&](int32_t v) { audio.pushToTalkVirtualKey = v; });
    } else if (key == "receiveBufferMs") {
        return withInteger(
            [&](int32_t v) { audio.receiveBufferMs = std::clamp(v, kMinReceiveBufferMs, kMaxReceiveBufferMs); });
    } else if (key == "voicePacketMs") {
        return withInteger(
            [&](int32_t v) { audio.voicePacketMs = std::clamp(v, kMinVoicePacketMs, kMaxVoicePacketMs); });
    } else if (key == "codec" || key == "audioCodec" || key == "voiceCodec") {
        // The word parsers return the field's current value for an unknown word, so such a line
        // changes nothing.
        audio.codec = parseAudioCodec(value, audio.codec);
    } else if (key == "transport" || key == "transportMode" || key == "voiceTransport") {
        audio.transport = parseVoiceTransportMode(value, audio.transport);
    } else if (key == "noiseSuppression" || key == "noiseSuppressionLevel") {
        audio.noiseSuppression = parseNoiseSuppressionLevel(value, audio.noiseSuppression);
    } else if (key == "echoCancellation") {
        audio.echoCancellation = value == "1" || value == "true" || value == "on";
    }
    return true;
}

const char* environmentValue(const char* name)
{
    return std::getenv(name);
}

// A variable that is set but empty still overwrites the field, with an empty string.
void overrideString(const char* name, std::string& field)
{
    if (const char* value = environmentValue(name)) {
        field = value;
    }
}

// A variable that is unset or does not parse leaves the field. Clamping is left to each caller's
// setter.
template <typename Apply> void overrideInteger(const char* name, Apply apply)
{
    if (const char* value = environmentValue(name)) {
        if (const auto number = parseSettingsInteger(value)) {
            apply(*number);
        }
    }
}

template <typename Apply> void overrideFloat(const char* name, Apply apply)
{
    if (const char* value = environmentValue(name)) {
        if (const auto number = parseSettingsFloat(value)) {
            apply(*number);
        }
    }
}

template <typename Enum, typename Parse> void overrideWord(const char* name, Enum& field, Parse parse)
{
    if (const char* value = environmentValue(name)) {
        field = parse(value, field);
    }
}

} // namespace

// Values outside the named ones are written as "opus", which parseAudioCodec reads back as Opus.
const char* codecWord(AudioCodec codec)
{
    switch (codec) {
    case AudioCodec::Adpcm:
        return "adpcm";
    case AudioCodec::Pcm:
        return "pcm";
    default:
        return "opus";
    }
}

// Values outside the named ones are written as "auto", which parseVoiceTransportMode reads back as
// Auto.
const char* transportWord(VoiceTransportMode mode)
{
    switch (mode) {
    case VoiceTransportMode::Udp:
        return "udp";
    case VoiceTransportMode::Relay:
        return "relay";
    default:
        return "auto";
    }
}

// When the current directory cannot be read, the bare file name is returned, and the file is then
// opened relative to the process's working directory.
std::filesystem::path savedClientSettingsPath()
{
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::current_path(error);
    return error ? std::filesystem::path(kClientSettingsFileName) : directory / kClientSettingsFileName;
}

std::string clientSettingsText(const AppSettings& settings)
{
    const AudioSettings& audio = settings.audio;
    std::string out;
    // Room for the fixed keys and the short values, plus the four free-text fields, so the appends
    // below rarely reallocate.
    out.reserve(256 + settings.nick.size() + settings.userId.size() + audio.inputDeviceName.size()
        + audio.outputDeviceName.size());
    appendLine(out, "nick", withoutControlBytes(settings.nick));
    appendLine(out, "userId", withoutControlBytes(settings.userId));
    appendLine(out, "iconIndex", integerText(std::clamp(settings.iconIndex, kMinIconIndex, kMaxIconIndex)));
    appendLine(out, "inputDeviceName", withoutControlBytes(audio.inputDeviceName));
    appendLine(out, "outputDeviceName", withoutControlBytes(audio.outputDeviceName));
    appendLine(out, "vadThreshold", floatText(audio.vadThreshold));
    appendLine(out, "sensitivityCalibration", integerText(kCurrentCalibration));
    appendLine(out, "inputGain", floatText(audio.inputGain));
    appendLine(out, "outputGain", floatText(audio.outputGain));
    // Game volume goes under "gameGain", one of the two keys the reader accepts for it.
    appendLine(out, "gameGain", floatText(audio.gameVolume));
    appendLine(out, "pushToTalk", flagText(audio.pushToTalk));
    appendLine(out, "pushToTalkVirtualKey", integerText(audio.pushToTalkVirtualKey));
    appendLine(out, "receiveBufferMs", integerText(audio.receiveBufferMs));
    appendLine(out, "voicePacketMs", integerText(audio.voicePacketMs));
    appendLine(out, "codec", codecWord(audio.codec));
    appendLine(out, "transport", transportWord(audio.transport));
    appendLine(out, "noiseSuppression", noiseSuppressionWord(audio.noiseSuppression));
    appendLine(out, "echoCancellation", flagText(audio.echoCancellation));
    return out;
}

void saveClientSettings(const AppSettings& settings)
{
    (void)replaceFileContents(savedClientSettingsPath(), clientSettingsText(settings));
}

void readClientSettingsText(std::string_view text, AppSettings& settings)
{
    bool calibrated = false;
    while (!text.empty()) {
        // A last line without a line feed is still read: find returns npos, substr takes the rest,
        // and the whole text is removed. Lines without "=" are skipped, and only the first "="
        // splits, so a value may itself contain "=".
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        // trim also removes a trailing carriage return, so files with CRLF line ends read the same
        // as LF files.
        const std::string key = trim(line.substr(0, equals));
        const std::string value = trim(line.substr(equals + 1));
        // A number that does not parse leaves its field; the next line is read all the same.
        (void)applySetting(key, value, settings, calibrated);
    }
    // Also runs when no line matched, so even an empty text shifts the threshold already held in
    // settings.
    if (!calibrated) {
        settings.audio.vadThreshold = std::clamp(
            settings.audio.vadThreshold - kCalibrationShift, kMinShiftedThreshold, kMaxShiftedThreshold);
    }
}

void loadSavedClientSettings(AppSettings& settings)
{
    const std::filesystem::path path = savedClientSettingsPath();
    std::error_code error;
    // If the check itself fails, it reports false, and the open below decides whether the file is
    // usable.
    if (std::filesystem::is_directory(path, error)) {
        return; // opens, but cannot be read
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return;
    }
    // Binary mode keeps every byte, including carriage returns, which trim removes per line.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only bad() counts as failure, because reading to the end sets eof and fail in the normal
    // case.
    if (in.bad()) {
        return;
    }
    readClientSettingsText(text, settings);
}

// Every byte from 0 to 32 counts as blank, a wider set than isCSpace, so control bytes at either
// end go too; bytes above 127 stay.
std::string trim(std::string_view text)
{
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

AudioCodec parseAudioCodec(std::string_view text, AudioCodec fallback)
{
    const std::string word = normalisedWord(text);
    if (isOneOf(word, {"opus", "default"})) {
        return AudioCodec::Opus;
    }
    if (isOneOf(word, {"adpcm", "low", "lowbandwidth"})) {
        return AudioCodec::Adpcm;
    }
    if (isOneOf(word, {"pcm", "raw", "none"})) {
        return AudioCodec::Pcm;
    }
    return fallback;
}

VoiceTransportMode parseVoiceTransportMode(std::string_view text, VoiceTransportMode fallback)
{
    const std::string word = normalisedWord(text);
    if (isOneOf(word, {"auto", "default"})) {
        return VoiceTransportMode::Auto;
    }
    if (isOneOf(word, {"udp", "direct", "directudp", "direct_udp", "udp_only", "udponly"})) {
        return VoiceTransportMode::Udp;
    }
    if (isOneOf(word,
            {"relay", "ws", "server", "websocket", "relayonly", "relay_only", "server_only", "serveronly"})) {
        return VoiceTransportMode::Relay;
    }
    return fallback;
}

NoiseSuppressionLevel parseNoiseSuppressionLevel(std::string_view text, NoiseSuppressionLevel fallback)
{
    const std::string word = normalisedWord(text);
    // The digits 0 to 3 are accepted as level names as well.
    if (isOneOf(word, {"off", "none", "disabled", "0"})) {
        return NoiseSuppressionLevel::Off;
    }
    if (isOneOf(word, {"low", "1"})) {
        return NoiseSuppressionLevel::Low;
    }
    if (isOneOf(word, {"med", "medium", "2"})) {
        return NoiseSuppressionLevel::Medium;
    }
    if (isOneOf(word, {"high", "3"})) {
        return NoiseSuppressionLevel::High;
    }
    return fallback;
}

// Only exactly "1" enables a flag; "true" or "yes" do not.
bool envFlagEnabled(const char* name)
{
    const char* value = environmentValue(name);
    return value != nullptr && std::string_view(value) == "1";
}

// from_chars takes neither leading space nor "+", so spaces are skipped and one "+" before a digit
// is dropped, while "+-5" fails. Text after the digits is ignored, so "42ms" gives 42, and a value
// outside int32, such as "3000000000", fails.
std::optional<int32_t> parseSettingsInteger(std::string_view text)
{
    size_t pos = skipSpace(text);
    if (pos < text.size() && text[pos] == '+') {
        ++pos;
        if (pos >= text.size() || !isDigit(text[pos])) {
            return std::nullopt;
        }
    }
    int32_t value = 0;
    const auto result = std::from_chars(text.data() + pos, text.data() + text.size(), value, 10);
    if (result.ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}

std::optional<float> parseSettingsFloat(std::string_view text)
{
    size_t pos = skipSpace(text);
    size_t digits = pos;
    if (digits < text.size() && text[digits] == '+') {
        // For a minus sign, pos stays on the sign so that from_chars reads it, while digits moves
        // past it for the check below.
        pos = ++digits; // from_chars takes a minus sign only
    } else if (digits < text.size() && text[digits] == '-') {
        ++digits;
    }
    // A decimal number only: digits, or a "." and a digit, after the sign (no inf, nan or hex).
    const bool startsNumber = digits < text.size()
        && (isDigit(text[digits])
            || (text[digits] == '.' && digits + 1 < text.size() && isDigit(text[digits + 1])));
    if (!startsNumber) {
        return std::nullopt;
    }
    float value = 0.0f;
    // The general format excludes hex. Text after the number is ignored, so "1.5x" gives 1.5, and
    // an out-of-range value such as "1e40" fails.
    const auto result
        = std::from_chars(text.data() + pos, text.data() + text.size(), value, std::chars_format::general);
    if (result.ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}

// A single letter or digit is that key's own code, upper-cased: "a" gives 65 and "7" gives 55. Any
// other text is read as an integer with strtol-style base prefixes.
std::optional<int> readVirtualKeyEnv(const char* name)
{
    const char* raw = environmentValue(name);
    if (raw == nullptr || *raw == '\0') {
        return std::nullopt;
    }
    const std::string_view text(raw);
    if (text.size() == 1 && (isAsciiLetter(text[0]) || isDigit(text[0]))) {
        return static_cast<unsigned char>(asciiUpper(text[0]));
    }
    size_t pos = skipSpace(text);
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    int base = 10;
    if (pos + 2 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')
        && isHexDigit(text[pos + 2])) {
        base = 16;
        pos += 2;
    } else if (pos < text.size() && text[pos] == '0') {
        base = 8;
    }
    // A second sign, as in "--5", is refused here, since from_chars would otherwise read the minus
    // itself.
    if (pos >= text.size() || text[pos] == '-' || text[pos] == '+') {
        return std::nullopt;
    }
    // A 64-bit magnitude lets values beyond int32 parse first and be refused by the range check,
    // rather than failing inside from_chars.
    int64_t magnitude = 0;
    const auto result = std::from_chars(text.data() + pos, text.data() + text.size(), magnitude, base);
    if (result.ec != std::errc()) {
        return std::nullopt;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    // For example, "0x100" gives 256, which lies outside 1..255 and is refused.
    if (value < kMinVirtualKey || value > kMaxVirtualKey) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// Later lines win. KXO_GAME_VOLUME, a percent where 50 gives 0.5, overrides KXO_GAME_GAIN, a
// fraction. KXO_VOICE_CODEC overrides KXO_AUDIO_CODEC, and the ADPCM and disable-Opus flags then
// override both, with KXO_DISABLE_OPUS_CODEC last.
void applyEnvironmentOverrides(AppSettings& settings)
{
    AudioSettings& audio = settings.audio;
    overrideString("KXO_NICK", settings.nick);
    overrideString("KXO_COORDINATOR_URL", settings.coordinatorUrl);
    overrideString("KXO_ROOM_PASSWORD", settings.roomPassword);
    overrideFloat("KXO_VAD_THRESHOLD", [&](float v) { audio.vadThreshold = v; });
    overrideFloat("KXO_INPUT_GAIN", [&](float v) { audio.inputGain = v; });
    // The engine keeps the output gain within 0..2 itself.
    overrideFloat("KXO_OUTPUT_GAIN", [&](float v) { audio.outputGain = v; });
    overrideFloat("KXO_GAME_GAIN", [&](float v) { audio.gameVolume = clampedGameVolume(v); });
    overrideFloat("KXO_GAME_VOLUME", [&](float percent) { audio.gameVolume = clampedGameVolume(percent / 100.0f); });
    overrideInteger("KXO_RECEIVE_BUFFER_MS",
        [&](int32_t v) { audio.receiveBufferMs = std::clamp(v, kMinReceiveBufferMs, kMaxReceiveBufferMs); });
    overrideInteger("KXO_VOICE_PACKET_MS",
        [&](int32_t v) { audio.voicePacketMs = std::clamp(v, kMinVoicePacketMs, kMaxVoicePacketMs); });
    overrideWord("KXO_AUDIO_CODEC", audio.codec, parseAudioCodec);
    overrideWord("KXO_VOICE_CODEC", audio.codec, parseAudioCodec);
    overrideWord("KXO_VOICE_TRANSPORT", audio.transport, parseVoiceTransportMode);
    overrideWord("KXO_TRANSPORT", audio.transport, parseVoiceTransportMode);
    overrideWord("KXO_NOISE_SUPPRESSION", audio.noiseSuppression, parseNoiseSuppressionLevel);
    overrideWord("KXO_NOISE_SUPPRESSION_LEVEL", audio.noiseSuppression, parseNoiseSuppressionLevel);
    // These flags only switch features on, so a "0" or an unset variable leaves the value from the
    // file.
    if (envFlagEnabled("KXO_ECHO_CANCELLATION") || envFlagEnabled("KXO_AEC")) {
        audio.echoCancellation = true;
    }
    if (envFlagEnabled("KXO_USE_ADPCM_CODEC") || envFlagEnabled("KXO_LOW_BANDWIDTH_CODEC")) {
        audio.codec = AudioCodec::Adpcm;
    }
    if (envFlagEnabled("KXO_DISABLE_OPUS_CODEC")) {
        audio.codec = AudioCodec::Pcm;
    }
    overrideString("KXO_INPUT_DEVICE", audio.inputDeviceName);
    overrideString("KXO_OUTPUT_DEVICE", audio.outputDeviceName);
    if (envFlagEnabled("KXO_PUSH_TO_TALK") || envFlagEnabled("KXO_PTT")) {
        audio.pushToTalk = true;
    }
    // KXO_PTT_KEY comes first, and KXO_PUSH_TO_TALK_KEY is read only when the first is unset or
    // invalid.
    std::optional<int> key = readVirtualKeyEnv("KXO_PTT_KEY");
    if (!key) {
        key = readVirtualKeyEnv("KXO_PUSH_TO_TALK_KEY");
    }
    if (key) {
        audio.pushToTalkVirtualKey = *key;
    }
}

} // namespace kxo
