/*
 * Runs DirectVoiceTransport over real loopback sockets, with small local helpers playing the
 * outside world: a raw UDP socket, a spawned coturn process that answers STUN, and an HTTPS server
 * that answers one request. Each transport gets its settings only through loopbackOptions, whose
 * environment map picks the UDP port and STUN servers. The voice test relays signalling through an
 * in-memory queue and drives both transports by calling pump in a loop. The address tests check
 * which candidates start collects, and how long it waits on servers that never answer.
 */
#include "net/DirectVoiceTransport.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <arpa/inet.h>
#include <csignal>
#include <deque>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "net/P2PLog.h"
#include "net/PublicAddressLookup.h"
#include "net/StunMessage.h"
#include "platform/Clock.h"
#include "platform/LogFile.h"
#include "platform/net/UdpNetwork.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

// Passed to posix_spawnp so each child inherits the test's environment, including the PATH used to
// find the program.
extern char** environ;

namespace kxo {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// A UDP socket of the test's own on 127.0.0.1 with a system-chosen port.
class LoopbackUdp {
public:
    // Binding to port 0 lets the system choose the port, and getsockname then reads back which
    // port it chose.
    LoopbackUdp() : fd(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~LoopbackUdp() { close(); }
    void close()
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    // Waits up to wait for the first datagram, then sets wait to zero so later polls only collect
    // what is already queued. It stops at the first poll that finds nothing or at a failed recv,
    // and any datagram longer than 2048 bytes is cut to that size by recv.
    std::vector<std::vector<uint8_t>> drain(std::chrono::milliseconds wait)
    {
        std::vector<std::vector<uint8_t>> datagrams;
        pollfd entry{fd, POLLIN, 0};
        while (::poll(&entry, 1, static_cast<int>(wait.count())) > 0) {
            std::vector<uint8_t> buffer(2048);
            const auto got = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (got < 0) {
                break;
            }
            buffer.resize(static_cast<std::size_t>(got));
            datagrams.push_back(std::move(buffer));
            wait = 0ms;
        }
        return datagrams;
    }
    bool askStun(uint16_t serverPort)
    {
        const auto id = stun::randomTransactionId();
        const auto request = stun::makeBindingRequest(id);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server.sin_port = htons(serverPort);
        ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof(server));
        for (const auto& answer : drain(100ms)) {
            if (stun::readBindingResponse(answer, id)) {
                return true;
            }
        }
        return false;
    }

    int fd;
    uint16_t port = 0;
};

// A child process that is ended when the object goes.
class ChildProcess {
public:
    // The argv pointers point into arguments, which stays alive until posix_spawnp returns.
    // posix_spawnp searches PATH for argv[0], and the child's stdout and stderr go to /dev/null. A
    // failed spawn leaves pid at -1, so started() is false and the destructor does nothing.
    explicit ChildProcess(std::vector<std::string> arguments)
    {
        std::vector<char*> argv;
        for (auto& a : arguments) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    // Sends SIGTERM and then blocks until the child has exited, so the process does not outlive
    // the object.
    ~ChildProcess()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    bool started() const { return pid > 0; }

private:
    pid_t pid = -1;
};

// STUN-only coturn on 127.0.0.1, answering once this returns true from ready().
class StunServer {
public:
    // port is declared before process, so it is set first and the command line already holds the
    // chosen port. That port comes from a socket that is closed again before turnserver binds it.
    explicit StunServer(const std::filesystem::path& dir)
        : port(freeUdpPort())
        , process({"turnserver", "-n", "--stun-only", "--no-cli", "--no-tls", "--no-dtls", "--log-file=stdout",
              "--simple-log", "--listening-ip=127.0.0.1", "--listening-port=" + std::to_string(port),
              "--pidfile=" + (dir / "turnserver.pid").string(), "--db=" + (dir / "turndb").string()})
    {
    }
    // Sends up to 100 probes of about 100 ms each, giving turnserver roughly ten seconds to
    // answer. It gives up at once if the spawn failed.
    bool ready()
    {
        LoopbackUdp probe;
        for (int attempt = 0; process.started() && attempt < 100; ++attempt) {
            if (probe.askStun(port)) {
                return true;
            }
        }
        return false;
    }
    // Binds a temporary socket, reads its port and closes it on return, leaving the port free for
    // the next socket that binds it.
    static uint16_t freeUdpPort() { return LoopbackUdp().port; }

