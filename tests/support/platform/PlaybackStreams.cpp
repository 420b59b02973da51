/*
 * Test helpers around the PulseAudio server. They cover a pacat child playing silence, a stream of
 * this process left unfed, and a Unix socket that stands in for a server that never replies. They
 * also query the server's sink inputs. listSinkInputs opens a fresh connection on each call and
 * collects entries through a callback, and waitForSinkInput polls it until a stream with a given
 * name shows up.
 */
#include "support/platform/PlaybackStreams.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace kxo::test {
namespace {

using namespace std::chrono_literals;

void addSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata)
{
    // The list callback ends with a call whose eol is non-zero and which carries no entry; that
    // call adds nothing.
    if (eol != 0 || !info) {
        return;
    }
    SinkInputState state;
    if (const char* name = pa_proplist_gets(info->proplist, PA_PROP_MEDIA_NAME)) {
        state.name = name;
    }
    if (const char* id = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID)) {
        state.processId = id;
    }
    // One entry per channel of the stream's volume.
    state.channels.assign(info->volume.values, info->volume.values + info->volume.channels);
    static_cast<std::vector<SinkInputState>*>(userdata)->push_back(std::move(state));
}

} // namespace

PlaybackProcess::PlaybackProcess(const std::string& name)
{
    const std::string streamName = "--stream-name=" + name;
    const std::string clientName = "--client-name=" + name;
    std::vector<std::string> args = { "pacat", "--playback", "--raw", "--latency-msec=50", streamName, clientName };
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // pacat reads raw samples from stdin, so /dev/zero feeds it zero samples, which is silence,
    // without end.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/zero", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // posix_spawnp searches PATH; a failure leaves child at -1, so the destructor does nothing.
    if (::posix_spawnp(&child, "pacat", &actions, nullptr, argv.data(), environ) != 0) {
        child = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

PlaybackProcess::~PlaybackProcess()
{
    // SIGTERM followed by a blocking waitpid, so the child is reaped before the object goes.
    if (child > 0) {
        ::kill(child, SIGTERM);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
}

OwnPlaybackStream::OwnPlaybackStream(const std::string& name)
{
    if (PulseConnection::open(connection, "kxo test playback", 5000ms) != PA_OK) {
        return;
    }
    // 16-bit little-endian, 48000 Hz, 2 channels. The null device and attributes below connect to
    // the default sink with the server's defaults.
    const pa_sample_spec spec { PA_SAMPLE_S16LE, 48000, 2 };
    stream.reset(pa_stream_new(connection->get(), name.c_str(), &spec, nullptr));
    if (!stream || pa_stream_connect_playback(stream.get(), nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
        return;
    }
    pa_stream* raw = stream.get();
    // Stops waiting at READY or at any failed state; only READY counts as ready, and every early
    // return leaves it false.
    isReady = connection->waitUntil([raw] {
        const pa_stream_state_t state = pa_stream_get_state(raw);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    }) && pa_stream_get_state(raw) == PA_STREAM_READY;
}

SilentAudioServer::SilentAudioServer(const std::filesystem::path& dir)
{
    const std::string path = (dir / "silent-server").string();
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path is filled up to one byte short of its size, so the zeroed last byte stays as the
    // terminator.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // No accept follows, so connections wait in the listen backlog and never get a reply.
    // PULSE_SERVER is set only when socket, bind and listen all succeed.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
        return;
    }
    ::setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
}

SilentAudioServer::~SilentAudioServer()
{
    // PULSE_SERVER is unset, not restored to any earlier value.
    if (fd >= 0) {
        ::unsetenv("PULSE_SERVER");
        ::close(fd);
    }
}

std::vector<SinkInputState> listSinkInputs()
{
    std::vector<SinkInputState> inputs;
    std::shared_ptr<PulseConnection> connection;
    // A failure to connect or to finish the query discards any entries already collected.
    if (PulseConnection::open(connection, "kxo test listing", 5000ms) != PA_OK
        || !connection->finish(pa_context_get_sink_input_info_list(connection->get(), addSinkInput, &inputs))) {
        inputs.clear();
    }
    return inputs;
}

std::vector<pa_volume_t> waitForSinkInput(const std::string& name, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The do-while checks at least once even with a zero limit, then every 20 ms. A matching
    // stream with no channels looks the same as no stream.
    do {
        for (const auto& input : listSinkInputs()) {
            if (input.name == name) {
                return input.channels;
            }
        }
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

} // namespace kxo::test
