#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "larkwire/bot.hpp"
#include "larkwire/helpers.hpp"
#include "test_support.hpp"

namespace larkwire {
namespace {

using testing::HasError;
using ::testing::HasSubstr;
using testing::LogCapture;
using ::testing::MatchesRegex;
using ::testing::Not;

// A certificate-shaped text; its CR LF and "--" lines must reach the service unchanged.
constexpr std::string_view kPEM =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBszCCAVmgAwIBAgIUQ2VydGlmaWNhdGUgZm9yIHRlc3Rz\r\n"
    "--not-a-boundary--\n"
    "-----END CERTIFICATE-----\n";

// Carries a description so that the upload test can tell a decoded envelope from a default one.
constexpr std::string_view kTrueAnswer = R"({"ok":true,"result":true,"description":"Webhook was set"})";

using testing::header;

// The message of a log line, after its "YYYY/MM/DD HH:MM:SS " prefix.
std::string message(const std::string& line) { return line.size() > 20 ? line.substr(20) : line; }

// Runs the test body with the working directory set to dir, and restores it.
class WorkingDirectory {
 public:
  // The old directory is saved in the initializer, before the body changes it. The working
  // directory belongs to the whole process, so a relative path used anywhere during this object's
  // life resolves against dir.
  explicit WorkingDirectory(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() { std::filesystem::current_path(saved_); }
  // A copy would restore the directory a second time, at the end of its own scope.
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};

class Queries : public testing::StandinSuite {
 protected:
  // This hides the base class's static function of the same name, so the base version has to be
  // called by hand here and in TearDownTestSuite.
  static void SetUpTestSuite() {
    StandinSuite::SetUpTestSuite();
    std::string pattern = (std::filesystem::temp_directory_path() / "larkwire-queries-XXXXXX").string();
    // mkdtemp writes the chosen name over the XXXXXX in place, which is why pattern is a
    // modifiable string and not a literal.
    dir_ = new std::filesystem::path(::mkdtemp(pattern.data()));
    std::filesystem::create_directory(*dir_ / "tests");
    // Binary mode keeps the lone LF and the CR LF of kPEM as they are. The temporary stream closes
    // at the end of this statement, so the file is complete before a test reads it.
    std::ofstream(*dir_ / "tests" / "cert.pem", std::ios::binary) << kPEM;
  }
  static void TearDownTestSuite() {
    // The directory goes first, while dir_ still holds its path.
    std::filesystem::remove_all(*dir_);
    delete dir_;
    StandinSuite::TearDownTestSuite();
  }
  void SetUp() override {
    StandinSuite::SetUp();
    bot_ = bot();
    // A fatal failure in SetUp makes the framework skip the test body, so the tests can use bot_
    // without a check of their own.
    ASSERT_NE(bot_, nullptr);
    server().ClearRequests();  // forget the getMe of construction
  }

  // Answers the next request of method with body (status 200 unless given).
  static void answer(std::string method, std::string_view body, int status = 0) {
    ASSERT_FALSE(server().InjectFault(
        {.Method = std::move(method), .Send = standin::faults::Answer{.Status = status, .Body = std::string(body)}}));
  }

  // The one request the service received.
  static standin::RecordedRequest onlyRequest() {
    // ASSERT macros need a void function, so a wrong count is reported with EXPECT. With no
    // request at all, an empty record comes back and the caller's comparisons fail without
    // touching front() of an empty list.
    auto requests = server().Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? standin::RecordedRequest{} : requests.front();
  }

  static const std::filesystem::path& dir() { return *dir_; }

  std::shared_ptr<BotAPI> bot_;

