/*
 * Helpers for the end-to-end voice runs. findSpeech waits until a listener's recording covers a
 * sentence plus the allowed delay, then scores how well the sentence shows up in it.
 * expectBothHear runs that check both ways while both clients speak at once. streamVolumes reads
 * the volume of each stream through pactl. endToEndUnavailable decides whether a run can happen
 * here at all, VirtualDisplay starts Xvfb and reads back its display number, and the two sentences
 * are synthesised once through function-local statics.
 */
#include "support/app/EndToEnd.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/Speech.h"
#include "support/app/PrivateNetwork.h"

namespace kxo::test {

Heard findSpeech(TestClient& listener, const std::vector<int16_t>& said, std::chrono::steady_clock::time_point saidAt,
    std::chrono::milliseconds maxDelay)
{
    using namespace std::chrono;
    constexpr int64_t kRate = 16000;
    // The allowed lag in samples: 1500 ms at 16000 Hz gives 24000.
    const int64_t maxLag = maxDelay.count() * kRate / 1000;
    Heard heard;
    // Waits as long as the sentence lasts, plus the largest delay, plus 5 s of margin. A 4 s
    // sentence (64000 samples) gives saidAt + 4000 + 1500 + 5000 ms.
    const auto deadline = saidAt + milliseconds(static_cast<int64_t>(said.size()) * 1000 / kRate) + maxDelay + seconds(5);
    std::vector<int16_t> recording;
    int64_t offset = 0;
    while (true) {
        steady_clock::time_point first;
        recording = listener.audio().recording(first);
        // The index in the recording of the moment speech began. A recording that started 250 ms
        // before saidAt gives 250000 * 16000 / 1000000 = 4000. The value is negative when the
        // recording began after saidAt.
        offset = duration_cast<microseconds>(saidAt - first).count() * kRate / 1'000'000;
        // The loop counts as complete once the recording holds the sentence plus the full lag
        // after offset.
        if (!recording.empty() && offset >= 0
            && static_cast<int64_t>(recording.size()) >= offset + static_cast<int64_t>(said.size()) + maxLag) {
            heard.complete = true;
            break;
        }
        if (steady_clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(milliseconds(50));
    }
    // Without a usable recording, heard keeps its defaults: correlations 0 and delayMs -1.
    if (recording.empty() || offset < 0 || offset >= static_cast<int64_t>(recording.size())) {
        return heard;
    }
    // The window starts at saidAt, so lag 0 means no delay from microphone to speaker.
    const std::vector<int16_t> window(recording.begin() + offset, recording.end());
    std::size_t lag = 0;
    heard.correlation = alignedCorrelation(said, window, static_cast<std::size_t>(maxLag), lag);
    // Converts the lag from samples to milliseconds: 8000 samples give 500 ms.
    heard.delayMs = static_cast<double>(lag) * 1000.0 / kRate;

    // Segments of 8000 samples (half a second), each searched 4800 samples (300 ms) either side of
    // where the overall lag puts it.
    constexpr std::size_t kSegment = kRate / 2;
    constexpr std::size_t kSlack = kRate * 3 / 10;
    double energySum = 0.0;
    for (const int16_t v : said) {
        energySum += static_cast<double>(v) * v;
    }
    double weighted = 0.0;
    double weights = 0.0;
    // Only whole segments are scored; a shorter tail of the sentence is left out.
    for (std::size_t from = 0; from + kSegment <= said.size(); from += kSegment) {
        const std::vector<int16_t> part(said.begin() + static_cast<std::ptrdiff_t>(from),
            said.begin() + static_cast<std::ptrdiff_t>(from + kSegment));
        // A segment counts only if it holds at least a fifth of an average segment's energy.
        // energySum * kSegment / said.size() is what half a second would hold if the energy were
        // spread evenly.
        double energy = 0.0;
        for (const int16_t v : part) {
            energy += static_cast<double>(v) * v;
        }
        // Pauses between words say nothing about the path.
        if (energy < 0.2 * energySum * kSegment / static_cast<double>(said.size())) {
            continue;
        }
        // centre is where the segment should lie in the window at the overall lag, and start is up
        // to 300 ms before that, clipped at 0.
        const std::size_t centre = from + lag;
        const std::size_t start = centre > kSlack ? centre - kSlack : 0;
        // A segment that falls past the end of the recording still adds its weight, with a score
        // of 0, which lowers the average.
        if (start >= window.size()) {
            weights += energy;
            continue;
        }
        // near runs to 300 ms past the segment's expected end, clipped to the window.
        const std::vector<int16_t> near(window.begin() + static_cast<std::ptrdiff_t>(start),
            window.begin() + static_cast<std::ptrdiff_t>(std::min(window.size(), centre + kSegment + kSlack)));
        std::size_t partLag = 0;
        // The allowed lag is the distance back to start plus the slack, so the segment can move up
        // to 300 ms either way when start is not clipped. Louder segments weigh more.
        weighted += energy * bestCorrelation(part, near, centre - start + kSlack, partLag);
        weights += energy;
    }
    // The result is 0 when every segment was quiet or the sentence is shorter than one segment.
    heard.segmentedCorrelation = weights > 0.0 ? weighted / weights : 0.0;
    return heard;
}

std::vector<double> streamVolumes(const std::string& serverAddress, const std::string& applicationName)
{
    std::vector<double> volumes;
    // PULSE_SERVER selects the audio server for pactl; pactl's errors are discarded, so a failure
    // just yields no volumes.
    const std::string command = "PULSE_SERVER='" + serverAddress + "' pactl list sink-inputs 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return volumes;
    }
    std::string text;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        text.append(buffer, got);
    }
    pclose(pipe);
    // One block per stream, starting "Sink Input #"; its "Volume:" line precedes its properties.
    std::size_t at = 0;
    while ((at = text.find("Sink Input #", at)) != std::string::npos) {
        // A block ends at the next header or at the end of the output.
        const std::size_t end = std::min(text.find("Sink Input #", at + 1), text.size());
        const std::string block = text.substr(at, end - at);
        at = end;
        // Only streams whose application.name matches exactly are kept.
        if (block.find("application.name = \"" + applicationName + "\"") == std::string::npos) {
            continue;
        }
        // "Volume: front-left: 48349 /  74% / -7.96 dB,   front-right: ..."
        const std::size_t volume = block.find("\tVolume:");
        const std::size_t db = volume == std::string::npos ? volume : block.find(" dB", volume);
        if (db == std::string::npos) {
            continue;
        }
        // The figure between the last '/' and " dB" is the first channel's. "-7.96" becomes
        // 10^(-7.96/20) ≈ 0.40, and "-inf" becomes 0.
        const std::size_t slash = block.rfind('/', db);
        const std::string figure = block.substr(slash + 1, db - slash - 1);
        volumes.push_back(figure.find("inf") != std::string::npos ? 0.0 : std::pow(10.0, std::atof(figure.c_str()) / 20.0));
    }
    return volumes;
}

