#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "form.hpp"
#include "json_reader.hpp"
#include "larkwire/bot.hpp"
#include "larkwire/helpers.hpp"
#include "test_support.hpp"

namespace larkwire {
namespace {

using ::testing::ElementsAre;
using testing::ErrorWant;
using testing::HasError;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::IsError;
using testing::LogCapture;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// A small JPEG: start of image, a JFIF header, end of image.
constexpr std::string_view kJPEG("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9", 22);

// A config that gives what it is told and notes each operation asked of it.
struct SpyConfig : Fileable {
  std::string Method = "sendPhoto";
  Result<Values> FormValues;
  Result<Params> UploadParams;
  FileValue File;
  std::string Field = "photo";
  // Picks the road in Send: true has it post values() as a form, false has it upload getFile()
  // with params().
  bool UseExisting = false;
  mutable std::vector<std::string> Asked;

  std::string method() const override {
    note("method");
    return Method;
  }
  Result<Values> values() const override {
    note("values");
    return FormValues;
  }
  FileValue getFile() const override {
    note("getFile");
    return File;
  }
  std::string name() const override {
    note("name");
    return Field;
  }
  Result<Params> params() const override {
    note("params");
    return UploadParams;
  }
  bool useExistingFile() const override {
    note("useExistingFile");
    return UseExisting;
  }

 private:
  void note(const char* op) const { Asked.emplace_back(op); }
};

// The same, seen as a plain config only.
struct SpyChatConfig : Chattable {
  std::string Method = "sendMessage";
  Result<Values> FormValues;
  mutable std::vector<std::string> Asked;

  std::string method() const override {
    Asked.emplace_back("method");
    return Method;
  }
  Result<Values> values() const override {
    Asked.emplace_back("values");
    return FormValues;
  }
};

using testing::header;

// A plain config whose form values cannot be allocated.
struct HungryConfig : Chattable {
  std::string method() const override { return "sendMessage"; }
  // Send has to turn this exception into an Error of kind Memory and not let it escape.
  Result<Values> values() const override { throw std::bad_alloc(); }
};

class Send : public testing::StandinSuite {
 protected:
  static void SetUpTestSuite() {
    StandinSuite::SetUpTestSuite();
    // mkdtemp writes the final name over the six X in place, so the pattern has to be a writable
    // string.
    std::string pattern = (std::filesystem::temp_directory_path() / "larkwire-send-XXXXXX").string();
    dir_ = new std::filesystem::path(::mkdtemp(pattern.data()));
    photo_path_ = new std::string((*dir_ / "image.jpg").string());
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before a test reads it.
    std::ofstream(*photo_path_, std::ios::binary) << kJPEG;
  }
  // Goes in the reverse order of the setup: the directory is removed while dir_ still names it,
  // and the base suite ends last.
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*dir_);
    delete photo_path_;
    delete dir_;
    StandinSuite::TearDownTestSuite();
  }
  void SetUp() override {
    StandinSuite::SetUp();
    bot_ = bot();
    // A failed assertion here keeps the test body from running, so the tests use bot_ without a
    // null check.
    ASSERT_NE(bot_, nullptr);
    server().ClearRequests();  // forget the getMe of construction
  }

  static std::int64_t chatID() { return server().Options().ChatID; }
  static const std::string& photoPath() { return *photo_path_; }
  static const std::filesystem::path& dir() { return *dir_; }
  // The opening of the message of an upload that failed in transit: the quoted URL has a redaction
  // mark where the token would be, and a colon and a space follow it.
  std::string urlPrefix(std::string_view method) const {
    return "Post \"" + server().BaseURL() + "/bot<redacted>/" + std::string(method) + "\": ";
  }

  // A photo upload of the sample file from its path.
  SpyConfig photoUpload() const {
    SpyConfig c;
    c.UploadParams = {{{"chat_id", std::to_string(chatID())}, {"caption", "a \"cat\""}}, {}};
    c.File = FilePath{photoPath()};
    return c;
  }

  std::shared_ptr<BotAPI> bot_;

 private:
  static inline std::filesystem::path* dir_ = nullptr;
  static inline std::string* photo_path_ = nullptr;
};