    uint16_t port;

private:
    ChildProcess process;
};

// Answers one HTTPS request on 127.0.0.1 with a fixed body.
class OneShotHttpsServer {
public:
    // The acceptor listens on a system-chosen port before the thread starts, so port() is valid as
    // soon as the constructor returns.
    OneShotHttpsServer(const std::filesystem::path& cert, const std::filesystem::path& key, std::string body)
        : context(ssl::context::tls_server), acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
        context.use_certificate_chain_file(cert.string());
        context.use_private_key_file(key.string(), ssl::context::pem);
        thread = std::thread([this, body = std::move(body)] {
            boost::system::error_code ec;
            ssl::stream<tcp::socket> stream(io, context);
            acceptor.accept(stream.next_layer(), ec);
            if (ec) {
                return;
            }
            stream.handshake(ssl::stream_base::server, ec);
            if (ec) {
                return;
            }
            asio::streambuf request;
            // Reads only up to the blank line that ends the headers, so any body is ignored.
            // std::getline splits on \n, so each line keeps its trailing \r: the request line ends
            // in \r, and the header loop stops on a line holding just \r.
            asio::read_until(stream, request, "\r\n\r\n", ec);
            std::istream lines(&request);
            std::getline(lines, requestLine);
            std::string header;
            while (std::getline(lines, header) && header != "\r") {
                if (header.rfind("User-Agent: ", 0) == 0) {
                    // Takes the text after the 12-character "User-Agent: " prefix and drops the
                    // trailing \r.
                    userAgent = header.substr(12, header.size() - 13);
                }
            }
            const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            asio::write(stream, asio::buffer(response), ec);
            stream.shutdown(ec);
        });
    }
    // Closes the acceptor before joining the thread, which may still be waiting in accept.
    ~OneShotHttpsServer()
    {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        thread.join();
    }
    uint16_t port() const { return acceptor.local_endpoint().port(); }

    // Written by the server thread while it answers the request.
    std::string requestLine;
    std::string userAgent;

private:
    asio::io_context io;
    ssl::context context;
    tcp::acceptor acceptor;
    std::thread thread;
};

// Real sockets, the system clock, and only the servers and services the test names.
DirectTransportOptions loopbackOptions(std::map<std::string, std::string> environment,
    std::vector<PublicAddressService> services = {}, std::string caFile = {})
{
    // Only names in the given map are found, so the process's real environment has no effect on
    // the transport. builtInStunServers is set to an empty list.
    DirectTransportOptions options;
    options.environment = [environment = std::move(environment)](const char* name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        if (found == environment.end()) {
            return std::nullopt;
        }
        return found->second;
    };
    options.builtInStunServers = std::vector<std::string>{};
    options.publicAddressServices = std::move(services);
    options.httpsExtraCaFile = std::move(caFile);
    return options;
}

class DirectTransportLoopback : public testing::Test {
protected:
    void SetUp() override { p2pLogFile().reopen(); }
    void TearDown() override { p2pLogFile().reopen(); }

