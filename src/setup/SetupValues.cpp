/*
 * Converts between the stored voice settings, the lobby's slider positions and the lobby's result.
 * The two position functions turn a threshold or gain into a slider position when the lobby opens.
 * initialSetupResult seeds the result from the settings, and captureSetupValues later turns the
 * controls' values back into the result, clamping each into its range.
 */
#include "setup/SetupValues.h"

#include <algorithm>
#include <cstddef>

#include "setup/SetupRoomList.h"
#include "ui/TextConversion.h"

namespace kxo {
namespace {

constexpr std::u16string_view kDefaultNick = u"Player";
constexpr size_t kNickBytes = 24;

constexpr float kThresholdAtZero = 0.085f;
constexpr float kThresholdPerStep = 0.0008f;
constexpr float kThresholdMin = 0.005f;
constexpr float kThresholdMax = 0.085f;

// Bytes 0..32 removed at both ends, then at most `limit` bytes kept; a multi-byte character
// that the cut would split is dropped whole.
std::string trimAndCutNick(const std::string& utf8, size_t limit)
{
    size_t begin = 0;
    size_t end = utf8.size();
    while (begin < end && static_cast<unsigned char>(utf8[begin]) <= 32) {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(utf8[end - 1]) <= 32) {
        --end;
    }
    std::string nick = utf8.substr(begin, end - begin);
    if (nick.size() > limit) {
        size_t cut = limit;
        // nick[cut] exists because size > limit; a byte of the form 10xxxxxx continues a
        // character, so the cut steps back to that character's lead byte and drops it whole.
        while (cut > 0 && (static_cast<unsigned char>(nick[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        nick.resize(cut);
    }
    return nick;
}

} // namespace

int sensitivityPositionOf(float vadThreshold)
{
    // The 0.5 rounds to nearest before the truncating cast: a threshold of 0.045 gives (0.085 −
    // 0.045) ÷ 0.0008 + 0.5 = 50.5, position 50.
    const float position = (kThresholdAtZero - vadThreshold) / kThresholdPerStep + 0.5f;
    // Written as a negated comparison so that NaN, as well as a threshold above 0.085, lands on
    // position 0.
    if (!(position >= 0.0f)) {
        return 0;
    }
    // Capping at 1000 before the cast keeps huge or infinite values inside int; a threshold of 0
    // gives 106.75, cut to 100.
    return std::min(kSetupSensitivityMax, static_cast<int>(std::min(position, 1000.0f)));
}

int volumePositionOf(float inputGain)
{
    // A gain of 1.0 gives 100.5, position 100; 2.0 gives 200, the slider's end.
    const float position = 100.0f * inputGain + 0.5f;
    if (!(position >= 0.0f)) {
        return 0;
    }
    return std::min(kSetupVolumeMax, static_cast<int>(std::min(position, 1000.0f)));
}

SetupResult initialSetupResult(const AppSettings& settings)
{
    SetupResult result;
    result.accepted = false;
    result.nick = settings.nick;
    result.iconIndex = settings.iconIndex;
    result.vadThreshold = settings.audio.vadThreshold;
    result.inputGain = settings.audio.inputGain;
    result.pushToTalk = settings.audio.pushToTalk;
    result.pushToTalkVirtualKey = settings.audio.pushToTalkVirtualKey;
    result.roomAction = 0;
    return result;
}

void captureSetupValues(SetupResult& result, const SetupControlValues& values)
{
    const std::string trimmed = trimAndCutNick(utf16ToUtf8(values.nick), kNickBytes);
    result.nick = trimmed.empty() ? utf16ToUtf8(kDefaultNick) : trimmed;
    // The icon is not among the controls' values; only the held index is clamped, to 0 through
    // kIconCount − 1.
    result.iconIndex = std::clamp(result.iconIndex, 0, SetupRoomList::kIconCount - 1);
    // Position 0 gives 0.085 and position 100 gives 0.085 − 0.08 = 0.005, so the clamp only bites
    // on out-of-range positions.
    result.vadThreshold = std::clamp(
        kThresholdAtZero - kThresholdPerStep * static_cast<float>(values.sensitivityPosition), kThresholdMin,
        kThresholdMax);
    result.inputGain = std::clamp(static_cast<float>(values.volumePosition) / 100.0f, 0.0f, 2.0f);
    result.pushToTalk = values.pushToTalk;
    result.pushToTalkVirtualKey = values.pushToTalkKey;
}

} // namespace kxo
