/*
 * Builds OpenSSL server contexts, either from a key and self-signed certificate generated on the
 * spot or from PEM files on disk. Both ways start from newServerContext, which sets the protocol
 * limits, and hand back a context holding its certificate and key. The generated way needs an
 * existing directory without cert.pem or key.pem, such as makePrivateTempDir returns, because both
 * files are created exclusively. OpenSSL queues its errors per thread, so a failure is turned into
 * text right after the failing call and the queue is then emptied.
 */
#include "tls.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ascii.hpp"

namespace larkwire::standin::detail {
namespace {

// A stateless deleter with the free function in its type, so these pointers stay as small as raw
// ones and release on every early return.
template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, FreeWith<X509_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, FreeWith<BN_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, FreeWith<X509_EXTENSION_free>>;

// The oldest queued OpenSSL error as text (OpenSSL's texts hold no secrets), queue cleared.
std::string sslErrorText() {
  // Must run right after the failing call. Clearing the rest keeps a leftover error from being
  // reported for a later, unrelated failure.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) {
    return "unknown TLS error";
  }
  std::array<char, 256> buf{};
  ERR_error_string_n(code, buf.data(), buf.size());
  return buf.data();
}

Error tlsError(std::string_view what) {
  return Error("standin: " + std::string(what) + ": " + sslErrorText(), ErrorKind::IO);
}

// The copy gives inet_pton its null-terminated string; 16 bytes fit an IPv6 address, the larger of
// the two. A bracketed "[::1]" is not a literal here.
bool isIPLiteral(std::string_view host) {
  std::array<unsigned char, 16> buf{};
  const std::string h(host);
  return inet_pton(AF_INET, h.c_str(), buf.data()) == 1 || inet_pton(AF_INET6, h.c_str(), buf.data()) == 1;
}

// X509_add_ext stores a copy, so `ext` is still freed here; -1 appends it after the extensions
// already present.
bool addExtension(X509* cert, X509V3_CTX& ctx, int nid, const std::string& value) {
  ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

Result<X509Ptr> makeCertificate(EVP_PKEY* key, std::string_view host) {
  X509Ptr cert(X509_new());
  if (!cert) {
    return {nullptr, tlsError("cannot make a certificate")};
  }
  // Every certificate made here has the same issuer name, so the random serial is what tells two
  // of them apart.
  std::array<unsigned char, 16> serial{};
  if (RAND_bytes(serial.data(), static_cast<int>(serial.size())) != 1) {
    return {nullptr, tlsError("cannot draw a serial number")};
  }
  serial[0] &= 0x7F;  // a positive serial
  BignumPtr bn(BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr));
  // `name` points into the certificate and is not freed here. The chain below runs left to right:
  // CN must be added before the name is copied as issuer, or subject and issuer would differ and
  // the certificate would not be self-issued.
  X509_NAME* name = X509_get_subject_name(cert.get());
  const auto* cn = reinterpret_cast<const unsigned char*>("larkwire stand-in");
  const bool ok = bn && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())) != nullptr &&
                  X509_set_version(cert.get(), 2) == 1 &&  // X.509 v3
                  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60L * 60) != nullptr &&
                  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3L * 24 * 60 * 60) != nullptr &&
                  X509_set_pubkey(cert.get(), key) == 1 &&
                  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, cn, -1, -1, 0) == 1 &&
                  X509_set_issuer_name(cert.get(), name) == 1;
  if (!ok) {
    return {nullptr, tlsError("cannot fill the certificate")};
  }

  std::string san = "DNS:localhost,IP:127.0.0.1,IP:::1";
  if (host != "localhost" && host != "127.0.0.1" && host != "::1") {
    // The host was checked to hold only letters, digits, ".", "-" and ":".
    san += (isIPLiteral(host) ? ",IP:" : ",DNS:") + std::string(host);
  }
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are the same certificate. Its public key must be set by now, as "hash"
  // digests it, and the subject key identifier goes in before the authority key identifier, which
  // takes its key id from the issuer.
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  // A self-signed certificate that clients load as their CA file must itself be a CA.
  if (!addExtension(cert.get(), ctx, NID_basic_constraints, "critical,CA:TRUE") ||
      !addExtension(cert.get(), ctx, NID_key_usage, "critical,digitalSignature,keyCertSign") ||
      !addExtension(cert.get(), ctx, NID_ext_key_usage, "serverAuth") ||
      !addExtension(cert.get(), ctx, NID_subject_key_identifier, "hash") ||
      !addExtension(cert.get(), ctx, NID_authority_key_identifier, "keyid:always") ||
      !addExtension(cert.get(), ctx, NID_subject_alt_name, san)) {
    return {nullptr, tlsError("cannot add certificate extensions")};
  }
  // Signing comes last because the signature covers all fields and extensions. X509_sign returns
  // the signature's size, so failure is 0 and success is not 1.
  if (X509_sign(cert.get(), key, EVP_sha256()) == 0) {
    return {nullptr, tlsError("cannot sign the certificate")};
  }
  return {std::move(cert), {}};
}

