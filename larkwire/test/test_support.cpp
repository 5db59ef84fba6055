/*
 * Backs the helpers the tests share: error matching, tokens, log capture, temporary directories
 * and certificates. A matcher compares an Error with an ErrorWant field by field, and
 * describeError prints the actual side. Both log helpers go through SetLogSink, which holds the
 * sink for the shared logger. For certificates, makeCert turns a CertRecipe into an X509 held by a
 * TestCert, and CertFiles writes its PEM files into a TempDir. Problems met on the way are
 * reported as test failures, not thrown.
 */
#include "test_support.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

namespace larkwire::testing {

std::string_view kindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::None:
      return "None";
    case ErrorKind::Invalid:
      return "Invalid";
    case ErrorKind::Transport:
      return "Transport";
    case ErrorKind::Status:
      return "Status";
    case ErrorKind::Service:
      return "Service";
    case ErrorKind::Decode:
      return "Decode";
    case ErrorKind::Encode:
      return "Encode";
    case ErrorKind::IO:
      return "IO";
    case ErrorKind::Memory:
      return "Memory";
    case ErrorKind::BadResult:
      return "BadResult";
  }
  // With no default label above, a compiler can warn about a kind that was left out; a value
  // outside the enumerators ends here.
  return "?";
}

namespace {

class ErrorMatcher : public ::testing::MatcherInterface<const Error&> {
 public:
  explicit ErrorMatcher(ErrorWant want) : want_(std::move(want)) {}

  // The actual error goes to the listener before the comparison, because the chain of && stops at
  // the first difference and would not say which field it was.
  bool MatchAndExplain(const Error& err, ::testing::MatchResultListener* listener) const override {
    *listener << "the error is " << describeError(err);
    return err.kind() == want_.kind && want_.text.Matches(err.message()) && err.status() == want_.status &&
           err.errorCode() == want_.code && err.description() == want_.description &&
           err.retryAfter() == want_.retry_after && err.migrateToChatID() == want_.migrate_to_chat_id &&
           err.reason() == want_.reason;
  }
  void DescribeTo(std::ostream* os) const override {
    if (want_.kind == ErrorKind::None) {
      *os << "is the absent error";
      return;
    }
    *os << "is the error {kind " << kindName(want_.kind) << ", text that ";
    want_.text.DescribeTo(os);
    *os << ", status " << want_.status << ", errorCode " << want_.code << ", description \"" << want_.description
        << "\", retryAfter " << want_.retry_after << ", migrateToChatID " << want_.migrate_to_chat_id << ", reason \""
        << want_.reason << "\"}";
  }
  void DescribeNegationTo(std::ostream* os) const override {
    *os << "is not ";
    DescribeTo(os);
  }

 private:
  ErrorWant want_;
};

}  // namespace

std::string describeError(const Error& err) {
  std::ostringstream os;
  os << "{kind " << kindName(err.kind()) << ", text \"" << err.message() << "\", status " << err.status()
     << ", errorCode " << err.errorCode() << ", description \"" << err.description() << "\", retryAfter "
     << err.retryAfter() << ", migrateToChatID " << err.migrateToChatID() << ", reason \"" << err.reason() << "\"}";
  return os.str();
}

::testing::Matcher<const Error&> IsError(ErrorWant want) {
  // MakeMatcher takes ownership of the raw pointer.
  return ::testing::MakeMatcher(new ErrorMatcher(std::move(want)));
}

std::optional<std::string> header(const standin::RecordedRequest& request, std::string_view name) {
  for (const auto& [k, v] : request.Headers) {
    // strcasecmp needs a terminated string, which a string_view does not promise, hence the copy.
    // With repeated headers the first one wins.
    if (strcasecmp(k.c_str(), std::string(name).c_str()) == 0) {
      return v;
    }
  }
  return std::nullopt;
}

std::string freshToken() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
  std::random_device rd;
  std::mt19937_64 rng(rd());
  // The remainder is 0 to 899999999, so the number before the colon always has nine digits.
  std::string token = std::to_string(100000000 + rng() % 900000000) + ":";
  for (int i = 0; i < 35; ++i) {
    // sizeof counts the terminating NUL, so 65 - 1 leaves indexes 0 to 63 and the NUL is never
    // picked.
    token += kChars[rng() % (sizeof kChars - 1)];
  }
  return token;
}

