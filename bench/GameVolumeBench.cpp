// bench-deps: kxo_platform_audio
// Figures of one game-volume pass on a private audio server: the time of a pass that sets 20
// other processes' streams (median and worst), and of a pass with no server and with a
// server that never answers (bounded by the pass budget).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/OtherAudioSessions.h"
#include "support/TempDir.h"
#include "support/platform/PlaybackStreams.h"
#include "support/voice/PulseDaemon.h"

namespace {

using Clock = std::chrono::steady_clock;

// Nine fewer than... no: twenty playback processes are started on the private server, and the
// check after the timed passes expects each stream that has a process id to end at the 0.4 level.
constexpr int kOtherStreams = 20;
// The pass index runs from 0 to 49, so the last pass (49, odd) sets 0.4, the level the check after
// timing looks for; an odd count would end on 0.5.
constexpr int kPasses = 50;

struct Figures {
    double median = 0;
    double worst = 0;
};

// Times each call of pass(i) with the steady clock in milliseconds, sorts the samples and returns
// the middle one and the largest; count must be above zero, since the median index reads from the
// sorted vector.
template <typename Pass> Figures timePasses(int count, Pass pass)
{
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        pass(i);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    // With 50 samples, index 25 is the upper of the two middle values; with 5, index 2 is the
    // exact middle.
    return Figures { ms[ms.size() / 2], ms.back() };
}

} // namespace

int main()
{
    // The braces bound the daemon, the playback processes and the sessions, so all are destroyed
    // before the environment is pointed at a missing server.
    Figures busy;
    {
        kxo::test::PulseDaemon daemon;
        if (!daemon.ready()) {
            std::fprintf(stderr, "audio server did not start: %s\n", daemon.log().c_str());
            return 1;
        }
        std::vector<std::unique_ptr<kxo::test::PlaybackProcess>> games;
        for (int i = 0; i < kOtherStreams; ++i) {
            games.push_back(std::make_unique<kxo::test::PlaybackProcess>("game " + std::to_string(i)));
        }
        // Every stream must be registered before timing starts, or early passes would change fewer
        // than twenty; an empty result means that stream never showed up.
        for (int i = 0; i < kOtherStreams; ++i) {
            if (kxo::test::waitForSinkInput("game " + std::to_string(i)).empty()) {
                std::fprintf(stderr, "stream %d did not appear\n", i);
                return 1;
            }
        }
        kxo::PulseOtherAudioSessions sessions;
        // Alternate the level so that every pass really changes every stream.
        busy = timePasses(kPasses, [&](int i) { sessions.setVolume(i % 2 == 0 ? 0.5f : 0.4f); });
        // Only inputs with a process id are checked, comparing the first channel with 0.4
        // converted by pa_sw_volume_from_linear, the level of the final pass.
        for (const auto& input : kxo::test::listSinkInputs()) {
            if (input.processId && input.channels.front() != pa_sw_volume_from_linear(0.4)) {
                std::fprintf(stderr, "stream %s was not set\n", input.name.c_str());
                return 1;
            }
        }
    }

    // Each pass in the next two runs builds a fresh PulseOtherAudioSessions, so the cost of a
    // connection attempt is part of every sample.
    kxo::test::TempDir dir;
    kxo::test::pointAtMissingServer(dir.path());
    const Figures missing = timePasses(kPasses, [](int) { kxo::PulseOtherAudioSessions().setVolume(0.5f); });

    kxo::test::SilentAudioServer server(dir.path());
    if (!server.ready()) {
        std::fprintf(stderr, "cannot make the silent server\n");
        return 1;
    }
    // Only 5 passes here, because each one can wait up to kDefaultBudget against a server that
    // never answers.
    const Figures silent = timePasses(5, [](int) { kxo::PulseOtherAudioSessions().setVolume(0.5f); });

    std::printf("game-volume pass, %d other streams on a local server (%d passes): median %.2f ms, worst %.2f ms\n",
        kOtherStreams, kPasses, busy.median, busy.worst);
    std::printf("game-volume pass, no server (%d passes): median %.3f ms, worst %.3f ms\n", kPasses, missing.median,
        missing.worst);
    std::printf("game-volume pass, server that never answers (5 passes, budget %lld ms): median %.1f ms, worst %.1f ms\n",
        static_cast<long long>(kxo::PulseOtherAudioSessions::kDefaultBudget.count()), silent.median, silent.worst);
    return 0;
}