 private:
  // A plain pointer, because the directory's life follows the suite and not a single test: set in
  // SetUpTestSuite, freed in TearDownTestSuite, and null outside that span.
  static inline std::filesystem::path* dir_ = nullptr;
};

// The call takes the bot as an argument and returns only the error, so that methods with different
// result types fit in one table. The body is the encoded form, compared byte for byte.
struct FormCase {
  const char* name;
  std::function<Error(const BotAPI&)> call;
  std::string method;
  std::string body;
};

// The table fixes three rules of the form. Fields go out in key order, reserved characters are
// percent-encoded, and an offset, limit or connection count left at its default is omitted, while
// file_id is sent even when empty.
TEST_F(Queries, PostTheirExactFormFields) {
  const FormCase cases[] = {
      {"file id", [](const BotAPI& b) { return b.GetFile({.FileID = "AgADBAAD-x_1"}).error; }, "getFile",
       "file_id=AgADBAAD-x_1"},
      {"empty file id is still sent", [](const BotAPI& b) { return b.GetFile({}).error; }, "getFile", "file_id="},
      {"profile photos of a user",
       [](const BotAPI& b) { return b.GetUserProfilePhotos(NewUserProfilePhotos(42)).error; }, "getUserProfilePhotos",
       "user_id=42"},
      {"offset and a negative limit",
       [](const BotAPI& b) {
         auto c = NewUserProfilePhotos(42);
         // Offset is set before Limit, yet the expected body is limit=-1&offset=2&user_id=42: the
         // order comes from the keys, not from the assignments.
         c.Offset = 2;
         c.Limit = -1;
         return b.GetUserProfilePhotos(c).error;
       },
       "getUserProfilePhotos", "limit=-1&offset=2&user_id=42"},
      {"widest user id", [](const BotAPI& b) { return b.GetUserProfilePhotos(NewUserProfilePhotos(INT64_MIN)).error; },
       "getUserProfilePhotos", "user_id=-9223372036854775808"},
      {"webhook", [](const BotAPI& b) { return b.SetWebhook(NewWebhook("https://example.com/hook?a=1")).error; },
       "setWebhook", "url=https%3A%2F%2Fexample.com%2Fhook%3Fa%3D1"},
      {"webhook with max connections",
       [](const BotAPI& b) {
         auto c = NewWebhook("https://example.com/hook");
         c.MaxConnections = 40;
         return b.SetWebhook(c).error;
       },
       "setWebhook", "max_connections=40&url=https%3A%2F%2Fexample.com%2Fhook"},
      {"negative max connections are sent",
       [](const BotAPI& b) {
         auto c = NewWebhook("https://example.com/hook");
         // A negative count is sent as it stands. A test for "greater than zero" in place of "not
         // zero" would drop it.
         c.MaxConnections = -3;
         return b.SetWebhook(c).error;
       },
       "setWebhook", "max_connections=-3&url=https%3A%2F%2Fexample.com%2Fhook"},
      {"webhook with a secret token",
       [](const BotAPI& b) {
         auto c = NewWebhook("https://example.com/hook");
         // The underscore and the hyphen go out unescaped, and secret_token sorts before url.
         c.SecretToken = "Se_cr-3t";
         return b.SetWebhook(c).error;
       },
       "setWebhook", "secret_token=Se_cr-3t&url=https%3A%2F%2Fexample.com%2Fhook"},
      {"empty certificate takes the form road",
       [](const BotAPI& b) { return b.SetWebhook(NewWebhookWithCert("https://example.com/hook", FileValue{})).error; },
       "setWebhook", "url=https%3A%2F%2Fexample.com%2Fhook"},
      {"webhook removal", [](const BotAPI& b) { return b.RemoveWebhook().error; }, "setWebhook", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the requests of earlier cases would pile up and onlyRequest() would fail from
    // the second case on.
    server().ClearRequests();
    // The result is a bare true even for getFile and getUserProfilePhotos, so the check below also
    // requires that a result which is not an object is no error for them.
    answer(c.method, R"({"ok":true,"result":true})");
    EXPECT_FALSE(c.call(*bot_));
    auto r = onlyRequest();
    EXPECT_EQ(r.BotMethod, c.method);
    // This holds for the webhook removal too, whose body is empty.
    EXPECT_EQ(header(r, "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.Body, c.body);
  }
}

TEST_F(Queries, GetFileDecodesTheAnswer) {
  answer("getFile", R"({"ok":true,"result":{"file_id":"abc","file_size":1234,"file_path":"documents/file_7.txt"}})");
  auto [file, err] = bot_->GetFile({.FileID = "abc"});
  ASSERT_FALSE(err) << err;
  EXPECT_EQ(file.FileID, "abc");
  EXPECT_EQ(file.FileSize, 1234);
  EXPECT_EQ(file.FilePath, "documents/file_7.txt");
}

TEST_F(Queries, GetUserProfilePhotosDecodesTheAnswer) {
  // A count of 3 beside an empty list shows that TotalCount is taken from the answer and not
  // worked out from Photos.
  answer("getUserProfilePhotos", R"({"ok":true,"result":{"total_count":3,"photos":[]}})");
  auto [none, none_err] = bot_->GetUserProfilePhotos(NewUserProfilePhotos(42));
  ASSERT_FALSE(none_err) << none_err;
  EXPECT_EQ(none.TotalCount, 3);
  EXPECT_TRUE(none.Photos.empty());

  // The outer list holds photos and the inner one the sizes of a photo, so this answer is one
  // photo in two sizes. The first size has no file_size, which must not stop the decoding.
  answer("getUserProfilePhotos",
         R"({"ok":true,"result":{"total_count":1,"photos":[[{"file_id":"s","width":90,"height":90},)"
         R"({"file_id":"m","width":320,"height":320,"file_size":999}]]}})");
  auto [one, one_err] = bot_->GetUserProfilePhotos(NewUserProfilePhotos(42));
  ASSERT_FALSE(one_err) << one_err;
  EXPECT_EQ(one.TotalCount, 1);
  ASSERT_EQ(one.Photos.size(), 1u);
  ASSERT_EQ(one.Photos[0].size(), 2u);
  EXPECT_EQ(one.Photos[0][1].FileID, "m");
  EXPECT_EQ(one.Photos[0][1].Width, 320);
}

// The same refusal arrives once with HTTP status 400 and once with the default status and ok
// false. The expected error text differs between the two, but description() gives the service's
// full words in both.
TEST_F(Queries, PassOnTheEngineErrorsBesideAnEmptyRecord) {
  struct ErrorCase {
    const char* name;
    int status;
    std::string_view body;
    const char* want;
  };
  const ErrorCase cases[] = {
      {"status", 400, R"({"ok":false,"error_code":400,"description":"Bad Request: file not found"})", "Bad Request"},
      {"ok false", 0, R"({"ok":false,"error_code":400,"description":"Bad Request: file not found"})",
       "Bad Request: file not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer("getFile", c.body, c.status);
    auto [file, err] = bot_->GetFile({.FileID = "abc"});
    EXPECT_THAT(err, HasError(c.want));
    EXPECT_EQ(err.description(), "Bad Request: file not found");
    // The record beside an error must be at its defaults, so a caller who overlooks the error
    // finds no half-filled data.
    EXPECT_EQ(file.FileID, "");

    answer("getUserProfilePhotos", c.body, c.status);
    auto [photos, photos_err] = bot_->GetUserProfilePhotos(NewUserProfilePhotos(42));
    EXPECT_THAT(photos_err, HasError(c.want));
    EXPECT_EQ(photos.TotalCount, 0);
  }
}

// With Debug on, a query logs three lines in a fixed order: the method with the raw answer, the
// request fields, and the decoded response.
TEST_F(Queries, DebugLogsTheQueryContextBesideTheMethodsBodyLine) {
  struct DebugCase {
    const char* name;
    std::function<Error(const BotAPI&)> call;
    std::string method;
    std::string_view body;
    std::string req;
  };
  const DebugCase cases[] = {
      {"file", [](const BotAPI& b) { return b.GetFile({.FileID = "abc"}).error; }, "getFile",
       R"({"ok":true,"result":{"file_id":"abc","file_path":"test/test.txt"}})", "GetFile req : map[file_id:[abc]]"},
      {"profile photos",
       [](const BotAPI& b) {
         auto c = NewUserProfilePhotos(42);
         c.Offset = 2;
         c.Limit = -1;
         return b.GetUserProfilePhotos(c).error;
       },
       "getUserProfilePhotos", R"({"ok":true,"result":{"total_count":0,"photos":[]}})",
       "GetUserProfilePhoto req : map[limit:[-1] offset:[2] user_id:[42]]"},
  };
  bot_->Debug = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer(c.method, c.body);
    std::vector<std::string> lines;
    {
      // The capture covers just the call; the lines are copied out with their time prefix removed,
      // since that part changes from run to run.
      LogCapture capture;
      EXPECT_FALSE(c.call(*bot_));
      for (const auto& line : capture.lines()) {
        lines.push_back(message(line));
      }
    }
    // The first word of the request line also opens the response line. "GetUserProfilePhoto req :
    // ..." gives "GetUserProfilePhoto", which differs from the method's name, so it can't be
    // derived from c.method.
    std::string context = c.req.substr(0, c.req.find(' '));
    // Fatal, because the checks below index the first three lines.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], c.method + " " + std::string(c.body) + "\n");
    EXPECT_EQ(lines[1], c.req + "\n");
    EXPECT_THAT(lines[2], MatchesRegex(context + " resp: \\{.*\\}\n"));
  }
}

TEST(FileLink, JoinsBaseTokenAndPathUnescaped) {
  struct LinkCase {
    const char* name;
    std::string path;
    std::string base;
    std::string want;
  };
  const LinkCase cases[] = {
      {"service", "test/test.txt", "", "https://api.telegram.org/file/bot123:tok-en_x/test/test.txt"},
      {"other base", "test/test.txt", "https://127.0.0.1:8443",
       "https://127.0.0.1:8443/file/bot123:tok-en_x/test/test.txt"},
      {"no escaping", "a b/%20?x#y", "", "https://api.telegram.org/file/bot123:tok-en_x/a b/%20?x#y"},
      {"empty path", "", "", "https://api.telegram.org/file/bot123:tok-en_x/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    File file{.FilePath = c.path};
    // An empty base stands for the call without a second argument, so those cases test the default
    // address rather than an empty string passed as the base.
    EXPECT_EQ(c.base.empty() ? file.Link("123:tok-en_x") : file.Link("123:tok-en_x", c.base), c.want);
  }
}

// IsLocalPath() looks only at whether the path is absolute, while LocalPath() also refuses a path
// with a "." or ".." segment or a NUL byte and returns "". Whole segments count: "/var/a..b/.c"
// passes, "/var/.." does not. The NUL case gives its length, 8, because a string built from the
// bare literal would end at "/var/x".
TEST(FileLink, TellsAbsoluteLocalServerPathsApart) {
  struct LocalCase {
    const char* name;
    std::string path;
    bool local;
    std::string want;
  };
  const LocalCase cases[] = {
      {"local server", "/var/lib/telegram-bot-api/123:tok/documents/file_1.pdf", true,
       "/var/lib/telegram-bot-api/123:tok/documents/file_1.pdf"},
      {"relative", "documents/file_1.pdf", false, ""},
      {"empty", "", false, ""},
      {"dot-dot segment", "/var/lib/x/../../etc/passwd", true, ""},
      {"dot segment", "/var/./x", true, ""},
      {"trailing dot-dot", "/var/..", true, ""},
      {"dots inside a name", "/var/a..b/.c", true, "/var/a..b/.c"},
      {"NUL byte", std::string("/var/x\0y", 8), true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    File file{.FilePath = c.path};
    EXPECT_EQ(file.IsLocalPath(), c.local);
    EXPECT_EQ(file.LocalPath(), c.want);
  }
  // Link keeps its form for any path.
  EXPECT_EQ(File{.FilePath = "/a/b"}.Link("1:t"), "https://api.telegram.org/file/bot1:t//a/b");
}

TEST_F(Queries, WebhookWithCertificateIsUploadedAsMultipart) {
  answer("setWebhook", kTrueAnswer);
  // The config is built before the working directory changes, so the relative path has to be
  // resolved when SetWebhook runs, not here.
  auto config = NewWebhookWithCert("https://example.com/hook", "tests/cert.pem");
  config.MaxConnections = 40;
  Result<APIResponse> result;
  {
    WorkingDirectory cwd(dir());
    result = bot_->SetWebhook(config);
  }
  ASSERT_FALSE(result.error) << result.error;
  EXPECT_TRUE(result.value.Ok);
  EXPECT_EQ(result.value.Description, "Webhook was set");

  auto r = onlyRequest();
  EXPECT_EQ(r.BotMethod, "setWebhook");
  auto type = header(r, "Content-Type").value_or("");
  ASSERT_THAT(type, MatchesRegex("multipart/form-data; boundary=[0-9a-f]{60}"));
  // The boundary differs between uploads, so it is taken from the header, after the first "=", and
  // used to rebuild the exact expected body.
  std::string b = type.substr(type.find('=') + 1);
  // The plain fields come first in key order and the certificate last. The filename is the path as
  // given, folder included, and the certificate's own line ends and "--" line stay untouched
  // between the boundaries.
  EXPECT_EQ(r.Body, "--" + b + "\r\nContent-Disposition: form-data; name=\"max_connections\"\r\n\r\n40\r\n--" + b +
                        "\r\nContent-Disposition: form-data; name=\"url\"\r\n\r\nhttps://example.com/hook\r\n--" + b +
                        "\r\nContent-Disposition: form-data; name=\"certificate\"; filename=\"tests/cert.pem\"\r\n"
                        "Content-Type: application/octet-stream\r\n\r\n" +
                        std::string(kPEM) + "\r\n--" + b + "--\r\n");
  EXPECT_EQ(header(r, "Content-Length"), std::to_string(r.Body.size()));
}

TEST_F(Queries, WebhookUploadErrorsGiveAnEmptyEnvelope) {
  answer("setWebhook", R"({"ok":false,"error_code":400,"description":"Bad Request: bad webhook"})", 400);
  WorkingDirectory cwd(dir());
  auto [env, err] = bot_->SetWebhook(NewWebhookWithCert("https://example.com/hook", "tests/cert.pem"));
  EXPECT_THAT(err, HasError("Bad Request: bad webhook"));
  EXPECT_EQ(err.status(), 400);
  EXPECT_FALSE(env.Ok);
  EXPECT_EQ(env.Description, "");

  // Drops the refused upload above, so that the empty list below proves the unreadable file
  // stopped the call before anything was sent.
  server().ClearRequests();
  auto [missing_env, missing_err] = bot_->SetWebhook(NewWebhookWithCert("https://example.com/hook", "tests/none.pem"));
  EXPECT_THAT(missing_err, HasError("open tests/none.pem: No such file or directory"));
  EXPECT_TRUE(server().Requests().empty());
}

// The first three URLs do not parse: "%zz" is no hex escape, the host has a space, and the bracket
// is never closed. The last config sets no URL at all. All four must give the same error, with or
// without a certificate.
TEST_F(Queries, WebhookWithoutAURLIsRefusedBeforeSending) {
  struct AbsentCase {
    const char* name;
    WebhookConfig config;
  };
  const AbsentCase cases[] = {
      {"form road", NewWebhook("https://example.com/%zz")},
      {"upload road", NewWebhookWithCert("https://exa mple.com/hook", "tests/cert.pem")},
      {"upload of bytes", NewWebhookWithCert("http://[::1/hook", FileBytes{.Name = "cert.pem", .Bytes = "x"})},
      {"never set", WebhookConfig{.MaxConnections = 40}},
  };
  // The certificate exists from here, so an error can't come from failing to open it.
  WorkingDirectory cwd(dir());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Checks the premise of the case: the config's URL is already empty before SetWebhook sees it.
    ASSERT_FALSE(c.config.URL.has_value());
    auto [env, err] = bot_->SetWebhook(c.config);
    EXPECT_THAT(err, HasError("setWebhook: the webhook URL is absent or did not parse"));
    EXPECT_EQ(err.kind(), ErrorKind::Invalid);
    EXPECT_FALSE(env.Ok);
  }
  // One check after the loop is enough, since SetUp cleared the list and no case may add to it.
  EXPECT_TRUE(server().Requests().empty());
}

// A webhook URL commonly ends with the bot's token; neither the debug lines
// nor the errors of either road may show it.
TEST_F(Queries, WebhookTokenNeverReachesALogLineOrAnError) {
  const std::string link = "https://example.com/hook/" + token();
  const std::string quoted = "https://example.com/hook/<redacted>";
  std::string form_link = "https%3A%2F%2Fexample.com%2Fhook%2F" + token();
  // The colon of "https:" is already written as %3A above, so the first ":" found is the one
  // inside the token. The form encodes it too, and the search in the sent body would miss without
  // this.
  form_link.replace(form_link.find(':'), 1, "%3A");
  struct MaskCase {
    const char* name;
    bool certificate;
    int status;
    std::string body;
    std::string want_error;  // "" for success
  };
  // Each answer echoes the full link, so the token comes back from the service as well as going
  // out. At status 400 the form road gives the short "Bad Request" and logs no body line, while
  // the upload road gives the whole description and logs one.
  const MaskCase cases[] = {
      {"form, set", false, 0, R"({"ok":true,"result":true,"description":"Webhook was set to )" + link + "\"}", ""},
      {"upload, set", true, 0, R"({"ok":true,"result":true,"description":"Webhook was set to )" + link + "\"}", ""},
      {"form, ok false", false, 0,
       R"({"ok":false,"error_code":400,"description":"Bad Request: bad webhook )" + link + "\"}",
       "Bad Request: bad webhook " + quoted},
      {"form, status", false, 400,
       R"({"ok":false,"error_code":400,"description":"Bad Request: bad webhook )" + link + "\"}", "Bad Request"},
      {"upload, ok false", true, 0,
       R"({"ok":false,"error_code":400,"description":"Bad Request: bad webhook )" + link + "\"}",
       "Bad Request: bad webhook " + quoted},
      {"upload, status", true, 400,
       R"({"ok":false,"error_code":400,"description":"Bad Request: bad webhook )" + link + "\"}",
       "Bad Request: bad webhook " + quoted},
  };
  bot_->Debug = true;
  WorkingDirectory cwd(dir());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().ClearRequests();
    answer("setWebhook", c.body, c.status);
    Result<APIResponse> result;
    std::vector<std::string> lines;
    {
      LogCapture capture;
      result = c.certificate ? bot_->SetWebhook(NewWebhookWithCert(link, "tests/cert.pem"))
                             : bot_->SetWebhook(NewWebhook(link));
      // Copied out before the capture's scope ends, so the checks run with logging back to normal.
      lines = capture.lines();
    }
    // The token did go out, inside the URL field.
    ASSERT_THAT(onlyRequest().Body, HasSubstr(c.certificate ? link : "url=" + form_link));

    // The body line of the answer, except where the form road stops at a bad status.
    ASSERT_EQ(lines.size(), c.status != 0 && !c.certificate ? 0u : 1u);
    for (const auto& line : lines) {
      EXPECT_THAT(line, Not(HasSubstr(token())));
      // Finding the masked link shows that the line did carry the URL; the absence of the token
      // alone would also hold for a line that left the URL out.
      EXPECT_THAT(line, HasSubstr(quoted));
    }
    if (c.want_error.empty()) {
      EXPECT_FALSE(result.error) << result.error;
      continue;
    }
    EXPECT_THAT(result.error, HasError(c.want_error));
    // The description is masked in each failing case, even where the error text is too short to
    // contain the link.
    EXPECT_EQ(result.error.description(), "Bad Request: bad webhook " + quoted);
  }
}

}  // namespace
}  // namespace larkwire
