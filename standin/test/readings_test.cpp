// How the stand-in reads a request, as the service does: written as raw HTTP so that no
// client's way of sending hides a reading. Each row is one request and what it must give.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client.hpp"
#include "larkwire/standin/server.hpp"

namespace larkwire::standin {
namespace {

using testing::kAbsent;
using testing::Reply;

// The token the fixture's server is started with. The colon after the digits is what the encoded
// form below changes, so the two constants have to be edited together.
constexpr char kReadingsToken[] = "123456789:readings-test-made-up-secret-01234";
// The same token with its colon written as %3A, which decodes back to kReadingsToken. A request
// carrying it must be let in just as the plain one is.
constexpr char kEncodedToken[] = "123456789%3Areadings-test-made-up-secret-01234";
// These header strings end in CRLF because rows append further header lines to them, as the
// Content-Length rows do.
constexpr char kReadingsForm[] = "Content-Type: application/x-www-form-urlencoded\r\n";
constexpr char kReadingsJSON[] = "Content-Type: application/json\r\n";
// The boundary B has to match the "--B" that textPart, filePart and the closing "--B--" in the
// rows write out by hand.
constexpr char kMultipart[] = "Content-Type: multipart/form-data; boundary=B\r\n";

// A row holds its placeholders unexpanded, because the ids they stand for are known only once a
// server runs. The name and the HTTP method are bare pointers, so they should be string literals
// or otherwise outlive the table.
struct Reading {
  const char* name;
  const char* http_method;
  // Placeholders are replaced in the target, the body and the wanted values. The headers go out as
  // written, so a placeholder there would reach the server literally.
  std::string target;  // "{T}" the token; "{chat}", "{reply}", "{photo_id}", "{document_id}" the seeds
  std::string headers;
  std::string body;
  int want_status;
  // Values are compared as JSON text, so a string keeps its quotes ("\"hi\"") and a number has
  // none ("320"). Pointers that are not listed are not checked, which lets a row state just the
  // part of the answer it is about.
  std::map<std::string, std::string> want;  // JSON pointer -> minified value; kAbsent for none
};

// One multipart text part and one file part as a client would write them.
std::string textPart(const std::string& name, const std::string& value) {
  // The CRLF after the value belongs to the delimiter that follows, not to the value. A body is
  // built by joining parts and then adding "--B--", which neither helper does; the row for a
  // missing closing delimiter relies on that.
  return "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}
// With typed set to false the part loses its Content-Type line but keeps the blank line that ends
// its headers. Without that blank line the file's bytes would be read as headers.
std::string filePart(const std::string& name, const std::string& bytes, bool typed = true) {
  // The bytes are joined as a std::string, so zero bytes inside an image survive. A C string would
  // cut the file short at the first of them.
  return "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"image.jpg\"\r\n" +
         (typed ? "Content-Type: image/jpeg\r\n" : "") + "\r\n" + bytes + "\r\n";
}

// GoogleTest builds a new fixture for each test, so the tests below do not share a server. The
// rows of the table inside the first test do share one, and whatever a row stores there is still
// present for the rows after it.
class StandinReadings : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the bodies and expand can use
  // server_ without checking it for null.
  void SetUp() override {
    // TLS is off so that the requests can be written to the socket as plain HTTP text.
    auto [server, err] = Server::Start({.Token = kReadingsToken, .TLS = false});
    ASSERT_FALSE(err) << err;
    server_ = std::move(server);
  }

  // Needs a started server, since the chat and the seeded ids are read from it on each call. Text
  // that matches no placeholder is left alone, including the braces of JSON: {"chat_id":{chat}}
  // with a chat id of 7 becomes {"chat_id":7}, and the deliberately broken body {chat_id:1} passes
  // through unchanged.
  std::string expand(std::string s) const {
    const std::map<std::string, std::string> names = {
        {"{T}", kReadingsToken},
        {"{chat}", std::to_string(server_->Options().ChatID)},
        {"{reply}", std::to_string(server_->Seeds().ReplyMessageID)},
        {"{photo_id}", server_->Seeds().PhotoFileID},
        {"{document_id}", server_->Seeds().DocumentFileID},
    };
    for (const auto& [name, value] : names) {
      // The search starts again from the front after each replacement, so repeated placeholders
      // are all filled in. A value must not contain its own placeholder, or this loop would not
      // end.
      for (std::size_t at; (at = s.find(name)) != std::string::npos;) s.replace(at, name.size(), value);
    }
    return s;
  }

  std::unique_ptr<Server> server_;
};

// Sends the rows in order to one server and checks the status and the chosen parts of each answer.
// Order can matter: the getUpdates row with a fractional limit expects an empty list, so a row
// placed before it must not leave an update pending.
TEST_F(StandinReadings, ReadsEachRequestAsTheServiceDoes) {
  // The rows put these bytes in bodies that later go through expand, so the sample must not
  // contain the text of a placeholder.
  const std::string image = testing::sample("image.jpg");
  const std::string send = "/bot{T}/sendMessage";
  const std::string photo = "/bot{T}/sendPhoto";
  // Still holds "{chat}" at this point; it is filled in when the whole body is expanded just
  // before sending.
  const std::string chat_part = textPart("chat_id", "{chat}");
  const std::map<std::string, std::string> sent_hi = {{"/ok", "true"}, {"/result/text", "\"hi\""}};
  // The width is that of the first photo size the server reports for image.jpg. Another sample
  // picture may need another number here, and the upload rows depend on it.
  const std::map<std::string, std::string> sent_photo = {{"/ok", "true"}, {"/result/photo/0/width", "320"}};
  // Builds the expected error answer from a code and a plain description. The code here is the one
  // inside the JSON body; the HTTP status is given separately in the row, so both get checked.
  auto refused = [](int code, const std::string& description) {
    std::string quoted = "\"";
    for (const char c : description) {
      // Only double quotes are escaped, which is enough for the descriptions used here: the part
      // "pic" becomes the part \"pic\" in the JSON text. A description with a backslash or a line
      // break would need more escaping to match.
      quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    }
    // The opening quote was put in before the loop and the closing one is added here, giving a
    // complete JSON string to compare with.
    return std::map<std::string, std::string>{{"/error_code", std::to_string(code)}, {"/description", quoted + "\""}};
  };
  const Reading cases[] = {
      // Where the parameters come from.
      {"a query string on GET", "GET", send + "?chat_id={chat}&text=hi", "", "", 200, sent_hi},
      {"a query string on POST", "POST", send + "?chat_id={chat}&text=hi", "", "", 200, sent_hi},
      {"a form body", "POST", send, kReadingsForm, "chat_id={chat}&text=hi", 200, sent_hi},
      {"a query and a form together", "POST", send + "?chat_id={chat}", kReadingsForm, "text=hi", 200, sent_hi},
      {"a JSON body", "POST", send, kReadingsJSON, R"({"chat_id":{chat},"text":"hi"})", 200, sent_hi},
      {"a JSON body with a charset", "POST", send, "Content-Type: application/json; charset=utf-8\r\n",
       R"({"chat_id":"{chat}","text":"hi"})", 200, sent_hi},
      {"a JSON body's records and flags as their JSON text",
       "POST",
       send,
       kReadingsJSON,
       R"({"chat_id":{chat},"text":"k","disable_notification":true,"protect_content":null,)"
       R"("reply_markup":{"inline_keyboard":[[{"text":"a","callback_data":"b"}]]}})",
       200,
       {{"/result/reply_markup/inline_keyboard/0/0/callback_data", "\"b\""}}},
      {"a JSON getMe", "POST", "/bot{T}/getMe", kReadingsJSON, "{}", 200, {{"/result/is_bot", "true"}}},
      {"a multipart body", "POST", send, kMultipart, chat_part + textPart("text", "hi") + "--B--\r\n", 200, sent_hi},
      // Names and paths.
      {"a method name in lower case", "POST", "/bot{T}/getme", "", "", 200, {{"/result/is_bot", "true"}}},
      {"a method name in mixed case", "POST", "/bot{T}/setWebHook", kReadingsForm, "url=", 200, {{"/result", "true"}}},
      {"a percent-encoded token",
       "POST",
       std::string("/bot") + kEncodedToken + "/getMe",
       "",
       "",
       200,
       {{"/result/is_bot", "true"}}},
      {"an encoded method name", "POST", "/bot{T}/get%4De", "", "", 200, {{"/result/is_bot", "true"}}},
      {"an unknown method", "POST", "/bot{T}/sendTelegram", "", "", 404, refused(404, "Not Found: method not found")},
      {"a broken escape in the path", "POST", "/bot{T}/get%4", "", "", 404, refused(404, "Not Found")},
      // Booleans are never an error, numbers with a fraction are truncated.
      {"a flag in capitals", "POST", send, kReadingsForm, "chat_id={chat}&text=hi&disable_notification=True", 200,
       sent_hi},
      {"a flag padded and yes", "POST", send, kReadingsForm, "chat_id={chat}&text=hi&disable_notification=+YES+", 200,
       sent_hi},
      {"a flag that is no word of truth", "POST", send, kReadingsForm, "chat_id={chat}&text=hi&protect_content=maybe",
       200, sent_hi},
      {"a fractional count",
       "POST",
       "/bot{T}/getUpdates",
       kReadingsForm,
       "timeout=0.9&limit=1.5",
       200,
       {{"/result", "[]"}}},
      {"a count that is no number", "POST", "/bot{T}/getUpdates", kReadingsForm, "limit=many", 400,
       refused(400, "Bad Request: limit must be a number")},
      {"a chat by a name the service does not know", "POST", send, kReadingsForm, "chat_id=%40nobody&text=hi", 400,
       refused(400, "Bad Request: chat not found")},
      {"a sticker format the service does not know", "POST", "/bot{T}/uploadStickerFile", kReadingsForm,
       "user_id={chat}&sticker_format=bogus&sticker=x", 400,
       refused(400, "Bad Request: wrong parameter sticker_format in request")},
      // File forms.
      {"a file part named by attach://", "POST", photo, kMultipart,
       chat_part + textPart("photo", "attach://pic") + filePart("pic", image) + "--B--\r\n", 200, sent_photo},
      {"an empty text field beside a file part of its name", "POST", photo, kMultipart,
       chat_part + textPart("photo", "") + filePart("photo", image) + "--B--\r\n", 200, sent_photo},
      {"a file part without Content-Type", "POST", photo, kMultipart,
       chat_part + filePart("photo", image, false) + "--B--\r\n", 200, sent_photo},
      {"a stored file by its id",
       "POST",
       photo,
       kReadingsForm,
       "chat_id={chat}&photo={photo_id}",
       200,
       {{"/result/photo/0/file_id", "\"{photo_id}\""}}},
      {"a file by HTTP URL",
       "POST",
       photo,
       kReadingsForm,
       "chat_id={chat}&photo=https%3A%2F%2Fexample.com%2Fa.jpg",
       200,
       {{"/ok", "true"}}},
      {"a file id the service never gave", "POST", photo, kReadingsForm, "chat_id={chat}&photo=AgADnone", 400,
       refused(400, "Bad Request: wrong file identifier/HTTP URL specified")},
      {"a URL of another scheme", "POST", photo, kReadingsForm, "chat_id={chat}&photo=ftp%3A%2F%2Fexample.com%2Fa.jpg",
       400, refused(400, "Bad Request: wrong file identifier/HTTP URL specified")},
      {"a stored file of another kind", "POST", photo, kReadingsForm, "chat_id={chat}&photo={document_id}", 400,
       refused(400, "Bad Request: can't use file of type Document as Photo")},
      // Multipart edges.
      {"a quoted boundary", "POST", send, "Content-Type: multipart/form-data; boundary=\"B\"\r\n",
       chat_part + textPart("text", "hi") + "--B--\r\n", 200, sent_hi},
      {"nothing after the closing delimiter", "POST", photo, kMultipart, chat_part + filePart("photo", image) + "--B--",
       200, sent_photo},
      {"an epilogue after the closing delimiter", "POST", photo, kMultipart,
       chat_part + filePart("photo", image) + "--B--\r\nsome epilogue", 200, sent_photo},
      {"attach:// naming no part", "POST", photo, kMultipart,
       chat_part + textPart("photo", "attach://pic") + filePart("other", image) + "--B--\r\n", 400,
       refused(400, "Bad Request: file photo must be uploaded as the part \"pic\" of the request")},
      {"a file id and a part together", "POST", photo, kMultipart,
       chat_part + textPart("photo", "AgADid") + filePart("photo", image) + "--B--\r\n", 400,
       refused(400, "Bad Request: more than one photo in the request")},
      // Replies.
      {"reply_parameters",
       "POST",
       send,
       kReadingsForm,
       "chat_id={chat}&text=hi&reply_parameters=%7B%22message_id%22%3A{reply}%7D",
       200,
       {{"/result/reply_to_message/message_id", "{reply}"}}},
      {"reply_parameters naming no message", "POST", send, kReadingsForm,
       "chat_id={chat}&text=hi&reply_parameters=%7B%22message_id%22%3A999999%7D", 400,
       refused(400, "Bad Request: message to be replied not found")},
      {"reply_parameters that may go without the reply",
       "POST",
       send,
       kReadingsJSON,
       R"({"chat_id":{chat},"text":"hi","reply_parameters":{"message_id":999999,"allow_sending_without_reply":true}})",
       200,
       {{"/result/text", "\"hi\""}, {"/result/reply_to_message", kAbsent}}},
      {"reply_parameters that are no JSON", "POST", send, kReadingsForm,
       "chat_id={chat}&text=hi&reply_parameters=%7Bmessage", 400,
       refused(400, "Bad Request: can't parse reply parameters JSON object")},
      {"reply_parameters without message_id", "POST", send, kReadingsJSON,
       R"({"chat_id":{chat},"text":"hi","reply_parameters":{"chat_id":1}})", 400,
       refused(400, "Bad Request: can't parse reply parameters JSON object")},
      {"reply_to_message_id naming no message", "POST", send, kReadingsForm,
       "chat_id={chat}&text=hi&reply_to_message_id=999999", 400,
       refused(400, "Bad Request: message to be replied not found")},
      {"reply_to_message_id",
       "POST",
       send,
       kReadingsForm,
       "chat_id={chat}&text=hi&reply_to_message_id={reply}",
       200,
       {{"/result/reply_to_message/message_id", "{reply}"}}},
      // Answers to what was never delivered.
      {"a press answer to an unknown query", "POST", "/bot{T}/answerCallbackQuery", kReadingsForm,
       "callback_query_id=42", 400,
       refused(400, "Bad Request: query is too old and response timeout expired or query ID is invalid")},
      // Strict where the service is strict.
      {"a JSON body that is not JSON", "POST", send, kReadingsJSON, "{chat_id:1}", 400,
       refused(400, "Bad Request: can't parse JSON body: it must be one JSON object")},
      {"a body of an unknown type", "POST", send, "Content-Type: text/plain\r\n", "chat_id=1", 400,
       refused(400, "Bad Request: unsupported content type")},
      {"a missing text", "POST", send, kReadingsJSON, R"({"chat_id":{chat}})", 400,
       refused(400, "Bad Request: message text is empty")},
      {"a missing chat", "POST", send, kReadingsForm, "text=hi", 400, refused(400, "Bad Request: chat_id is empty")},
      {"a missing file", "POST", photo, kReadingsForm, "chat_id={chat}", 400,
       refused(400, "Bad Request: there is no photo in the request")},
      {"a text past 4096 characters", "POST", send, kReadingsForm, "chat_id={chat}&text=" + std::string(4097, 'a'), 400,
       refused(400, "Bad Request: message is too long")},
      {"a caption past 1024 characters", "POST", photo, kReadingsForm,
       "chat_id={chat}&photo={photo_id}&caption=" + std::string(1025, 'a'), 400,
       refused(400, "Bad Request: message caption is too long")},
      {"a wrong token", "POST", "/bot123456789:wrong/getMe", "", "", 401, refused(401, "Unauthorized")},
      {"a malformed Content-Length", "POST", send, std::string(kReadingsForm) + "Content-Length: 1x\r\n", "t", 400,
       refused(400, "Bad Request: invalid Content-Length")},
      {"a body shorter than announced", "POST", send, std::string(kReadingsForm) + "Content-Length: 100\r\n", "text=hi",
       400, refused(400, "Bad Request: the body ended before its announced length or was badly chunked")},
      {"a GET with a body", "GET", send, kReadingsForm, "chat_id={chat}&text=hi", 400,
       refused(400, "Bad Request: a GET request cannot carry a body")},
      {"data before the first delimiter", "POST", send, kMultipart, "junk\r\n" + chat_part + "--B--\r\n", 400,
       refused(400, "Bad Request: invalid multipart body: data before the first delimiter")},
      {"no closing delimiter", "POST", send, kMultipart, chat_part + textPart("text", "hi"), 400,
       refused(400, "Bad Request: invalid multipart body: missing closing delimiter")},
      {"a part without a name", "POST", send, kMultipart, "--B\r\nContent-Disposition: form-data\r\n\r\nx\r\n--B--\r\n",
       400, refused(400, "Bad Request: invalid multipart body: a part without a name")},
  };
  for (const auto& c : cases) {
    // Puts the row's name into the message of a failure inside this iteration; without it the
    // failures would all point at the same lines.
    SCOPED_TRACE(c.name);
    // Target and body are expanded here, while the headers are passed as they stand.
    const Reply r = testing::rawRequest(*server_, c.http_method, expand(c.target), c.headers, expand(c.body));
    // A non-fatal check, so one failing row does not hide the results of those after it. The body
    // is printed because it usually carries the reason for an unexpected status.
    EXPECT_EQ(r.status, c.want_status) << r.body;
    for (const auto& [pointer, value] : c.want) {
      // The wanted value is expanded as well, so "\"{photo_id}\"" is compared as the quoted id of
      // the seeded photo. For kAbsent the check passes when the answer has nothing at that
      // pointer.
      EXPECT_EQ(r.at(pointer), expand(value)) << pointer;
    }
  }
}

// Fetches one stored file twice, with the token's colon plain and then as %3A, and expects the
// same bytes. The path comes from getFile, so the test does not depend on how stored files are
// named.
TEST_F(StandinReadings, DownloadsTakeAPercentEncodedToken) {
  const Reply named = testing::call(*server_, kReadingsToken, "getFile", {{"file_id", server_->Seeds().PhotoFileID}});
  // Fatal, because a refused getFile gives no usable path and the downloads after it would fail
  // for the wrong reason.
  ASSERT_EQ(named.status, 200);
  // Read with text and not with at, since the path goes into a URL and must not carry the JSON
  // quotes.
  const std::string path = named.text("/result/file_path");
  const Reply plain =
      testing::rawRequest(*server_, "GET", "/file/bot" + std::string(kReadingsToken) + "/" + path, "", "");
  const Reply encoded =
      testing::rawRequest(*server_, "GET", "/file/bot" + std::string(kEncodedToken) + "/" + path, "", "");
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(encoded.status, 200);
  EXPECT_EQ(encoded.body, plain.body);
  // Two empty bodies would also be equal, so this makes the comparison above mean something.
  EXPECT_FALSE(plain.body.empty());
}

// The counterpart of the table's row that answers the unknown query 42 and gets 400: once a press
// with the id q-1 has been pushed, answering that id succeeds.
TEST_F(StandinReadings, APushedPressCanBeAnswered) {
  // A positive number means the update was accepted. The check is fatal because an answer to a
  // press that was not taken in would prove nothing.
  ASSERT_GT(server_->PushUpdate(R"({"callback_query":{"id":"q-1","chat_instance":"1","data":"x",)"
                                R"("from":{"id":100000001,"is_bot":false,"first_name":"Tester"}}})"),
            0);
  const Reply r = testing::call(*server_, kReadingsToken, "answerCallbackQuery", {{"callback_query_id", "q-1"}});
  EXPECT_EQ(r.status, 200) << r.body;
}

}  // namespace
}  // namespace larkwire::standin
