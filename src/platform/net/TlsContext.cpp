/*
 * Sets up OpenSSL-backed TLS for clients in two stages. Once per boost::asio context, it sets a
 * TLS 1.2 floor, the system trust store, an optional extra CA file and peer verification. Once per
 * SSL session, it sets the name or address the certificate must match and, for names only, the SNI
 * value. Either stage returns false when a setting fails, and httpsGet gives up on that.
 */
#include "platform/net/TlsContext.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/context.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdlib>

namespace kxo {
namespace {

std::string unbracketed(const std::string& host)
{
    // Strips one pair of square brackets, so an IPv6 literal written as in a URL, such as [::1],
    // parses as an address.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

} // namespace

bool configureTlsClientContext(boost::asio::ssl::context& context, const std::string& extraCaFile)
{
    boost::system::error_code ec;
    SSL_CTX* native = context.native_handle();
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1)
        return false;
    context.set_default_verify_paths(ec);
    if (ec)
        return false;
    std::string extra = extraCaFile;
    // The argument takes precedence. The environment variable is read only when the argument is
    // empty, and an unset or empty variable adds no file.
    if (extra.empty()) {
        if (const char* fromEnv = std::getenv(kExtraCaFileVariable))
            extra = fromEnv;
    }
    if (!extra.empty()) {
        context.load_verify_file(extra, ec);
        if (ec)
            return false;
    }
    context.set_verify_mode(boost::asio::ssl::verify_peer, ec);
    return !ec;
}

bool prepareTlsClientSession(SSL* ssl, const std::string& host)
{
    const std::string name = unbracketed(host);
    if (name.empty())
        return false;
    boost::system::error_code ec;
    // Whether the name parses as an IPv4 or IPv6 address decides which kind of certificate match
    // is set.
    boost::asio::ip::make_address(name, ec);
    const bool isAddress = !ec;
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (isAddress) {
        // SNI carries names only; an address is matched against the IP entries.
        return X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1;
    }
    // Refuses wildcards that cover only part of a label, such as f*.example.com.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) != 1)
        return false;
    return SSL_set_tlsext_host_name(ssl, name.c_str()) == 1;
}

} // namespace kxo