void expectBothHear(TestClient& a, TestClient& b)
{
    // Both sentences start before either wait begins, so A and B speak at the same time.
    const auto aSaid = a.audio().startSamples(firstSentence());
    const auto bSaid = b.audio().startSamples(secondSentence());
    // B's recording is searched for A's sentence, and A's recording for B's.
    const Heard bHeard = findSpeech(b, firstSentence(), aSaid, kMaxMouthToEar);
    const Heard aHeard = findSpeech(a, secondSentence(), bSaid, kMaxMouthToEar);
    EXPECT_TRUE(bHeard.complete && aHeard.complete) << "the recordings stopped early";
    // Only the segmented figure is compared with the threshold; delayMs goes into the failure
    // message.
    EXPECT_GT(bHeard.segmentedCorrelation, kHeardCorrelation)
        << "B did not hear A (best delay " << bHeard.delayMs << " ms)\n" << a.describe() << b.describe();
    EXPECT_GT(aHeard.segmentedCorrelation, kHeardCorrelation)
        << "A did not hear B (best delay " << aHeard.delayMs << " ms)\n" << a.describe() << b.describe();
}

std::string clientProgram()
{
#ifdef KXO_CLIENT_PATH
    return KXO_CLIENT_PATH;
#else
    return {};
#endif
}

Unavailable endToEndUnavailable(bool namespaceInternet)
{
    // The checks run in order (client program, network, speech tools), and the first one that
    // fails gives the reason.
    if (clientProgram().empty()) {
        return {"the client program is not built", true};
    }
    if (namespaceInternet) {
        if (Unavailable network = namespaceNetworkUnavailable()) {
            return network;
        }
    } else if (std::string why; !enterLoopbackOnlyNetwork(why)) {
        return {"no network namespace: " + why};
    }
    // An empty sentence is taken to mean the synthesis tools are missing; this call also
    // synthesises both sentences the first time it runs.
    if (firstSentence().empty() || secondSentence().empty()) {
        return {"espeak-ng or sox is not installed", true};
    }
    return {};
}

VirtualDisplay::VirtualDisplay(const std::filesystem::path& dir, const std::string& screen)
{
    // -noreset: the server keeps its state (and its tray selection) when a client leaves last.
    std::filesystem::create_directories(dir);
    const std::filesystem::path out = dir / "display.txt";
    // -displayfd 1 makes Xvfb write its display number to its standard output, which is
    // display.txt.
    if (!server.start({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", screen},
            currentEnvironment(), dir, out, dir / "xvfb.log")) {
        return;
    }
    // The server writes its display number once it accepts connections.
    if (waitUntil(std::chrono::seconds(10), [&] { return readTextFile(out).find('\n') != std::string::npos; })) {
        const std::string text = readTextFile(out);
        name = ":" + text.substr(0, text.find('\n'));
    }
}

const std::vector<int16_t>& firstSentence()
{
    // A function-local static is built on first use, once, even when several threads call at the
    // same time.
    static const std::vector<int16_t> speech =
        synthesizeSpeech("The quick brown fox jumps over the lazy dog, and the squad moves out at dawn.");
    return speech;
}

const std::vector<int16_t>& secondSentence()
{
    static const std::vector<int16_t> speech =
        synthesizeSpeech("Seven bright rockets rise above the harbour while a cold wind blows.");
    return speech;
}

} // namespace kxo::test
