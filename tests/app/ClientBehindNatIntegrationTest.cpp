// Two client programs behind home routers that masquerade, as players are: network
// namespaces make a small internet with the coordinator and a STUN server on a public
// segment. Needs root (CI runs as root); skipped otherwise.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/NotRun.h"
#include "support/TempDir.h"
#include "support/app/ChildProcess.h"
#include "support/app/EndToEnd.h"
#include "support/app/PrivateNetwork.h"
#include "support/app/TestClient.h"
#include "support/net/CoordinatorProcess.h"

namespace kxo {
namespace {

using namespace std::chrono_literals;
using test::TestClient;

constexpr const char* kServerAddress = "203.0.113.10";

// The namespaces of tests/support/app/nat-topology.sh, torn down at the end.
class NamespaceInternet {
public:
    explicit NamespaceInternet(const std::string& natMode) : prefix("kxo" + std::to_string(::getpid()))
    {
        ok = std::system((script() + " up " + prefix + " " + natMode).c_str()) == 0;
    }
    ~NamespaceInternet() { std::system((script() + " down " + prefix).c_str()); }

    std::vector<std::string> exec(const std::string& host) const
    {
        return {"ip", "netns", "exec", prefix + "-" + host};
    }

    bool ok = false;

private:
    static std::string script() { return std::string(KXO_SOURCE_DIR) + "/tests/support/app/nat-topology.sh"; }
    std::string prefix;
};

class ClientBehindNat : public ::testing::Test {
protected:
    void SetUp() override
    {
        KXO_SKIP_IF_UNAVAILABLE(test::endToEndUnavailable(true));
        KXO_REQUIRE_INSTALLED(test::programInstalled("turnserver"), "turnserver (package coturn) is not installed");
    }

    static std::string clientPath() { return test::clientProgram(); }

    // Builds the internet, starts the coordinator and the STUN server on its public
    // segment, and the two clients A (home 1) and B (home 2) in their room.
    void startAll(const std::string& natMode, const std::string& transport)
    {
        internet = std::make_unique<NamespaceInternet>(natMode);
        ASSERT_TRUE(internet->ok) << "the namespace network could not be built";
        ASSERT_TRUE(coordinator.start(KXO_COORDINATOR_PATH, {"--bind", kServerAddress}, internet->exec("pub")));
        const std::filesystem::path stunDir = root.path() / "stun";
        std::filesystem::create_directories(stunDir);
        std::vector<std::string> stunArgs = internet->exec("pub");
        stunArgs.insert(stunArgs.end(), {"turnserver", "-n", "--stun-only", "--no-cli", "--no-tls", "--no-dtls",
                                            "--log-file=stdout", "--simple-log", std::string("--listening-ip=") + kServerAddress,
                                            "--listening-port=3478", "--pidfile=" + (stunDir / "pid").string(),
                                            "--db=" + (stunDir / "db").string()});
        ASSERT_TRUE(stun.start(stunArgs, test::currentEnvironment(), stunDir, stunDir / "out.txt"));
        ASSERT_TRUE(test::waitUntil(10s, [&] {
            return test::readTextFile(stunDir / "out.txt").find("turn server id=0 created") != std::string::npos;
        })) << "the STUN server did not start";

        int home = 1;
        for (auto* client : {&a, &b}) {
            *client = std::make_unique<TestClient>(root.path(), home == 1 ? "a" : "b");
            TestClient& c = **client;
            ASSERT_TRUE(c.audio().ready()) << c.audio().log();
            c.env["KXO_DIRECT_UDP_PORT"] = std::to_string(41100 + home);
            c.env["KXO_VOICE_TRANSPORT"] = transport;
            c.env["KXO_COORDINATOR_URL"] = coordinator.url("ws", kServerAddress) + "/ws";
            c.env["KXO_STUN_SERVERS"] = std::string("stun:") + kServerAddress + ":3478";
            c.audio().startSamples({});
            ASSERT_TRUE(c.audio().startRecording());
            ASSERT_TRUE(c.start(clientPath(), internet->exec("h" + std::to_string(home))));
            ASSERT_TRUE(c.waitForLog("signaling.log", " room ", 20s)) << c.describe();
            ++home;
        }
    }

    void exitBoth()
    {
        EXPECT_EQ(a->exitAndWait(), 0) << a->describe();
        EXPECT_EQ(b->exitAndWait(), 0) << b->describe();
    }

    test::TempDir root;
    std::unique_ptr<NamespaceInternet> internet;
    test::CoordinatorProcess coordinator;
    test::ChildProcess stun;
    std::unique_ptr<TestClient> a;
    std::unique_ptr<TestClient> b;
};

// Port-preserving NATs: each side learns its public address from STUN, both punch, and in
// udp mode the voice flows directly (the relay never carries a frame).
TEST_F(ClientBehindNat, PortPreservingNatsLetVoiceFlowDirectly)
{
    startAll("preserve", "udp");
    // The candidates cross through the coordinator and the punch takes a few probe rounds.
    std::this_thread::sleep_for(2s);
    test::expectBothHear(*a, *b);
    EXPECT_EQ(coordinator.relayedFrames(), 0);
    exitBoth();
    const std::string aLog = a->log("p2p-voice.log");
    const std::string bLog = b->log("p2p-voice.log");
    EXPECT_NE(aLog.find("STUN mapped endpoint via stun:203.0.113.10:3478 203.0.113.21:41101"), std::string::npos) << aLog;
    EXPECT_NE(bLog.find("STUN mapped endpoint via stun:203.0.113.10:3478 203.0.113.22:41102"), std::string::npos) << bLog;
    EXPECT_NE(aLog.find("learned peer UDP endpoint 203.0.113.22:41102"), std::string::npos) << aLog;
    EXPECT_NE(bLog.find("learned peer UDP endpoint 203.0.113.21:41101"), std::string::npos) << bLog;
    EXPECT_NE(aLog.find("received UDP voice from "), std::string::npos) << aLog;
    EXPECT_NE(bLog.find("received UDP voice from "), std::string::npos) << bLog;
}

// NATs that pick a random port for every flow: the mapped port STUN reports is not the one
// the other side's packets would need, so no direct route forms; auto mode relays.
TEST_F(ClientBehindNat, RandomisingNatsLeaveVoiceToTheRelay)
{
    startAll("random", "auto");
    std::this_thread::sleep_for(1s);
    const long long relayedBefore = coordinator.relayedFrames();
    test::expectBothHear(*a, *b);
    EXPECT_GT(coordinator.relayedFrames(), relayedBefore);
    exitBoth();
    for (TestClient* client : {a.get(), b.get()}) {
        const std::string log = client->log("p2p-voice.log");
        EXPECT_NE(log.find("STUN mapped endpoint via stun:203.0.113.10:3478 203.0.113.2"), std::string::npos) << log;
        EXPECT_EQ(log.find("learned peer UDP endpoint"), std::string::npos) << log;
        EXPECT_EQ(log.find("received UDP voice from "), std::string::npos) << log;
    }
}

} // namespace
} // namespace kxo
