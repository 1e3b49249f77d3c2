// TLS for the HTTPS filers: a given certificate, or a generated test CA and server certificate.
#pragma once

#include <openssl/ssl.h>

#include <filesystem>
#include <memory>
#include <string>

namespace filersim {

struct SslCtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

// A server context from PEM files. Throws std::runtime_error.
SslCtxPtr serverContextFromFiles(const std::filesystem::path& cert, const std::filesystem::path& key);

// A server context with a freshly generated certificate for 127.0.0.1 and localhost,
// issued by a freshly generated self-signed CA whose PEM is returned in caPem.
SslCtxPtr serverContextGenerated(std::string& caPem);

// The text of the last OpenSSL errors, for messages.
std::string sslErrors();

}  // namespace filersim
