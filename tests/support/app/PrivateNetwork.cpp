/*
 * Puts the test process into a network namespace of its own with only loopback up, and checks
 * whether namespaces made with `ip netns` can be used here. enterLoopbackOnlyNetwork keeps its
 * outcome in function-local statics, so it unshares at most once per process and repeats the first
 * failure on every later call. The helpers write the user namespace's id maps and bring up lo
 * through ioctl.
 */
#include "support/app/PrivateNetwork.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

namespace kxo::test {
namespace {

bool writeFile(const char* path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    out.close();
    // Closing flushes the text, and the stream state then shows an open or write failure.
    return static_cast<bool>(out);
}

bool bringLoopbackUp(std::string& why)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ifreq request{};
    // Copying at most IFNAMSIZ - 1 characters keeps the terminating zero of the zero-filled
    // request.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first so that setting IFF_UP keeps the ones already there.
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (!ok) {
        why = std::string("cannot bring loopback up: ") + std::strerror(errno);
    }
    ::close(fd);
    return ok;
}

} // namespace

bool enterLoopbackOnlyNetwork(std::string& why)
{
    static bool entered = false;
    static std::string failure;
    if (entered) {
        return true;
    }
    if (!failure.empty()) {
        why = failure;
        return false;
    }
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // Root only needs a new network namespace; anyone else first needs a user namespace, in which
    // they may create one.
    if (uid == 0) {
        if (::unshare(CLONE_NEWNET) != 0) {
            failure = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
        }
    } else if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        failure = std::string("unshare(CLONE_NEWUSER | CLONE_NEWNET): ") + std::strerror(errno);
    } else if (!writeFile("/proc/self/setgroups", "deny")
        || !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n")
        || !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
        failure = "cannot map the user into the new user namespace";
    }
    // bringLoopbackUp normally fills failure itself; the general text is used only when it fails
    // without a reason.
    if (failure.empty() && !bringLoopbackUp(failure) && failure.empty()) {
        failure = "cannot bring loopback up";
    }
    if (!failure.empty()) {
        why = failure;
        return false;
    }
    // entered is set only after every step succeeded.
    entered = true;
    return true;
}

Unavailable namespaceNetworkUnavailable()
{
    if (::geteuid() != 0) {
        return {"building namespace networks needs root"};
    }
    // nat-topology.sh: the namespaces and links, the routers' NAT and filter, forwarding.
    for (const auto& [program, package] :
        {std::pair{"ip", "iproute2"}, std::pair{"nft", "nftables"}, std::pair{"sysctl", "procps"}}) {
        if (!programInstalled(program)) {
            return {std::string(program) + " (package " + package + ") is not installed", true};
        }
    }
    // A container may hold back the rights that `ip netns` needs.
    const std::string probe = "kxoprobe" + std::to_string(::getpid());
    std::string refusal;
    // Adds and then deletes a probe namespace. Exit status 0 means `ip netns` works; otherwise the
    // output collected becomes the reason, and a failed popen leaves it empty ("failed").
    if (FILE* pipe = ::popen(("ip netns add " + probe + " 2>&1 && ip netns del " + probe + " 2>&1").c_str(), "r")) {
        char buffer[512];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            refusal.append(buffer, got);
        }
        if (::pclose(pipe) == 0) {
            return {};
        }
    }
    // Trailing newlines are trimmed so the reason reads as one line.
    while (!refusal.empty() && refusal.back() == '\n') {
        refusal.pop_back();
    }
    return {"the system refuses a network namespace: ip netns add: " + (refusal.empty() ? "failed" : refusal)};
}

} // namespace kxo::test
