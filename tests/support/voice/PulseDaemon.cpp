/*
 * Runs a private PulseAudio daemon for voice tests, and feeds and records its audio. The
 * constructor writes a startup script with a null output sink, a FIFO-backed microphone source and
 * a native socket. It spawns the daemon with an environment confined to a temporary directory,
 * waits up to ten seconds for the socket to accept, and points PULSE_SERVER at it. startTone and
 * startSamples run a thread that writes generated samples into the FIFO at real-time pace, and
 * startRecording runs parec on the sink's monitor with a reader thread collecting what it
 * captures. The destructor stops both threads, ends the daemon and deletes the directory.
 */
#include "support/voice/PulseDaemon.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>
#include <vector>

extern char** environ;

namespace kxo::test {
namespace {

using namespace std::chrono_literals;

// Probes readiness by connecting and closing at once; any failure reads as not ready.
bool socketAccepts(const std::filesystem::path& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path longer than sun_path is cut short here, and the zeroed struct keeps its last byte as
    // the terminator.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Starts `args` (looked up in PATH) with exactly `env`; the file actions set up its output.
bool spawnWith(pid_t& pid, std::vector<std::string> args, std::vector<std::string> env,
    posix_spawn_file_actions_t& actions)
{
    // argv and envp point into args and env, which this function holds by value, so the pointers
    // stay valid through the spawn.
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The caller's file actions are destroyed whether or not the spawn worked, so they must not be
    // reused.
    posix_spawn_file_actions_destroy(&actions);
    // On failure pid becomes -1, which the destructor and stop code read as no process.
    if (spawned != 0) {
        pid = -1;
    }
    return spawned == 0;
}

} // namespace

PulseDaemon::PulseDaemon()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kxo-pulse-XXXXXX").string();
    // When no temporary directory can be made, dir stays empty, nothing is spawned and the daemon
    // is not ready.
    if (!::mkdtemp(pattern.data())) {
        return;
    }
    dir = pattern;
    const std::filesystem::path socket = dir / "native";
    {
        std::ofstream script(dir / "daemon.pa");
        script << "load-module module-null-sink sink_name=kxo_out rate=48000 channels=2 format=float32le "
                  "sink_properties=device.description=KxoTestSpeakers\n"
               // A silent low-latency stream keeps the null sink's block short at all times: an
               // idle null sink renders up to its maximum latency ahead of real time and then
               // takes nothing new until real time catches up.
               << "load-module module-null-source source_name=kxo_silence rate=48000 channels=2 format=float32le\n"
               << "load-module module-loopback source=kxo_silence sink=kxo_out latency_msec=10 "
                  "source_dont_move=true sink_dont_move=true\n"
               << "load-module module-pipe-source source_name=kxo_in file=" << (dir / "mic.fifo").string()
               << " rate=" << kMicRate << " channels=1 format=s16le source_properties=device.description=KxoTestMic\n"
               // A suspend and resume restarts its clock at now, dropping what it rendered ahead
               // before the loopback came.
               << "suspend-sink kxo_out 1\n"
               << "suspend-sink kxo_out 0\n"
               << "set-default-sink kxo_out\n"
               << "set-default-source kxo_in\n"
               // Last, so that a client that can connect finds everything in place.
               << "load-module module-native-protocol-unix socket=" << socket.string() << " auth-anonymous=1\n";
    }
    // The daemon gets only these variables, so its home, runtime and state files all live in the
    // temporary directory.
    const std::string home = "HOME=" + dir.string();
    const std::string runtime = "XDG_RUNTIME_DIR=" + dir.string();
    const std::string pulseRuntime = "PULSE_RUNTIME_PATH=" + dir.string();
    const std::string pulseState = "PULSE_STATE_PATH=" + dir.string();
    const std::string path = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    std::vector<std::string> env = {home, runtime, pulseRuntime, pulseState, path};
    const std::string scriptArg = "--file=" + (dir / "daemon.pa").string();
    std::vector<std::string> args = {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", scriptArg,
                                     "--use-pid-file=no", "--log-target=stderr", "--log-level=warning"};
    // When the test runs as root, the daemon is passed --system=false in addition to the other
    // arguments.
    if (::geteuid() == 0) {
        args.push_back("--system=false");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string logPath = (dir / "daemon.log").string();
    // The daemon's stdout and stderr both go to daemon.log, which is read back into startLog.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (!spawnWith(pid, std::move(args), std::move(env), actions)) {
        startLog = "spawn failed";
        return;
    }
    // Polls until the socket accepts, the daemon exits or ten seconds pass; an exit clears pid, so
    // the destructor does not signal a process that was already reaped.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (socketAccepts(socket)) {
            isReady = true;
            break;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    // The log is captured even on success, and PULSE_SERVER is set whether or not the daemon
    // became ready.
    startLog = readLog();
    ::setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
}

PulseDaemon::~PulseDaemon()
{
    // Both threads stop first, since the feeder writes into this daemon's FIFO and parec reads
    // from it. The daemon then gets SIGTERM and five seconds before SIGKILL.
    stopTone();
    stopRecording();
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    ::unsetenv("PULSE_SERVER");
    if (!dir.empty()) {
        // Errors are swallowed so that a partly removed directory cannot throw from the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
}

std::string PulseDaemon::readLog() const
{
    std::ifstream in(dir / "daemon.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void PulseDaemon::startTone(double hz, double amplitude)
{
    startFeeder(
        [hz, amplitude](int64_t i) {
            // Sample i of a sine at hz, taken at kMicRate and scaled from unit range to 16-bit
            // full scale.
            const double value = amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kMicRate);
            return static_cast<int16_t>(std::lround(value * 32767.0));
        },
        std::chrono::steady_clock::now());
}

std::chrono::steady_clock::time_point PulseDaemon::startSamples(std::vector<int16_t> samples16k)
{
    // kUp is how many FIFO samples each 16 kHz input sample spans.
    constexpr int64_t kUp = kMicRate / 16000;
    // The first sample is due a little ahead, once the feeder thread runs.
    const auto start = std::chrono::steady_clock::now() + 20ms;
    startFeeder(
        [samples = std::move(samples16k)](int64_t i) -> int16_t {
            const int64_t at = i / kUp;
            if (at >= static_cast<int64_t>(samples.size())) {
                return 0;
            }
            // Interpolates toward the next input sample, or toward zero after the last one; for
            // example with kUp of 3, i = 4 gives at 1 and f 1/3, so two-thirds of samples[1] plus
            // one-third of samples[2]. Past the end the output is silence.
            const double next = at + 1 < static_cast<int64_t>(samples.size()) ? samples[static_cast<size_t>(at + 1)] : 0.0;
            const double f = static_cast<double>(i % kUp) / kUp;
            return static_cast<int16_t>(std::lround(samples[static_cast<size_t>(at)] * (1.0 - f) + next * f));
        },
        start);
    // The returned start lets a test line up recorded audio with the time each sample was due.
    return start;
}

void PulseDaemon::startFeeder(std::function<int16_t(int64_t)> sample, std::chrono::steady_clock::time_point start)
{
    // Any running feeder is joined first, so at most one thread writes to the FIFO.
    stopTone();
    feeding = true;
    const std::filesystem::path fifo = dir / "mic.fifo";
    feeder = std::thread([this, fifo, sample = std::move(sample), start] {
        // The source holds the FIFO open, so this open does not wait for a reader.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        int64_t written = 0;
        std::vector<int16_t> block;
        // Each pass writes every sample due by now that has not yet been written, so the stream
        // keeps pace with real time despite sleep jitter.
        while (feeding) {
            const auto elapsed = std::chrono::steady_clock::now() - start;
            // For example, at a rate of 48000, 10 ms elapsed makes 480 samples due.
            const int64_t due = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * kMicRate / 1'000'000;
            block.clear();
            for (int64_t i = written; i < due; ++i) {
                block.push_back(sample(i));
            }
            if (!block.empty()) {
                // A full FIFO makes this nonblocking write short or fail; written counts only
                // whole samples taken, and the rest are generated again on the next pass.
                const ssize_t n = ::write(fd, block.data(), block.size() * sizeof(int16_t));
                if (n > 0) {
                    written += n / static_cast<ssize_t>(sizeof(int16_t));
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        ::close(fd);
    });
}

void PulseDaemon::stopTone()
{
    // Clearing feeding ends the feeder's loop within one sleep, and the join waits for it to close
    // the FIFO.
    feeding = false;
    if (feeder.joinable()) {
        feeder.join();
    }
}

bool PulseDaemon::startRecording()
{
    // Ends any earlier recording, then captures the sink's monitor as 16 kHz mono 16-bit samples
    // through a pipe.
    stopRecording();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return false;
    }
    const std::string server = "PULSE_SERVER=" + serverAddress();
    const std::string path = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    const std::string home = "HOME=" + dir.string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const bool spawned = spawnWith(recorderPid,
        {"parec", "--device=kxo_out.monitor", "--rate=16000", "--channels=1", "--format=s16le", "--latency-msec=10",
            "--raw"},
        {server, path, home}, actions);
    ::close(out[1]);
    // The parent's write end is already closed, so the reader thread sees end of file once parec
    // exits.
    if (!spawned) {
        ::close(out[0]);
        return false;
    }
    recorderFd = out[0];
    {
        // Reset under the lock, so recording never returns samples from an earlier run.
        std::lock_guard lock(recordedMutex);
        recorded.clear();
        haveRecordedStart = false;
    }
    recorder = std::thread([this] {
        std::vector<char> buffer(8192);
        std::string carry;
        while (true) {
            const ssize_t n = ::read(recorderFd, buffer.data(), buffer.size());
            if (n <= 0) {
                break;
            }
            const auto now = std::chrono::steady_clock::now();
            // carry holds an odd trailing byte until its partner arrives, so no sample is split.
            carry.append(buffer.data(), static_cast<size_t>(n));
            const size_t whole = carry.size() / 2;
            std::lock_guard lock(recordedMutex);
            const size_t before = recorded.size();
            recorded.resize(before + whole);
            std::memcpy(recorded.data() + before, carry.data(), whole * 2);
            carry.erase(0, whole * 2);
            // Estimates when the first sample was captured as now less the duration of all samples
            // so far; for example 1600 samples read at time T gives T minus 100 ms. The earliest
            // estimate is kept, since a later read can only add delay.
            const auto start = now
                - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::microseconds(static_cast<int64_t>(recorded.size()) * 1'000'000 / 16000));
            if (!haveRecordedStart || start < recordedStart) {
                recordedStart = start;
                haveRecordedStart = true;
            }
        }
    });
    return true;
}

void PulseDaemon::stopRecording()
{
    // parec is terminated and reaped before the join, since the reader stops only at end of file
    // or on a read error.
    if (recorderPid > 0) {
        ::kill(recorderPid, SIGTERM);
        int status = 0;
        ::waitpid(recorderPid, &status, 0);
        recorderPid = -1;
    }
    if (recorder.joinable()) {
        recorder.join();
    }
    if (recorderFd >= 0) {
        ::close(recorderFd);
        recorderFd = -1;
    }
}

std::vector<int16_t> PulseDaemon::recording(std::chrono::steady_clock::time_point& firstSample) const
{
    // Returns a copy taken under the lock, with firstSample set to the earliest start estimate so
    // far.
    std::lock_guard lock(recordedMutex);
    firstSample = recordedStart;
    return recorded;
}

// Points PulseAudio clients at a path named no-server in dir, for tests of a failed connection.
void pointAtMissingServer(const std::filesystem::path& dir)
{
    ::setenv("PULSE_SERVER", ("unix:" + (dir / "no-server").string()).c_str(), 1);
}

} // namespace kxo::test