    test::TempDir dir{test::TempDir::Enter::Yes};
};

TEST_F(DirectTransportLoopback, TwoMembersCarryVoiceBothWays)
{
    struct Member {
        std::string id;
        std::unique_ptr<DirectVoiceTransport> transport;
        std::vector<EncodedVoiceFrame> frames;
    };
    struct Signal {
        std::string to;
        std::string from;
        std::string type;
        std::string payload;
    };
    std::deque<Signal> coordinator;
    // Each member's callbacks capture a pointer to that member, so a and b must stay in place for
    // the rest of the test.
    Member a{"alice", nullptr, {}};
    Member b{"bob", nullptr, {}};
    for (Member* m : {&a, &b}) {
        m->transport = std::make_unique<DirectVoiceTransport>(
            loopbackOptions({{"KXO_DIRECT_UDP_PORT", std::to_string(StunServer::freeUdpPort())}}));
        m->transport->setSignalCallback([&coordinator, m](const std::string& to, const std::string& type,
                                            const std::string& payload) {
            // Queues the signal with the sender's id instead of delivering it from inside the
            // callback; the loop below delivers it.
            coordinator.push_back({to, m->id, type, payload});
        });
        m->transport->setFrameCallback([m](const EncodedVoiceFrame& frame) { m->frames.push_back(frame); });
        ASSERT_TRUE(m->transport->start("room-7", m->id));
    }
    a.transport->ensurePeer("bob", true);
    b.transport->ensurePeer("alice", false);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!(a.transport->hasPeerConnection("bob") && b.transport->hasPeerConnection("alice"))
        && std::chrono::steady_clock::now() < deadline) {
        // Delivers every queued signal before pumping, including any that handleSignal itself
        // queues while this loop runs.
        while (!coordinator.empty()) {
            const Signal s = coordinator.front();
            coordinator.pop_front();
            Member& target = s.to == "bob" ? b : a;
            target.transport->handleSignal(s.from, s.type, s.payload);
        }
        a.transport->pump();
        b.transport->pump();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(a.transport->hasPeerConnection("bob"));
    ASSERT_TRUE(b.transport->hasPeerConnection("alice"));

    constexpr uint32_t kFrames = 30;
    for (uint32_t s = 1; s <= kFrames; ++s) {
        // Frames go out with an empty peerId, and the receiver fills in the sender's id, as
        // checked below. a sends sequences 1 to 30 with 60-byte payloads, and b sends 1001 to 1030
        // with 40-byte payloads; timestamps are 20 ms apart.
        a.transport->sendVoiceFrame({"", s, 20 * s, std::vector<uint8_t>(60, static_cast<uint8_t>(s))});
        b.transport->sendVoiceFrame({"", 1000 + s, 20 * s, std::vector<uint8_t>(40, static_cast<uint8_t>(s))});
    }
    const auto voiceDeadline = std::chrono::steady_clock::now() + 5s;
    while ((a.frames.size() < kFrames || b.frames.size() < kFrames) && std::chrono::steady_clock::now() < voiceDeadline) {
        a.transport->pump();
        b.transport->pump();
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(b.frames.size(), kFrames);
    ASSERT_EQ(a.frames.size(), kFrames);
    // Index i is compared with sequence i + 1, so frames must arrive in send order with none lost
    // or repeated.
    for (uint32_t i = 0; i < kFrames; ++i) {
        EXPECT_EQ(b.frames[i].peerId, "alice");
        EXPECT_EQ(b.frames[i].sequence, i + 1);
        EXPECT_EQ(b.frames[i].timestampMs, 20 * (i + 1));
        EXPECT_EQ(b.frames[i].payload, std::vector<uint8_t>(60, static_cast<uint8_t>(i + 1)));
        EXPECT_EQ(a.frames[i].peerId, "bob");
        EXPECT_EQ(a.frames[i].sequence, 1001 + i);
        EXPECT_EQ(a.frames[i].payload.size(), 40u);
    }
}

TEST_F(DirectTransportLoopback, StunServerGivesTheMappedCandidate)
{
    StunServer server(dir.path());
    ASSERT_TRUE(server.ready()) << "turnserver did not answer on port " << server.port;
    DirectVoiceTransport transport(loopbackOptions({{"KXO_DIRECT_UDP_PORT", std::to_string(StunServer::freeUdpPort())},
        {"KXO_STUN_SERVERS", "stun:127.0.0.1:" + std::to_string(server.port)}}));
    ASSERT_TRUE(transport.start("room", "me"));
    const uint16_t localPort = transport.localCandidates().front().port;
    const Candidate expected{"srflx", "127.0.0.1", localPort};
    const auto& candidates = transport.localCandidates();
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), expected), candidates.end());
}