TEST_F(Send, PlainConfigPostsItsFormAndGivesTheMessage) {
  SpyChatConfig cfg;
  cfg.FormValues = {{{"chat_id", {std::to_string(chatID())}}, {"text", {"hello & welcome"}}}, {}};
  auto [msg, err] = bot_->Send(cfg);
  ASSERT_FALSE(err) << err;
  // The values come before the method, so a config whose values fail is refused before its method
  // is asked for. The file roads ask for the method before the content.
  EXPECT_THAT(cfg.Asked, ElementsAre("values", "method"));
  EXPECT_GT(msg.MessageID, 0);
  EXPECT_EQ(msg.Text, "hello & welcome");
  ASSERT_NE(msg.Chat, nullptr);
  EXPECT_EQ(msg.Chat->ID, chatID());

  auto requests = server().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].BotMethod, "sendMessage");
  EXPECT_EQ(header(requests[0], "Content-Type"), "application/x-www-form-urlencoded");
  // The space becomes + and the ampersand %26; a bare ampersand would end the text field for a
  // reader of the form.
  EXPECT_EQ(requests[0].Body, "chat_id=" + std::to_string(chatID()) + "&text=hello+%26+welcome");
}

TEST_F(Send, MessageConfigTakesThePlainRoad) {
  auto [msg, err] = bot_->Send(NewMessage(chatID(), "from the constructor"));
  ASSERT_FALSE(err) << err;
  EXPECT_EQ(msg.Text, "from the constructor");
  auto requests = server().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].BotMethod, "sendMessage");
}

// A text message posts the same bytes with Debug off and on, a subclass's own
// values are kept, and a reused connection keeps each request's own headers and URL.
TEST_F(Send, MessageConfigPostsTheSameFormOnEveryRoad) {
  // Overriding values() has to win over the fields: own also carries another chat ID and the text
  // "ignored", and neither may show up in the body.
  struct OwnValues : MessageConfig {
    Result<Values> values() const override { return {{{"chat_id", {"7"}}, {"text", {"own"}}}, {}}; }
  };
  // The ampersand, the newline and the two-byte é each need escaping in a form, so a difference in
  // the encoding would show in the body.
  MessageConfig full = NewMessage(chatID(), "a & b\n\xc3\xa9");
  full.ParseMode = "Markdown";
  full.ReplyToMessageID = 42;
  full.DisableWebPagePreview = true;
  full.ReplyMarkup = NewInlineKeyboardMarkup(NewInlineKeyboardRow(NewInlineKeyboardButtonData("Yes", "y")));
  OwnValues own;
  own.ChatID = chatID();
  own.Text = "ignored";
  struct Case {
    const char* name;
    const MessageConfig& config;
    bool debug;
    std::string want;
  };
  // The wanted body of the full rows is encodeForm of the config's own values(), which holds Send
  // to the general encoding whichever way it builds the bytes.
  const Case cases[] = {
      {"full, debug off", full, false, detail::encodeForm(full.values().value)},
      {"full, debug on", full, true, detail::encodeForm(full.values().value)},
      {"subclass", own, false, "chat_id=7&text=own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().ClearRequests();
    bot_->Debug = c.debug;
    LogCapture capture;
    static_cast<void>(bot_->Send(c.config));  // only the posted bytes are looked at
    auto requests = server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].BotMethod, "sendMessage");
    EXPECT_EQ(requests[0].Body, c.want);
    EXPECT_EQ(header(requests[0], "User-Agent"), std::nullopt);
    EXPECT_EQ(header(requests[0], "Content-Type"), "application/x-www-form-urlencoded");
  }
  bot_->Debug = false;
  // Calls to other methods between them are still posted to their own URLs.
  ASSERT_FALSE(bot_->GetMe().error);
  ASSERT_FALSE(bot_->Send(NewMessage(chatID(), "again")).error);
  auto requests = server().Requests();
  // The last case left its request in the list, since the list is cleared before each Send in the
  // loop: that one, getMe and this sendMessage make 3.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].BotMethod, "getMe");
  EXPECT_EQ(requests[2].BotMethod, "sendMessage");
}

