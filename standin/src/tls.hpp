// TLS for the stand-in: a self-signed certificate made at start, and the server context.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "larkwire/error.hpp"

using SSL_CTX = struct ssl_ctx_st;

namespace larkwire::standin::detail {

/// Frees an SSL_CTX.
struct SslCtxDeleter {
  void operator()(SSL_CTX* ctx) const;
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxDeleter>;

/// Makes a fresh private directory (mode 0700) under $TMPDIR, or /tmp when TMPDIR is unset
/// or holds characters unsafe in a settings line; returns its path.
Result<std::string> makePrivateTempDir();

/// Generates an EC P-256 key and a self-signed CA certificate valid for three days, with
/// subjectAltName DNS:localhost, IP:127.0.0.1, IP:::1 and `host`; writes dir/cert.pem and
/// dir/key.pem (mode 0600) and returns a server context serving them.
Result<SslCtxPtr> makeGeneratedContext(const std::string& dir, std::string_view host);

/// A server context serving the PEM chain `cert_file` with the key `key_file`.
Result<SslCtxPtr> makeFileContext(const std::string& cert_file, const std::string& key_file);

/// True when `bytes` hold a PEM X.509 certificate (at most 1 MiB) that OpenSSL can read.
bool isPEMCertificate(std::string_view bytes);

}  // namespace larkwire::standin::detail
