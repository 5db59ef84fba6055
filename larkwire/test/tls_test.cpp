// TLS peers are verified: the stand-in serves certificates made here, and only one that a
// trusted CA issued for the host the client dialled is accepted.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "test_support.hpp"

namespace larkwire {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, FreeWith<X509_free>>;

KeyPtr makeKey() { return KeyPtr(EVP_EC_gen("P-256")); }

struct CertRecipe {
  const char* common_name;
  const char* alt_names;  // subjectAltName value, e.g. "IP:127.0.0.1"
  bool is_ca = false;
  long valid_from_days = -1;
  long valid_to_days = 2;
};

// A certificate for `key`, signed by `issuer_key` under `issuer` (itself when null).
CertPtr makeCert(const CertRecipe& recipe, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key) {
  CertPtr cert(X509_new());
  static long serial = 1;
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), recipe.valid_from_days * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), recipe.valid_to_days * 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(recipe.common_name), -1, -1,
                             0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, signer, cert.get(), nullptr, nullptr, 0);
  auto add = [&](int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr) << value;
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  };
  add(NID_basic_constraints, recipe.is_ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  add(NID_key_usage, recipe.is_ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  if (recipe.alt_names != nullptr) add(NID_subject_alt_name, recipe.alt_names);
  EXPECT_GT(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()), 0);
  return cert;
}

void writeCert(const std::filesystem::path& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  PEM_write_X509(f, cert);
  std::fclose(f);
}

void writeKey(const std::filesystem::path& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

// A private CA the client trusts, in a fresh temporary directory.
class TLSPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = (std::filesystem::temp_directory_path() / "larkwire-tls-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    dir_ = dir;
    ca_key_ = makeKey();
    ca_ = makeCert({.common_name = "larkwire test CA", .alt_names = nullptr, .is_ca = true}, ca_key_.get(), nullptr,
                   nullptr);
    writeCert(dir_ / "ca.pem", ca_.get());
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Starts a stand-in that serves `recipe`'s certificate (signed by the CA, or self-signed)
  // and makes a client that trusts the CA; gives the construction's error.
  Error connect(const CertRecipe& recipe, bool signed_by_ca) {
    KeyPtr key = makeKey();
    CertPtr cert = signed_by_ca ? makeCert(recipe, key.get(), ca_.get(), ca_key_.get())
                                : makeCert(recipe, key.get(), nullptr, nullptr);
    writeCert(dir_ / "cert.pem", cert.get());
    writeKey(dir_ / "key.pem", key.get());
    const std::string token = testing::randomToken();
    auto [server, err] = standin::Server::Start(
        {.Token = token, .CertFile = (dir_ / "cert.pem").string(), .KeyFile = (dir_ / "key.pem").string()});
    EXPECT_FALSE(err) << err;
    if (err) return err;
    auto http = std::make_shared<HttpClient>(HttpOptions{.BaseURL = server->BaseURL(), .CAFile = (dir_ / "ca.pem")});
    auto [bot, bot_err] = NewBotAPIWithClient(token, http);
    EXPECT_EQ(bot == nullptr, static_cast<bool>(bot_err));
    if (bot_err) {
      EXPECT_EQ(bot_err.kind(), ErrorKind::Transport);
      EXPECT_THAT(bot_err.message(), StartsWith("Post \"" + server->BaseURL() + "/bot<redacted>/getMe\": "));
      EXPECT_THAT(bot_err.message(), Not(HasSubstr(token)));
      EXPECT_TRUE(server->Requests().empty());  // refused during the handshake
    }
    return bot_err;
  }

  std::filesystem::path dir_;
  KeyPtr ca_key_;
  CertPtr ca_;
};

TEST_F(TLSPeers, AcceptsOnlyATrustedCertificateForTheDialledHost) {
  struct Case {
    const char* name;
    CertRecipe recipe;
    bool signed_by_ca;
    const char* want;  // a stable part of the error; "" when the connection must succeed
  };
  const Case cases[] = {
      {"trusted, for 127.0.0.1", {.common_name = "127.0.0.1", .alt_names = "IP:127.0.0.1"}, true, ""},
      {"trusted, for another host",
       {.common_name = "wrong.example", .alt_names = "DNS:wrong.example"},
       true,
       "SSL peer certificate or SSH remote key was not OK (SSL: no alternative certificate subject name matches "
       "target host name '127.0.0.1')"},
      {"trusted, another host in the common name only",
       {.common_name = "wrong.example", .alt_names = nullptr},
       true,
       "SSL peer certificate or SSH remote key was not OK (SSL: certificate subject name 'wrong.example' does not "
       "match target host name '127.0.0.1')"},
      {"self-signed, for 127.0.0.1",
       {.common_name = "127.0.0.1", .alt_names = "IP:127.0.0.1"},
       false,
       "SSL certificate problem: self"},
      {"trusted, expired",
       {.common_name = "127.0.0.1", .alt_names = "IP:127.0.0.1", .valid_from_days = -3, .valid_to_days = -1},
       true,
       "SSL certificate problem: certificate has expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error err = connect(c.recipe, c.signed_by_ca);
    if (*c.want == '\0') {
      EXPECT_FALSE(err) << err;
    } else {
      EXPECT_THAT(err.message(), HasSubstr(c.want));
    }
  }
}

}  // namespace
}  // namespace larkwire
