/*
 * Builds TLS test material by running openssl: an extension file, a CA, a server key and request
 * signed by that CA, and a separate self-signed certificate. Each command runs only if the
 * previous one succeeded, and any failure gives none.
 */
#include "support/TestCertificates.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace kxo::test {
namespace {

bool run(const std::string& command)
{
    // Output is discarded, and only a zero exit status from the shell counts as success.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const std::filesystem::path& p)
{
    // Single quotes stop spaces in temp paths from splitting shell arguments.
    return "'" + p.string() + "'";
}

} // namespace

std::optional<TestCertificates> makeTestCertificates(const std::filesystem::path& dir)
{
    TestCertificates c;
    c.caFile = dir / "ca.pem";
    c.certFile = dir / "server.pem";
    c.keyFile = dir / "server.key";
    c.untrustedCertFile = dir / "untrusted.pem";
    c.untrustedKeyFile = dir / "untrusted.key";
    const auto caKey = dir / "ca.key";
    const auto csr = dir / "server.csr";
    const auto ext = dir / "server.ext";
    {
        std::ofstream out(ext);
        out << "basicConstraints=CA:FALSE\n"
               "keyUsage=critical,digitalSignature\n"
               "extendedKeyUsage=serverAuth\n"
               "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
        // A failed open or write ends early, before openssl runs.
        if (!out)
            return std::nullopt;
    }
    // Every key is an unencrypted P-256 EC key, so no passphrase prompt stalls a command.
    const std::string ecKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const bool ok =
        run("openssl req -x509 " + ecKey + " -keyout " + quoted(caKey) + " -out " + quoted(c.caFile) +
            " -days 2 -subj '/CN=kxo test CA' -addext 'basicConstraints=critical,CA:TRUE'"
            " -addext 'keyUsage=critical,keyCertSign,cRLSign'") &&
        run("openssl req " + ecKey + " -keyout " + quoted(c.keyFile) + " -out " + quoted(csr) +
            " -subj '/CN=localhost'") &&
        run("openssl x509 -req -in " + quoted(csr) + " -CA " + quoted(c.caFile) + " -CAkey " + quoted(caKey) +
            " -CAcreateserial -out " + quoted(c.certFile) + " -days 2 -extfile " + quoted(ext)) &&
        run("openssl req -x509 " + ecKey + " -keyout " + quoted(c.untrustedKeyFile) + " -out " +
            quoted(c.untrustedCertFile) + " -days 2 -subj '/CN=localhost'"
            " -addext 'subjectAltName=DNS:localhost,IP:127.0.0.1'");
    if (!ok)
        return std::nullopt;
    return c;
}

} // namespace kxo::test
