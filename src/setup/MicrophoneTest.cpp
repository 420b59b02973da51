/*
 * Runs the lobby's microphone test in one call on the caller's thread. It plays a synthesized
 * beep, captures up to two seconds from the default legacy input into a fixed buffer, and uses the
 * recording's peak to decide whether it was silence. Otherwise it saves the raw samples as a WAV
 * file, amplifies them in place and plays them back. Both playbacks go through
 * playLegacyPcmBlocking, which polls the device until it flags the buffer done or a time limit
 * passes. All waiting goes through SetupWait, so a supplied clock and sleep replace the system
 * ones.
 */
#include "setup/MicrophoneTest.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <system_error>
#include <thread>

namespace kxo {
namespace {

using namespace std::chrono_literals;

constexpr std::u16string_view kCaption = u"Тест микрофона";
constexpr std::u16string_view kSpeak = u"Говорите...";
constexpr std::u16string_view kListen = u"Слушаем...";
constexpr std::u16string_view kDone = u"Готово";
constexpr std::u16string_view kRecordingError = u"Ошибка записи";
constexpr std::u16string_view kPlaybackError = u"Ошибка вывода";
constexpr std::u16string_view kNoMicrophone = u"Микрофон недоступен. Проверьте устройство ввода Windows.";
constexpr std::u16string_view kCannotStart = u"Не удалось начать запись.";
constexpr std::u16string_view kNoData = u"No microphone data was recorded. Check the Windows input device.";
constexpr std::u16string_view kTooQuiet = u"Recorded voice is too quiet. Check the Windows microphone input.";
constexpr std::u16string_view kNoOutput = u"Не удалось открыть устройство вывода.";
constexpr std::u16string_view kCannotPlay = u"Не удалось воспроизвести запись.";

// The peak the playback boost aims for: a recording peaking at 2200 gets a boost of 22000 / 2200 =
// 10.
constexpr float kTargetPeak = 22000.0f;
// After rounding, the sine peaks at lround(0.3 * 32767) = 9830.
constexpr double kBeepAmplitude = 0.3; // of full scale

// Appends the low `bytes` bytes of `value`, least significant first: for 0x12345678 with bytes 2
// it pushes 0x78, then 0x56.
void putLe(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Copies exactly four characters and no terminator, so `tag` must hold at least four.
void putTag(std::vector<uint8_t>& out, const char* tag)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(tag[i]));
    }
}

// Errors from creating the directory are swallowed, and a file that cannot be opened is skipped,
// so saving never stops the test; trunc replaces the previous test's file.
void writeTestFile(std::span<const int16_t> samples)
{
    std::error_code ignored;
    std::filesystem::create_directories("logs", ignored);
    std::ofstream file(kMicTestFile, std::ios::binary | std::ios::trunc);
    if (!file) {
        return; // the playback goes on without the file
    }
    const std::vector<uint8_t> bytes = micTestWaveFile(samples);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The clip's playing time, rounded up to whole milliseconds.
std::chrono::milliseconds lengthOf(size_t samples, int sampleRate)
{
    // Adding sampleRate - 1 before dividing rounds up: 100 samples at 16000 Hz give (100000 +
    // 15999) / 16000 = 7 ms, not the truncated 6.
    return std::chrono::milliseconds((samples * 1000 + static_cast<size_t>(sampleRate) - 1) / static_cast<size_t>(sampleRate));
}

} // namespace

// A null clock falls back to systemClock(), so callers never need to check which one is in use.
const Clock& SetupWait::clockOrSystem() const { return clock ? *clock : systemClock(); }