TEST_F(Send, NewFileIsUploadedAsTheExactMultipartBody) {
  SpyConfig cfg = photoUpload();
  auto [msg, err] = bot_->Send(cfg);
  ASSERT_FALSE(err) << err;
  // An upload asks for the file after the params, so failing params stop it before the file is
  // touched.
  EXPECT_THAT(cfg.Asked, ElementsAre("useExistingFile", "method", "params", "getFile", "name"));
  EXPECT_GT(msg.MessageID, 0);
  ASSERT_TRUE(msg.Photo.has_value());
  EXPECT_THAT(*msg.Photo, Not(IsEmpty()));
  EXPECT_EQ(msg.Caption, "a \"cat\"");

  auto requests = server().Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.BotMethod, "sendPhoto");
  auto type = header(r, "Content-Type").value_or("");
  ASSERT_THAT(type, MatchesRegex("multipart/form-data; boundary=[0-9a-f]{60}"));
  // The boundary is not known beforehand, so it is read from the header and the wanted body is
  // built around it.
  std::string b = type.substr(type.find('=') + 1);
  // The fields come in key order, caption before chat_id although photoUpload lists them the other
  // way round, and the file part is last. Its filename is the whole path given in FilePath, not
  // just image.jpg.
  EXPECT_EQ(r.Body, "--" + b + "\r\nContent-Disposition: form-data; name=\"caption\"\r\n\r\na \"cat\"" + "\r\n--" + b +
                        "\r\nContent-Disposition: form-data; name=\"chat_id\"\r\n\r\n" + std::to_string(chatID()) +
                        "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"" + photoPath() +
                        "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + std::string(kJPEG) + "\r\n--" + b +
                        "--\r\n");
  // The size is known before sending, so the body goes out with a Content-Length and is not
  // chunked.
  EXPECT_EQ(header(r, "Content-Length"), std::to_string(r.Body.size()));
  EXPECT_EQ(header(r, "Transfer-Encoding"), std::nullopt);
}

