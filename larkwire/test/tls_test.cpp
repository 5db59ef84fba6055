// TLS peers are verified: the stand-in serves certificates made here, and only one that a
// trusted CA issued for the host the client dialled is accepted.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "test_support.hpp"

namespace larkwire {
namespace {

using testing::CertRecipe;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::TestCert;

// A private CA the client trusts, in a fresh temporary directory.
class TLSPeers : public ::testing::Test {
 protected:
  void SetUp() override { ca_.writeCert(ca_file()); }
  std::string ca_file() const { return (dir_.path() / "ca.pem").string(); }

  // Starts a stand-in that serves `recipe`'s certificate (signed by the CA, or self-signed)
  // and makes a client that trusts the CA; gives the construction's error.
  Error connect(const CertRecipe& recipe, bool signed_by_ca) {
    const testing::CertFiles files(TestCert(recipe, signed_by_ca ? &ca_ : nullptr));
    const std::string token = testing::randomToken();
    auto [server, err] = standin::Server::Start({.Token = token, .CertFile = files.cert(), .KeyFile = files.key()});
    EXPECT_FALSE(err) << err;
    if (err) return err;
    auto http = std::make_shared<HttpClient>(HttpOptions{.BaseURL = server->BaseURL(), .CAFile = ca_file()});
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

  testing::TempDir dir_;
  TestCert ca_{{.common_name = "larkwire test CA", .alt_names = nullptr, .is_ca = true}};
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

// A CA file that cannot serve is named in the error, and an untrusted certificate says
// where trust comes from.
TEST_F(TLSPeers, ACAFileThatCannotServeIsNamedAndAnUntrustedPeerSaysWhatToDo) {
  const testing::CertFiles files(TestCert({.common_name = "127.0.0.1", .alt_names = "IP:127.0.0.1"}, &ca_));
  const std::string token = testing::randomToken();
  auto [server, err] = standin::Server::Start({.Token = token, .CertFile = files.cert(), .KeyFile = files.key()});
  ASSERT_FALSE(err) << err;
  const std::string missing = (dir_.path() / "no-such-ca.pem").string();
  const std::string not_pem = (dir_.path() / "not-pem.txt").string();
  std::ofstream(not_pem) << "this is not a certificate\n";
  const std::string other_ca = (dir_.path() / "other-ca.pem").string();
  TestCert({.common_name = "another CA", .alt_names = nullptr, .is_ca = true}).writeCert(other_ca);
  struct Case {
    const char* name;
    std::string ca_file;
    std::string want;
  };
  const Case cases[] = {
      {"missing", missing, "the CA file \"" + missing + "\" (HttpOptions::CAFile) is missing or holds no PEM"},
      {"not PEM", not_pem, "the CA file \"" + not_pem + "\" (HttpOptions::CAFile) is missing or holds no PEM"},
      {"another CA", other_ca,
       "check that the CA file \"" + other_ca + "\" (HttpOptions::CAFile) holds the CA that signed"},
      {"the system's CAs", "", "set HttpOptions::CAFile to that CA's PEM file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto http = std::make_shared<HttpClient>(HttpOptions{.BaseURL = server->BaseURL(), .CAFile = c.ca_file});
    auto [bot, bot_err] = NewBotAPIWithClient(token, http);
    EXPECT_EQ(bot_err.kind(), ErrorKind::Transport);
    EXPECT_THAT(bot_err.hint(), HasSubstr(c.want));
    EXPECT_EQ(bot_err.describe(), bot_err.message() + "; " + bot_err.hint());
  }
}

}  // namespace
}  // namespace larkwire