TEST_F(DirectTransportLoopback, SilentStunServerIsAskedTwiceAndWaitedFor)
{
    LoopbackUdp silent;
    // The server is given without the "stun:" prefix, unlike the previous test.
    DirectVoiceTransport transport(loopbackOptions({{"KXO_DIRECT_UDP_PORT", std::to_string(StunServer::freeUdpPort())},
        {"KXO_STUN_SERVERS", "127.0.0.1:" + std::to_string(silent.port)}}));
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(transport.start("room", "me"));
    // Two unanswered requests, each waited on for 350 ms, make start take at least 700 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 2 * 350ms);
    const auto requests = silent.drain(0ms);
    ASSERT_EQ(requests.size(), 2u);
    // Equal bytes mean the retry resends the same request, with the same transaction id.
    EXPECT_EQ(requests[0], requests[1]);
    // With no answer, no reflexive candidate is added.
    for (const auto& c : transport.localCandidates()) {
        EXPECT_EQ(c.type, "host");
    }
}

TEST_F(DirectTransportLoopback, HttpsLookupTrustsOnlyTheGivenAuthority)
{
    const auto certificates = test::makeTestCertificates(dir.path());
    ASSERT_TRUE(certificates);
    struct Case {
        const char* name;
        bool untrusted;
        std::string body;
        bool found;
    };
    const Case cases[] = {
        {"trusted", false, "your address is 203.0.113.77\n", true},
        {"untrusted", true, "203.0.113.77", false},
        // Reading stops once more than 1024 bytes are in: at most 1024 + 256.
        {"address past the read limit", false, std::string(1280, 'x') + "203.0.113.77", false},
        {"address within the first 1024 bytes", false, std::string(1000, 'x') + "203.0.113.77", true},
    };
    // Each case gets a fresh server and transport. The server is the transport's only lookup
    // service, reached as localhost and trusted only through caFile.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneShotHttpsServer server(c.untrusted ? certificates->untrustedCertFile : certificates->certFile,
            c.untrusted ? certificates->untrustedKeyFile : certificates->keyFile, c.body);
        DirectVoiceTransport transport(loopbackOptions({{"KXO_DIRECT_UDP_PORT", std::to_string(StunServer::freeUdpPort())}},
            {{"localhost", server.port(), "/ip"}}, certificates->caFile.string()));
        ASSERT_TRUE(transport.start("room", "me"));
        const auto& candidates = transport.localCandidates();
        // A found address is expected to reuse the first candidate's port.
        const Candidate expected{"srflx", "203.0.113.77", candidates.front().port};
        EXPECT_EQ(std::find(candidates.begin(), candidates.end(), expected) != candidates.end(), c.found);
        if (c.found) {
            EXPECT_EQ(server.requestLine, "GET /ip HTTP/1.1\r");
            EXPECT_EQ(server.userAgent, "Mirvel/1.0");
        }
    }
}

TEST_F(DirectTransportLoopback, SilentHttpsServiceTimesOutAndTheNextIsAsked)
{
    const auto certificates = test::makeTestCertificates(dir.path());
    ASSERT_TRUE(certificates);
    // Takes the connection and never says a word, so the handshake waits for the send time-out.
    asio::io_context io;
    // Listens on a system-chosen port. The thread accepts one connection into held and then ends,
    // and held keeps that connection open without ever reading or writing.
    tcp::acceptor silent(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket held(io);
    std::thread accepter([&] {
        boost::system::error_code ignored;
        silent.accept(held, ignored);
    });
    OneShotHttpsServer answering(certificates->certFile, certificates->keyFile, "198.51.100.200");
    std::vector<std::string> lines;
    const auto before = std::chrono::steady_clock::now();
    // The services are tried in order: first the silent one, then the answering one, whose address
    // is returned.
    const auto address = queryPublicIPv4ViaHttps(systemUdpNetwork(),
        {{"localhost", silent.local_endpoint().port(), "/"}, {"localhost", answering.port(), "/"}},
        certificates->caFile.string(), [&](const std::string& line) { lines.push_back(line); });
    // The silent service costs at least one second before the next one is asked.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 1000ms);
    EXPECT_EQ(address, "198.51.100.200");
    // The failure is reported through the log callback and names the host.
    EXPECT_EQ(lines.front(), "HTTPS public IPv4 lookup failed via localhost");
    // The lookup has connected to silent, so the accept has finished and join returns.
    accepter.join();
}

} // namespace
} // namespace kxo