void SetupWait::pause(std::chrono::milliseconds duration) const
{
    // A set sleep callback takes the wait instead of the thread, letting a caller control how long
    // a poll pause really lasts.
    if (sleep) {
        sleep(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

float micTestPlaybackGain(int volumePosition, int peak)
{
    // Slider positions map to 0..2; for example, 150 gives 1.5.
    const float slider = std::min(std::max(static_cast<float>(volumePosition) / 100.0f, 0.0f), 2.0f);
    // A peak of zero or less has no ratio to compute, so it takes the largest boost. Example: peak
    // 1000 gives 22 and is clamped to 10.
    const float boost = peak > 0 ? std::min(std::max(kTargetPeak / static_cast<float>(peak), 1.0f), 10.0f) : 10.0f;
    // Continuing the example, 1.5 * 10 = 15 is clamped to 12. A slider at 0 gives 0, which is
    // raised to the 0.2 floor.
    return std::min(std::max(slider * boost, 0.2f), 12.0f);
}

void applyMicTestGain(std::span<int16_t> samples, float gain)
{
    for (int16_t& sample : samples) {
        // Truncating before clamping rounds toward zero: -3 * 0.5 = -1.5 becomes -1, and 20000 * 2
        // = 40000 is clamped to 32767.
        const float scaled = std::trunc(static_cast<float>(sample) * gain);
        sample = static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
    }
}

std::vector<uint8_t> micTestWaveFile(std::span<const int16_t> samples)
{
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    putTag(out, "RIFF");
    // The RIFF size counts everything after its own field: 4 bytes of "WAVE", 24 of the fmt chunk
    // and 8 of the data chunk header make 36, plus the data.
    putLe(out, dataBytes + 36, 4);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    // The fmt chunk body is 16 bytes for plain PCM.
    putLe(out, 16, 4);
    putLe(out, 1, 2); // PCM
    putLe(out, 1, 2); // mono
    putLe(out, kMicTestRate, 4);
    // Byte rate is the sample rate times the 2-byte block, 32000 here; the next two fields are the
    // block size and 16 bits per sample.
    putLe(out, kMicTestRate * 2, 4);
    putLe(out, 2, 2);
    putLe(out, 16, 2);
    putTag(out, "data");
    putLe(out, dataBytes, 4);
    for (const int16_t sample : samples) {
        // The cast to uint16_t keeps the two's-complement bit pattern, so negative samples are
        // written as their little-endian 16-bit form.
        putLe(out, static_cast<uint16_t>(sample), 2);
    }
    return out;
}

std::vector<int16_t> synthesizeBeep(int hz, std::chrono::milliseconds duration)
{
    // Multiplying before dividing keeps whole samples: 160 ms gives 160 * 16000 / 1000 = 2560
    // samples.
    const auto count = static_cast<size_t>(duration.count()) * kMicTestRate / 1000;
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        // The phase is computed afresh from the sample index, so rounding errors do not build up
        // across the clip.
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / kMicTestRate;
        samples[i] = static_cast<int16_t>(std::lround(kBeepAmplitude * 32767.0 * std::sin(phase)));
    }
    return samples;
}

LegacyPlayOutcome playLegacyPcmBlocking(LegacyPlaybackSystem& playback, std::span<int16_t> samples,
    int sampleRate, const SetupWait& wait, std::chrono::milliseconds limit)
{
    // The header points into `samples`, so the caller's buffer must stay alive until this returns;
    // each exit undoes only the steps that succeeded.
    std::unique_ptr<LegacyPlaybackStream> stream;
    // A success code that still leaves no stream counts as an open failure.
    if (!audioSucceeded(playback.open(kLegacyDefaultDevice, sampleRate, 1, stream)) || !stream) {
        return LegacyPlayOutcome::OpenFailed;
    }
    WaveHeader header { samples.data(), static_cast<uint32_t>(samples.size() * sizeof(int16_t)) };
    if (!audioSucceeded(stream->prepareHeader(header))) {
        stream->close();
        return LegacyPlayOutcome::WriteFailed;
    }
    if (!audioSucceeded(stream->write(header))) {
        stream->unprepareHeader(header);
        stream->close();
        return LegacyPlayOutcome::WriteFailed;
    }
    const Clock& clock = wait.clockOrSystem();
    const Clock::TimePoint start = clock.now();
    LegacyPlayOutcome outcome = LegacyPlayOutcome::Played;
    // Polling before the first check lets a device that has already finished end the wait with no
    // pause.
    stream->poll();
    while (!(header.flags & kWaveHeaderDone)) {
        // The limit is checked before each 20 ms pause. The beep's limit of 160 + 1000 = 1160 ms
        // allows about 58 polls.
        if (clock.now() - start >= limit) {
            outcome = LegacyPlayOutcome::TimedOut;
            // The device is stopped before the header is unprepared, so it no longer works on the
            // buffer when the function returns.
            stream->reset();
            break;
        }
        wait.pause(kMicTestPoll);
        stream->poll();
    }
    stream->unprepareHeader(header);
    stream->close();
    return outcome;
}

void runMicrophoneTest(const MicrophoneTestDevices& devices, int volumePosition, MicrophoneTestView& view)
{
    // Each failure helper re-enables the button disabled below, so any early return leaves the
    // test runnable again; the two helpers differ only in the status line.
    const auto recordingFailure = [&view](std::u16string_view text) {
        view.setTestButtonEnabled(true);
        view.setStatus(kRecordingError);
        view.warn(kCaption, text);
    };
    const auto listeningFailure = [&view](std::u16string_view text) {
        view.setTestButtonEnabled(true);
        view.setStatus(kPlaybackError);
        view.warn(kCaption, text);
    };

    view.setStatus(kSpeak);
    view.setTestButtonEnabled(false);

    // The beep stands for the system's speaker beep: it ends before the recording starts, and
    // a beep that cannot play is simply not heard.
    std::vector<int16_t> beep = synthesizeBeep(kMicTestBeepHz, kMicTestBeep);
    // The outcome is ignored. The limit is the beep's 160 ms plus the 1000 ms grace.
    playLegacyPcmBlocking(devices.playback, beep, kMicTestRate, devices.wait, kMicTestBeep + kMicTestPlaybackGrace);
    devices.wait.pause(kMicTestPause);

    // 32000 zeroed samples, 64000 bytes: two seconds at 16 kHz.
    std::vector<int16_t> buffer(kMicTestSamples, 0);
    std::unique_ptr<LegacyCaptureStream> stream;
    if (!audioSucceeded(devices.capture.open(kLegacyDefaultDevice, kMicTestRate, stream)) || !stream) {
        recordingFailure(kNoMicrophone);
        return;
    }
    WaveHeader header { buffer.data(), static_cast<uint32_t>(buffer.size() * sizeof(int16_t)) };
    // The calls short-circuit at the first failure, but the cleanup below still resets, unprepares
    // and closes in that order whatever step failed.
    if (!audioSucceeded(stream->prepareHeader(header)) || !audioSucceeded(stream->addBuffer(header))
        || !audioSucceeded(stream->start())) {
        stream->reset();
        stream->unprepareHeader(header);
        stream->close();
        recordingFailure(kCannotStart);
        return;
    }
    // The device fills the buffer while it is polled; after two seconds whatever it holds is
    // taken.
    const Clock& clock = devices.wait.clockOrSystem();
    const Clock::TimePoint recordingStart = clock.now();
    // The loop ends when two seconds have passed or the device flags the buffer full, whichever
    // comes first.
    while (clock.now() - recordingStart < kMicTestRecording && !(header.flags & kWaveHeaderDone)) {
        devices.wait.pause(kMicTestPoll);
        stream->poll();
    }
    // Capture is stopped before the byte count is read, so the count no longer changes afterwards.
    stream->reset();
    // The min keeps a reported count larger than the buffer from reaching past its 64000 bytes.
    const uint32_t recorded = std::min(header.bytesRecorded, header.bufferLength);
    stream->unprepareHeader(header);
    stream->close();
    // Fewer than 2 bytes hold no whole 16-bit sample.
    if (recorded < 2) {
        recordingFailure(kNoData);
        return;
    }

    view.setStatus(kListen);
    // An odd byte count drops the half sample: 63999 bytes give 31999 samples.
    std::span<int16_t> samples(buffer.data(), recorded / 2);
    int peak = 0;
    for (const int16_t sample : samples) {
        // The absolute value is taken as int, so -32768 yields 32768 without overflowing a 16-bit
        // value.
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    if (peak <= kMicTestQuietPeak) {
        listeningFailure(kTooQuiet);
        return;
    }
    // The file is written before the gain, so it holds the recording as captured.
    writeTestFile(samples);
    applyMicTestGain(samples, micTestPlaybackGain(volumePosition, peak));

    // A full buffer of 32000 samples gives 2000 ms plus the 1000 ms grace, 3000 ms in all.
    const std::chrono::milliseconds limit = lengthOf(samples.size(), kMicTestRate) + kMicTestPlaybackGrace;
    // Each failure outcome gets its own warning text, and only Played reaches the success status
    // below.
    switch (playLegacyPcmBlocking(devices.playback, samples, kMicTestRate, devices.wait, limit)) {
    case LegacyPlayOutcome::OpenFailed:
        listeningFailure(kNoOutput);
        return;
    case LegacyPlayOutcome::WriteFailed:
    case LegacyPlayOutcome::TimedOut:
        listeningFailure(kCannotPlay);
        return;
    case LegacyPlayOutcome::Played:
        break;
    }
    view.setStatus(kDone);
    view.setTestButtonEnabled(true);
}

} // namespace kxo