// Writes a PEM file created exclusively with `mode`; `write` fills it.
template <class Write>
Error writePEM(const std::string& path, mode_t mode, Write write) {
  // O_EXCL makes an existing file or symlink an error instead of overwriting it; the umask may
  // still narrow `mode`.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    return Error("standin: cannot create " + path, ErrorKind::IO);
  }
  FILE* f = ::fdopen(fd, "w");
  if (f == nullptr) {
    ::close(fd);
    return Error("standin: cannot create " + path, ErrorKind::IO);
  }
  // The stream owns the descriptor now. fclose runs even after a failed write, and its result
  // counts because buffered bytes may reach the disk only then.
  const bool written = write(f) == 1;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    return Error("standin: cannot write " + path, ErrorKind::IO);
  }
  return {};
}

Result<SslCtxPtr> newServerContext() {
  SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx) {
    return {nullptr, tlsError("cannot make a TLS context")};
  }
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_options(ctx.get(), SSL_OP_NO_RENEGOTIATION);
  return {std::move(ctx), {}};
}

// Spaces, quotes, backslashes and control characters fail, and so does empty text.
bool isSafePathText(std::string_view s) {
  for (const char c : s) {
    const bool ok = isAlnum(c) || std::string_view("/._+,@:%=-").find(c) != std::string_view::npos;
    if (!ok) {
      return false;
    }
  }
  return !s.empty();
}

}  // namespace

void SslCtxDeleter::operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }

Result<std::string> makePrivateTempDir() {
  std::string base = "/tmp";
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] == '/' && isSafePathText(tmp)) {
    base = tmp;
  }
  // "/var/tmp//" becomes "/var/tmp", while a lone "/" is kept.
  while (base.size() > 1 && base.back() == '/') {
    base.pop_back();
  }
  std::string pattern = base + "/larkwire-standin-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer, which then
  // holds the real path.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    return {"", Error("standin: cannot make a temporary directory under " + base, ErrorKind::IO)};
  }
  return {std::string(buf.data()), {}};
}

Result<SslCtxPtr> makeGeneratedContext(const std::string& dir, std::string_view host) {
  PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) {
    return {nullptr, tlsError("cannot generate a key")};
  }
  const auto made = makeCertificate(key.get(), host);
  if (made.error) {
    return {nullptr, made.error};
  }
  X509* const cert = made.value.get();

  const std::string cert_path = dir + "/cert.pem";
  const std::string key_path = dir + "/key.pem";
  if (Error err = writePEM(cert_path, 0644, [&](FILE* f) { return PEM_write_X509(f, cert); })) {
    return {nullptr, err};
  }
  // Without a cipher or passphrase the key is written as plain PEM, hence the owner-only mode.
  if (Error err = writePEM(key_path, 0600, [&](FILE* f) {
        return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
      })) {
    return {nullptr, err};
  }

  auto [ctx, ctx_err] = newServerContext();
  if (ctx_err) {
    return {nullptr, ctx_err};
  }
  // The context takes its own references, so `key` and `made` may be released on return.
  if (SSL_CTX_use_certificate(ctx.get(), cert) != 1 || SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1) {
    return {nullptr, tlsError("cannot use the generated certificate")};
  }
  return {std::move(ctx), {}};
}

Result<SslCtxPtr> makeFileContext(const std::string& cert_file, const std::string& key_file) {
  auto [ctx, ctx_err] = newServerContext();
  if (ctx_err) {
    return {nullptr, ctx_err};
  }
  // The file must start with the server's own certificate, followed by its intermediates.
  if (SSL_CTX_use_certificate_chain_file(ctx.get(), cert_file.c_str()) != 1) {
    return {nullptr, tlsError("cannot load the certificate " + cert_file)};
  }
  if (SSL_CTX_use_PrivateKey_file(ctx.get(), key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    return {nullptr, tlsError("cannot load the key " + key_file)};
  }
  if (SSL_CTX_check_private_key(ctx.get()) != 1) {
    return {nullptr, tlsError("the key " + key_file + " does not match the certificate")};
  }
  return {std::move(ctx), {}};
}

bool isPEMCertificate(std::string_view bytes) {
  // The upper bound, 1,048,576 bytes, also keeps the cast to int below in range.
  if (bytes.empty() || bytes.size() > std::size_t{1} << 20) {
    return false;
  }
  using BioPtr = std::unique_ptr<BIO, FreeWith<BIO_free>>;
  const BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  const X509Ptr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  // A failed read leaves errors queued, which sslErrorText would otherwise report for a later
  // call.
  ERR_clear_error();
  return cert != nullptr;
}

}  // namespace larkwire::standin::detail
