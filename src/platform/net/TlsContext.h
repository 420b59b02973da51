#pragma once

#include <openssl/types.h>

#include <string>

namespace boost::asio::ssl {
class context;
}

namespace kxo {

// Environment variable naming one more PEM file of trusted CA certificates, added to the
// system trust store (tests point it at a throw-away CA).
inline constexpr const char* kExtraCaFileVariable = "KXO_CA_FILE";

// Prepares a TLS client context the way every secure connection of the client wants it:
// TLS 1.2 or later, the system trust store, the extra CA file (`extraCaFile`, or the file
// named by KXO_CA_FILE when that argument is empty), and peer verification on. Returns
// false when the trust store or the extra file cannot be loaded.
bool configureTlsClientContext(boost::asio::ssl::context& context, const std::string& extraCaFile = {});

// Per connection, before the handshake: sends the server name (SNI, for host names only)
// and makes the handshake fail unless the certificate matches `host` (a DNS name, or an
// IPv4/IPv6 literal, brackets allowed). Returns false when OpenSSL refuses the settings.
bool prepareTlsClientSession(SSL* ssl, const std::string& host);

} // namespace kxo