// A file name with control bytes reaches the service escaped, in a part head its
// strict reading takes; the name it keeps is the escaped one.
TEST_F(Send, FileNamesWithControlBytesAreSentEscaped) {
  struct Case {
    std::string name, kept;
  };
  // Control bytes and DEL become % and two upper-case hex digits, while the é is left alone. The
  // explicit length 8 keeps the NUL inside the first name, and the split literal stops the e of
  // "end" from being read as one more digit of the hex escape.
  const std::vector<Case> cases = {
      {std::string("nul\0.txt", 8), "nul%00.txt"},
      {"start\x01"
       "end.txt",
       "start%01end.txt"},
      {"tab\tand\x1f.txt", "tab%09and%1F.txt"},
      {"del\x7f.txt", "del%7F.txt"},
      {"line\r\nX-Extra: 1.txt", "line%0D%0AX-Extra: 1.txt"},
      {"plain é.txt", "plain é.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    auto [msg, err] = bot_->Send(NewDocumentUpload(chatID(), FileBytes{c.name, "some text"}));
    ASSERT_FALSE(err) << err;
    ASSERT_NE(msg.Document, nullptr);
    EXPECT_EQ(msg.Document->FileName, c.kept);
  }
}

TEST_F(Send, StoredFileIsPostedAsAFormWithoutAskingForTheFile) {
  auto [uploaded, upload_err] = bot_->Send(photoUpload());
  ASSERT_FALSE(upload_err) << upload_err;
  ASSERT_TRUE(uploaded.Photo.has_value() && !uploaded.Photo->empty());
  std::string file_id = uploaded.Photo->front().FileID;
  server().ClearRequests();

  SpyConfig cfg;
  cfg.UseExisting = true;
  cfg.FormValues = {{{"chat_id", {std::to_string(chatID())}}, {"photo", {file_id}}}, {}};
  auto [msg, err] = bot_->Send(cfg);
  ASSERT_FALSE(err) << err;
  // With a stored file neither params, getFile nor name is asked: the file ID travels as a normal
  // form value.
  EXPECT_THAT(cfg.Asked, ElementsAre("useExistingFile", "method", "values"));
  ASSERT_TRUE(msg.Photo.has_value() && !msg.Photo->empty());
  EXPECT_EQ(msg.Photo->front().FileID, file_id);

  auto requests = server().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(header(requests[0], "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].Body, "chat_id=" + std::to_string(chatID()) + "&photo=" + file_id);
}

TEST_F(Send, RefusalsSendNothing) {
  const Error refused("Bad Request: a config that cannot render itself");
  std::string missing = (dir() / "nothere.jpg").string();
  struct Case {
    const char* name;
    SpyConfig cfg;
    std::string want;
    std::vector<std::string> asked;
  };
  auto upload = [&](FileValue file, Result<Params> params = {{{"chat_id", "1"}}, {}}) {
    SpyConfig c;
    c.File = std::move(file);
    c.UploadParams = std::move(params);
    return c;
  };
  auto existing = [&](Result<Values> values) {
    SpyConfig c;
    c.UseExisting = true;
    c.FormValues = std::move(values);
    return c;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"no file", upload(FileValue()), "bad file type", {"useExistingFile", "method", "params", "getFile", "name"}});
  cases.push_back({"a missing path",
                   upload(FilePath{missing}),
                   "open " + missing + ": No such file or directory",
                   {"useExistingFile", "method", "params", "getFile", "name"}});
  // Stops at the failing answer: getFile and name are not asked, though the photo itself exists.
  cases.push_back({"params fail",
                   upload(FilePath{photoPath()}, {{}, refused}),
                   refused.message(),
                   {"useExistingFile", "method", "params"}});
  cases.push_back({"values of a stored file fail",
                   existing({{}, refused}),
                   refused.message(),
                   {"useExistingFile", "method", "values"}});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [msg, err] = bot_->Send(c.cfg);
    EXPECT_THAT(err, HasError(c.want));
    EXPECT_EQ(msg.MessageID, 0);
    EXPECT_EQ(c.cfg.Asked, c.asked);
  }

  SpyChatConfig plain;
  plain.FormValues = {{}, refused};
  auto [msg, err] = bot_->Send(plain);
  EXPECT_THAT(err, HasError(refused.message()));
  EXPECT_THAT(plain.Asked, ElementsAre("values"));

  auto [hungry_msg, hungry_err] = bot_->Send(HungryConfig{});
  EXPECT_THAT(hungry_err, HasError("out of memory"));
  EXPECT_EQ(hungry_err.kind(), ErrorKind::Memory);

  // Covers the whole test: the refused uploads, the refused forms and the exception all ended
  // before a request was made.
  EXPECT_THAT(server().Requests(), IsEmpty());
}

TEST_F(Send, UploadIsJudgedByItsEnvelopeAloneWhateverTheStatus) {
  const std::string html = "<html><body><h1>502 Bad Gateway</h1></body></html>";
  detail::ParsedJson parsed;
  // The wanted text comes from the JSON reader itself, so the case below doesn't fix its wording;
  // the assertion makes sure that the page did fail to parse.
  std::string html_error = detail::parseJson(html, parsed).message();
  ASSERT_THAT(html_error, StartsWith("json: syntax error: "));

  struct Case {
    const char* name;
    int status;
    std::string body;
    ErrorWant want;  // the absent error by default
    std::int64_t want_message_id = 0;
  };
  // The ok flag decides and the HTTP status doesn't: ok false with 200 is a Service error, ok true
  // with 500 gives message 77. A page without an envelope is a Decode error that keeps status 502,
  // and a result of true is a success with an empty message.
  const Case cases[] = {
      {"ok false",
       400,
       R"({"ok":false,"error_code":400,"description":"Bad Request: PHOTO_INVALID_DIMENSIONS"})",
       {.kind = ErrorKind::Service,
        .text = "Bad Request: PHOTO_INVALID_DIMENSIONS",
        .status = 400,
        .code = 400,
        .description = "Bad Request: PHOTO_INVALID_DIMENSIONS"}},
      {"ok false with status 200",
       200,
       R"({"ok":false,"error_code":429,"description":"Too Many Requests",)"
       R"("parameters":{"retry_after":3}})",
       {.kind = ErrorKind::Service,
        .text = "Too Many Requests",
        .status = 200,
        .code = 429,
        .description = "Too Many Requests",
        .retry_after = 3}},
      {"a page that is not JSON",
       502,
       html,
       {.kind = ErrorKind::Decode, .text = html_error, .status = 502, .reason = "answer is not JSON"}},
      {"ok true with status 500", 500, R"({"ok":true,"result":{"message_id":77}})", {}, 77},
      {"a result that is not a message", 200, R"({"ok":true,"result":true})", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().ClearFaults();
    const standin::Fault fault{.Method = "sendPhoto",
                               .Send = standin::faults::Answer{.Status = c.status, .Body = c.body}};
    ASSERT_FALSE(server().InjectFault(fault));
    auto [msg, err] = bot_->Send(photoUpload());
    EXPECT_THAT(err, IsError(c.want));
    EXPECT_EQ(msg.MessageID, c.want_message_id);
  }
  // One request for each case, so Send doesn't retry by itself, not even for the 429 with
  // retry_after.
  EXPECT_EQ(server().Requests().size(), std::size(cases));
}

TEST_F(Send, UploadFileGivesTheEnvelopeOrNoneBesideAnError) {
  FileValue file = FileBytes{"notes.txt", "some notes"};
  auto [env, err] = bot_->UploadFile("sendDocument", {{"chat_id", std::to_string(chatID())}}, "document", file);
  ASSERT_FALSE(err) << err;
  EXPECT_TRUE(env.Ok);
  // Result holds the raw JSON of the message object, not a parsed message.
  EXPECT_THAT(env.Result, StartsWith("{"));

  const standin::Fault fault{
      .Method = "sendDocument",
      .Send = standin::faults::Answer{
          .Status = 400, .Body = R"({"ok":false,"error_code":400,"description":"Bad Request: chat not found"})"}};
  ASSERT_FALSE(server().InjectFault(fault));
  auto [failed_env, failed_err] = bot_->UploadFile("sendDocument", {{"chat_id", "1"}}, "document", file);
  EXPECT_THAT(failed_err, HasError("Bad Request: chat not found"));
  EXPECT_EQ(failed_err.errorCode(), 400);
  EXPECT_FALSE(failed_env.Ok);
  // The service's description is found in the error; the envelope beside it stays at its defaults.
  EXPECT_EQ(failed_env.Description, "");

  // A slash would change the path of the URL, so the name is refused before sending and the count
  // below stays at 2.
  auto [bad_env, bad_err] = bot_->UploadFile("send/Document", {}, "document", file);
  EXPECT_THAT(bad_err, HasError("invalid method name: only letters, digits and \"_\" are allowed"));
  EXPECT_EQ(server().Requests().size(), 2u);
}

TEST_F(Send, UploadFailuresInTransitNameTheURLWithoutTheToken) {
  // FileReader takes a pointer, so both streams have to outlive the cases, and each row has its
  // own since reading uses a stream up.
  std::istringstream short_stream("abc");
  std::istringstream long_stream("abcdef");
  const standin::Fault dropped{.Method = "sendDocument", .Send = standin::faults::DropConnection{}};
  struct Case {
    const char* name;
    FileValue file;
    std::optional<standin::Fault> fault;
    std::string want_tail;  // after the URL; "" to check the prefix only
    ErrorKind kind;
  };
  // The stated size is checked against the stream: 3 bytes for a size of 10 and 6 bytes for a size
  // of 3 are both IO errors. The dropped connection is of kind Transport, and its exact wording is
  // left open.
  const Case cases[] = {
      {"a stream shorter than its size", FileReader{"f.bin", &short_stream, 10}, std::nullopt,
       "FileReader stream ended after 3 of 10 bytes", ErrorKind::IO},
      {"a stream longer than its size", FileReader{"f.bin", &long_stream, 3}, std::nullopt,
       "FileReader stream holds more than its Size of 3 bytes", ErrorKind::IO},
      {"a dropped connection", FileBytes{"f.bin", "x"}, dropped, "", ErrorKind::Transport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().ClearFaults();
    if (c.fault) {
      ASSERT_FALSE(server().InjectFault(*c.fault));
    }
    auto [env, err] = bot_->UploadFile("sendDocument", {{"chat_id", std::to_string(chatID())}}, "document", c.file);
    ASSERT_TRUE(err);
    EXPECT_THAT(err.message(), StartsWith(urlPrefix("sendDocument")));
    if (!c.want_tail.empty()) {
      EXPECT_EQ(err.message(), urlPrefix("sendDocument") + c.want_tail);
    }
    EXPECT_THAT(err.message(), Not(HasSubstr(token())));
    EXPECT_EQ(err.kind(), c.kind);
    EXPECT_FALSE(env.Ok);
  }
  // A body that disagreed with its size was cut off before it ended, so no method ran.
  auto requests = server().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].BotMethod, "sendDocument");
}

TEST_F(Send, PlainResultThatIsNotAMessageGivesAnEmptyOne) {
  const standin::Fault fault{.Method = "sendMessage",
                             .Send = standin::faults::Answer{.Body = R"({"ok":true,"result":true})"}};
  ASSERT_FALSE(server().InjectFault(fault));
  // An ok of true is enough for success; a result that can't be read as a message leaves msg at
  // its defaults instead of making an error.
  auto [msg, err] = bot_->Send(NewMessage(chatID(), "hi"));
  EXPECT_FALSE(err) << err;
  EXPECT_EQ(msg.MessageID, 0);
  EXPECT_EQ(msg.Text, "");
}

TEST_F(Send, DebugLogsTheBodyThenRequestAndResponse) {
  bot_->Debug = true;
  {
    LogCapture capture;
    auto [msg, err] = bot_->Send(photoUpload());
    ASSERT_FALSE(err) << err;
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    // substr(20) cuts the timestamp: ten characters of date, a space, eight of time and a space
    // make 20.
    EXPECT_THAT(lines[0].substr(20), StartsWith("{\"ok\":true,"));  // the body alone, no method name
    // The params of an upload aren't shown in the req line, which prints an empty map.
    EXPECT_EQ(lines[1].substr(20), "sendPhoto req : map[]\n");
    EXPECT_EQ(lines[2].substr(20), "sendPhoto resp: " + DebugString(msg) + "\n");
    for (const auto& line : lines) EXPECT_THAT(line, Not(HasSubstr(token())));
  }
  {
    LogCapture capture;
    SpyChatConfig cfg;
    cfg.FormValues = {{{"chat_id", {std::to_string(chatID())}}, {"text", {"hi"}}}, {}};
    auto [msg, err] = bot_->Send(cfg);
    ASSERT_FALSE(err) << err;
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    // On the form road the body line does start with the method name, unlike the upload above.
    EXPECT_THAT(lines[0].substr(20), StartsWith("sendMessage {\"ok\":true,"));
    EXPECT_EQ(lines[1].substr(20), "sendMessage req : map[chat_id:[" + std::to_string(chatID()) + "] text:[hi]]\n");
    EXPECT_EQ(lines[2].substr(20), "sendMessage resp: " + DebugString(msg) + "\n");
  }
  {
    // A failed upload logs its body line and nothing more.
    const standin::Fault fault{
        .Method = "sendPhoto",
        .Send = standin::faults::Answer{.Status = 400,
                                        .Body = "{\"ok\":false,\"description\":\"no\"}\n2026/01/01 00:00:00 forged"}};
    ASSERT_FALSE(server().InjectFault(fault));
    LogCapture capture;
    static_cast<void>(bot_->Send(photoUpload()));  // the error is not what is looked at here
    // The newline inside the body is logged as a backslash and an n, so one body stays one line
    // and the timestamp in it can't pass for a new entry. The single matcher also rules out req
    // and resp lines.
    EXPECT_THAT(
        capture.lines(),
        ElementsAre(MatchesRegex(".{20}\\{\"ok\":false,\"description\":\"no\"\\}\\\\n2026/01/01 00:00:00 forged\n")));
  }
}

}  // namespace
}  // namespace larkwire