std::string randomToken() {
  // A variable that is set but empty counts as unset.
  if (const char* fixed = std::getenv("LARKWIRE_TEST_TOKEN"); fixed != nullptr && *fixed != '\0') {
    return fixed;
  }
  return freshToken();
}

std::string wrongToken() {
  const std::string accepted = randomToken();
  std::string token = freshToken();
  while (token == accepted) {
    token = freshToken();
  }
  return token;
}

ScopedLogSink::ScopedLogSink(LogSink sink) { SetLogSink(std::move(sink)); }

// Puts in an empty sink, not the one installed before, so scopes must not nest: the end of the
// inner one would also end the outer one's capture.
ScopedLogSink::~ScopedLogSink() { SetLogSink({}); }

// The sink captures this and may run as soon as it is installed, so mutex_ and lines_ must be
// declared, and thus built, before sink_.
LogCapture::LogCapture()
    : sink_([this](std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
      }) {}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

TempDir::TempDir() {
  // mkdtemp needs the six X's at the end and overwrites them in place, so it gets a writable
  // string.
  std::string dir = (std::filesystem::temp_directory_path() / "larkwire-test-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory";
    // path_ stays empty, which tells the destructor that there is nothing to remove.
    return;
  }
  path_ = dir;
}

TempDir::~TempDir() {
  if (path_.empty()) {
    return;
  }
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, which would end the process
  // from a destructor.
  std::filesystem::remove_all(path_, ignored);
}

namespace {

template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, FreeWith<X509_free>>;

// A certificate for `key`, signed by `issuer_key` under `issuer` (itself when null).
CertPtr makeCert(const CertRecipe& recipe, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key) {
  CertPtr cert(X509_new());
  // Shared by all calls, so certificates from one issuer get different serial numbers.
  static long serial = 1;
  // The field counts from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), recipe.valid_from_days * 86400);
  // An offset in seconds from now: valid_to_days = -1 gives -86400, a certificate that expired a
  // day ago.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), recipe.valid_to_days * 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(recipe.common_name), -1,
                             -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  // The subject must be filled in by now, since a self-signed certificate copies its own name
  // here.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, signer, cert.get(), nullptr, nullptr, 0);
  auto add = [&](int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // Leaves only the lambda: the test is marked failed, but makeCert goes on without this
    // extension.
    ASSERT_NE(ext, nullptr) << value;
    // The certificate takes a copy, so ext is still ours to free.
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  };
  add(NID_basic_constraints, recipe.is_ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  add(NID_key_usage, recipe.is_ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  if (recipe.alt_names != nullptr) {
    add(NID_subject_alt_name, recipe.alt_names);
  }
  // Signing comes last because the signature covers all the fields set above.
  EXPECT_GT(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()), 0);
  return cert;
}

}  // namespace

struct TestCert::Parts {
  KeyPtr key;
  CertPtr cert;
};

// The issuer is used only during construction and need not outlive it.
TestCert::TestCert(const CertRecipe& recipe, const TestCert* issuer) : parts_(std::make_unique<Parts>()) {
  parts_->key = KeyPtr(EVP_EC_gen("P-256"));
  parts_->cert = issuer != nullptr
                     ? makeCert(recipe, parts_->key.get(), issuer->parts_->cert.get(), issuer->parts_->key.get())
                     : makeCert(recipe, parts_->key.get(), nullptr, nullptr);
}

// Defaulted here, where Parts is complete, as unique_ptr needs to delete it.
TestCert::~TestCert() = default;

void TestCert::writeCert(const std::filesystem::path& path) const {
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  PEM_write_X509(f, parts_->cert.get());
  std::fclose(f);
}

void TestCert::writeKey(const std::filesystem::path& path) const {
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  // No cipher and no passphrase: the key is written unencrypted.
  PEM_write_PrivateKey(f, parts_->key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

CertFiles::CertFiles(const TestCert& cert) {
  // The parameter hides the method of the same name, hence this->.
  cert.writeCert(this->cert());
  cert.writeKey(key());
}

}  // namespace larkwire::testing
