#pragma once

#include <filesystem>
#include <optional>

namespace kxo::test {

// A throw-away certificate authority and one server certificate signed by it, made with
// the openssl command in `dir`. The server certificate is for "localhost" and 127.0.0.1.
// A second, unrelated self-signed certificate stands for a server nobody trusts.
struct TestCertificates {
    std::filesystem::path caFile;      // PEM of the CA certificate (what a client trusts)
    std::filesystem::path certFile;    // server certificate chain, PEM
    std::filesystem::path keyFile;     // server private key, PEM
    std::filesystem::path untrustedCertFile; // self-signed "localhost" certificate
    std::filesystem::path untrustedKeyFile;
};

std::optional<TestCertificates> makeTestCertificates(const std::filesystem::path& dir);

} // namespace kxo::test
