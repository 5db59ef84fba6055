#include "larkwire/standin/server.hpp"

#include <openssl/crypto.h>
#include <simdjson.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>

#include "ascii.hpp"
#include "form.hpp"
#include "generic.hpp"
#include "http_core.hpp"
#include "json_writer.hpp"
#include "methods.hpp"
#include "multipart.hpp"
#include "page/page.hpp"
#include "schema.hpp"
#include "tls.hpp"
#include "webhook_delivery.hpp"

namespace larkwire::standin {
namespace {

using detail::Answer;
using detail::Connection;
using detail::equalsNoCase;
using detail::HeaderList;
using detail::JsonWriter;

constexpr std::size_t kMaxBody = std::size_t{64} << 20;
constexpr std::size_t kMaxTarget = 4096;
constexpr std::size_t kMaxRecorded = 10000;
constexpr std::size_t kMaxRecordedBytes = std::size_t{256} << 20;
constexpr std::int64_t kDefaultChatID = 100000001;
constexpr std::int64_t kDefaultGroupChatID = -1001000000001;
constexpr auto kMaxDelay = std::chrono::hours(1);
constexpr std::int64_t kMinLargeBody = 64;
constexpr std::int64_t kMaxLargeBody = std::int64_t{16} << 30;
constexpr std::size_t kStreamChunk = std::size_t{64} << 10;
constexpr char kJSONType[] = "application/json";
constexpr char kNotJSONPage[] =
    "<!DOCTYPE html>\n<html><head><title>Stand-in</title></head>"
    "<body><p>This answer is deliberately not JSON.</p></body></html>\n";

Error standinError(std::string text) { return Error("standin: " + std::move(text), ErrorKind::Invalid); }

bool allOf(std::string_view s, std::string_view extra) {
  return std::all_of(s.begin(), s.end(),
                     [extra](char c) { return detail::isAlnum(c) || extra.find(c) != std::string_view::npos; });
}

bool hasControlByte(std::string_view s) { return std::any_of(s.begin(), s.end(), detail::isControl); }

bool sameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string randomKey() {
  std::array<unsigned char, 24> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      return "";  // Start refuses to go on without a key
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (const unsigned char b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 0xF];
  }
  return key;
}

std::string base64(std::string_view in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8 |
                       static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < in.size()) {
    const bool two = i + 1 < in.size();
    const unsigned v =
        static_cast<unsigned char>(in[i]) << 16 | (two ? static_cast<unsigned char>(in[i + 1]) << 8 : 0u);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += two ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request-URI Too Large";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Error";
  }
}

// The media type of a Content-Type value, lower-cased, without parameters.
std::string mediaType(std::string_view value) {
  return detail::lowerCase(detail::trimBlanks(value.substr(0, value.find(';'))));
}

// The path with its "%XX" escapes undone, as the service reads it before the token; false
// on an escape without two hex digits or one that makes a NUL.
bool decodePath(std::string_view path, std::string& out) {
  out.clear();
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out += path[i];
      continue;
    }
    const int hi = i + 1 < path.size() ? detail::hexValue(path[i + 1]) : -1;
    const int lo = i + 2 < path.size() ? detail::hexValue(path[i + 2]) : -1;
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) {
      return false;
    }
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// The fields of a JSON body: one object whose string members are taken as they are and any
// other member as its JSON text; a null member is absent.
Error parseJSONBody(const std::string& body, detail::ParsedForm& fields) {
  simdjson::dom::parser parser;
  simdjson::dom::object obj;
  if (parser.parse(body).get(obj) != simdjson::SUCCESS) {
    return Error("Bad Request: can't parse JSON body: it must be one JSON object");
  }
  for (auto [key, value] : obj) {
    std::string_view text;
    if (value.is_null()) {
      continue;
    }
    if (value.get(text) == simdjson::SUCCESS) {
      fields.emplace_back(std::string(key), std::string(text));
    } else {
      fields.emplace_back(std::string(key), simdjson::minify(value));
    }
  }
  return {};
}

// A bot request path split into its parts: "/bot<token>/<method>".
struct BotPath {
  bool well_formed = false;
  std::string_view token;
  std::string_view method;
};

BotPath splitBotPath(std::string_view path) {
  BotPath p;
  if (!path.starts_with("/bot")) {
    return p;
  }
  const std::string_view rest = path.substr(4);
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) {
    return p;
  }
  p.token = rest.substr(0, slash);
  p.method = rest.substr(slash + 1);
  p.well_formed = !p.token.empty() && !p.method.empty() && p.method.find('/') == std::string_view::npos;
  return p;
}

// The target with the token segment, and any other copy of the service's token, replaced.
std::string redactTarget(std::string_view target, std::string_view token) {
  std::string out(target);
  for (std::string_view prefix : {"/bot", "/file/bot"}) {
    if (!out.starts_with(prefix)) {
      continue;
    }
    const std::size_t end = out.find_first_of("/?", prefix.size());
    const std::size_t len = (end == std::string::npos ? out.size() : end) - prefix.size();
    if (len > 0) {
      out.replace(prefix.size(), len, "<token>");
    }
    break;
  }
  for (std::size_t at = out.find(token); !token.empty() && at != std::string::npos; at = out.find(token, at)) {
    out.replace(at, token.size(), "<token>");
  }
  return out;
}

// The status a fault answers with: 0 means 200.
int faultStatus(int status) { return status != 0 ? status : 200; }

// What is wrong with a fault, "" when nothing is. 1xx, 204, 205 and 304 answers carry no
// body, so a client would read the one we send as the start of the next answer.
std::string_view faultProblem(const Fault& f) {
  if (f.Count < 1) {
    return "a fault's count must be at least 1";
  }
  if (f.Delay.count() < 0 || f.Delay > kMaxDelay) {
    return "a fault's delay must be 0 to one hour";
  }
  if (hasControlByte(f.Method)) {
    return "a fault's method holds a control character";
  }
  auto bad_status = [](int status) {
    return status != 0 && (status < 200 || status > 599 || status == 204 || status == 205 || status == 304);
  };
  return std::visit(
      [&]<class Kind>(const Kind& send) -> std::string_view {
        if constexpr (std::is_same_v<Kind, faults::Answer> || std::is_same_v<Kind, faults::EmptyBody> ||
                      std::is_same_v<Kind, faults::LargeBody>) {
          if (bad_status(send.Status)) {
            return "a fault's status must be 0 or 200..599 other than 204, 205 and 304";
          }
        }
        if constexpr (std::is_same_v<Kind, faults::Answer>) {
          if (faultStatus(send.Status) == 200 && send.Body.empty()) {
            return "a fault's answer of status 200 needs a body";
          }
        }
        if constexpr (std::is_same_v<Kind, faults::LargeBody>) {
          if (send.Bytes < kMinLargeBody || send.Bytes > kMaxLargeBody) {
            return "a fault's large body must be 64 bytes to 16 GiB";
          }
        }
        return "";
      },
      f.Send);
}

// The bytes [offset, offset + n) of the envelope a LargeBodyBytes fault sends: a string
// result of "a"s, padded so that the whole text is exactly `total` bytes.
std::string largeBodyPiece(std::size_t offset, std::size_t n, std::size_t total) {
  static constexpr std::string_view kHead = R"({"ok":true,"result":")";
  static constexpr std::string_view kTail = R"("})";
  std::string out(n, 'a');
  for (std::size_t i = offset; i < offset + n && i < kHead.size(); ++i) {
    out[i - offset] = kHead[i];
  }
  for (std::size_t i = std::max(offset, total - kTail.size()); i < offset + n; ++i) {
    out[i - offset] = kTail[i - (total - kTail.size())];
  }
  return out;
}

// Reads a fault from the control endpoint's JSON; errors are "Bad Request: ..." texts. The
// keys are flat ("status", "body", "cut_body", ...); at most one of the flags, or
// "large_body_bytes", says what is sent, and "status" and "body" go only where they mean something.
Result<Fault> faultFromJSON(std::string_view body) {
  auto bad = [](std::string text) { return Result<Fault>{{}, Error("Bad Request: " + std::move(text))}; };
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (parser.parse(body.data(), body.size()).get(doc) != simdjson::SUCCESS) {
    return bad("the fault is not valid JSON");
  }
  simdjson::dom::object obj;
  if (doc.get(obj) != simdjson::SUCCESS) {
    return bad("the fault must be a JSON object");
  }
  Fault f;
  int status = 0;
  std::string answer_body;
  std::int64_t large_bytes = 0;
  bool cut = false;
  bool drop = false;
  bool not_json = false;
  bool empty = false;
  bool drop_after_headers = false;
  for (const simdjson::dom::key_value_pair member : obj) {
    const std::string_view key = member.key;
    const simdjson::dom::element value = member.value;
    auto text = [&](std::string& out) {
      std::string_view s;
      if (value.get(s) != simdjson::SUCCESS) {
        return false;
      }
      out = std::string(s);
      return true;
    };
    auto number = [&](std::int64_t& out) { return value.get(out) == simdjson::SUCCESS; };
    auto flag = [&](bool& out) { return value.get(out) == simdjson::SUCCESS; };
    std::int64_t n = 0;
    bool ok = true;
    const char* kind = "";
    if (key == "method") {
      ok = text(f.Method), kind = "a string";
    } else if (key == "body") {
      ok = text(answer_body), kind = "a string";
    } else if (key == "status") {
      ok = number(n) && n >= 0 && n <= 999, kind = "an integer 0..999";
      status = static_cast<int>(n);
    } else if (key == "delay_ms") {
      ok = number(n) && n >= 0 && n <= std::chrono::milliseconds(kMaxDelay).count(), kind = "an integer 0..3600000";
      f.Delay = std::chrono::milliseconds(n);
    } else if (key == "count") {
      ok = number(n) && n >= 1 && n <= 1'000'000'000, kind = "an integer 1..1000000000";
      f.Count = static_cast<int>(n);
    } else if (key == "cut_body") {
      ok = flag(cut), kind = "true or false";
    } else if (key == "drop_connection") {
      ok = flag(drop), kind = "true or false";
    } else if (key == "not_json") {
      ok = flag(not_json), kind = "true or false";
    } else if (key == "empty_body") {
      ok = flag(empty), kind = "true or false";
    } else if (key == "drop_after_headers") {
      ok = flag(drop_after_headers), kind = "true or false";
    } else if (key == "large_body_bytes") {
      ok = number(large_bytes), kind = "an integer";
    } else {
      std::string quoted;
      detail::appendJSONString(quoted, key);
      return bad("unknown fault key " + quoted);
    }
    if (!ok) {
      return bad("fault key \"" + std::string(key) + "\" must be " + kind);
    }
  }

  // The keys that say what is sent, each with whether "status" and "body" may go with it.
  struct Shape {
    const char* key;
    bool set;
    bool takes_status;
    bool takes_body;
    faults::Send send;
  };
  const Shape shapes[] = {
      {"cut_body", cut, false, false, faults::CutBody{}},
      {"drop_connection", drop, false, false, faults::DropConnection{}},
      {"not_json", not_json, false, false, faults::NotJSON{}},
      {"empty_body", empty, true, false, faults::EmptyBody{.Status = status}},
      {"drop_after_headers", drop_after_headers, false, false, faults::DropAfterHeaders{}},
      {"large_body_bytes", large_bytes != 0, true, false, faults::LargeBody{.Status = status, .Bytes = large_bytes}},
  };
  const Shape* chosen = nullptr;
  for (const Shape& shape : shapes) {
    if (!shape.set) {
      continue;
    }
    if (chosen != nullptr) {
      return bad("fault keys \"" + std::string(chosen->key) + "\" and \"" + shape.key + "\" cannot go together");
    }
    chosen = &shape;
  }
  const bool has_status = status != 0 && status != 200;
  if (chosen == nullptr) {
    if (has_status || !answer_body.empty()) {
      f.Send = faults::Answer{.Status = status, .Body = std::move(answer_body)};
    }  // else the method's own answer, perhaps delayed
    return {std::move(f), {}};
  }
  if (has_status && !chosen->takes_status) {
    return bad("fault keys \"" + std::string(chosen->key) + "\" and \"status\" cannot go together");
  }
  if (!answer_body.empty() && !chosen->takes_body) {
    return bad("fault keys \"" + std::string(chosen->key) + "\" and \"body\" cannot go together");
  }
  f.Send = chosen->send;
  return {std::move(f), {}};
}

void writeRequestJSON(JsonWriter& w, const RecordedRequest& r) {
  w.beginObject();
  w.key("http_method").string(r.HTTPMethod);
  w.key("path").string(r.Path);
  w.key("bot_method").string(r.BotMethod);
  w.key("token_matched").boolean(r.TokenMatched);
  w.key("headers").beginArray();
  for (const auto& [name, value] : r.Headers) {
    w.beginArray().string(name).string(value).endArray();
  }
  w.endArray();
  if (detail::isValidUTF8(r.Body)) {
    w.key("body").string(r.Body);
  }
  w.key("body_base64").string(base64(r.Body));
  w.endObject();
}

void writeSentMessageJSON(JsonWriter& w, const SentMessage& m) {
  w.beginObject().key("chat_id").integer(m.ChatID).key("message_id").integer(m.MessageID);
  w.key("from_bot").boolean(m.FromBot).key("kind").string(m.Kind).key("text").string(m.Text);
  w.key("caption").string(m.Caption).key("reply_to_message_id").integer(m.ReplyToMessageID);
  w.key("forwarded").boolean(m.Forwarded).key("edited").boolean(m.Edited).key("thread_id").integer(m.ThreadID);
  w.key("media_group_id").string(m.MediaGroupID).key("pinned").boolean(m.Pinned);
  w.key("reactions").raw(m.ReactionsJSON.empty() ? "[]" : m.ReactionsJSON).key("message").raw(m.JSON);
  w.endObject();
}

void writeMemberJSON(JsonWriter& w, const ChatMember& m) {
  w.beginObject().key("user_id").integer(m.UserID).key("status").string(m.Status);
  w.key("custom_title").string(m.CustomTitle).key("until_date").integer(m.UntilDate).key("member").raw(m.JSON);
  w.endObject();
}

void writeCallJSON(JsonWriter& w, const BotCall& c) {
  w.beginObject().key("method").string(c.Method).key("params").beginArray();
  for (const auto& [name, value] : c.Params) {
    w.beginArray().string(name).string(detail::isValidUTF8(value) ? value : base64(value)).endArray();
  }
  w.endArray().key("files").beginArray();
  for (const CallFile& f : c.Files) {
    w.beginObject().key("field").string(f.Field).key("file_name").string(f.FileName);
    w.key("content_type").string(f.ContentType).key("size").integer(static_cast<std::int64_t>(f.Size)).endObject();
  }
  w.endArray().key("status").integer(c.Status).key("description").string(c.Description).endObject();
}

void writeAnswerJSON(JsonWriter& w, const QueryAnswer& a) {
  w.beginObject().key("kind").string(a.Kind).key("query_id").string(a.QueryID).key("text").string(a.Text);
  w.key("url").string(a.URL).key("show_alert").boolean(a.ShowAlert);
  w.key("results").raw(a.ResultsJSON.empty() ? "[]" : a.ResultsJSON).endObject();
}

void writeWebhookJSON(JsonWriter& w, const WebhookInfo& h) {
  w.beginObject().key("set").boolean(h.Set).key("url").string(h.URL).key("max_connections").integer(h.MaxConnections);
  w.key("has_certificate").boolean(h.HasCertificate).key("certificate_file_name").string(h.CertificateFileName);
  w.key("secret_token").string(h.SecretToken).key("last_error_message").string(h.LastErrorMessage).endObject();
}

// A query's value of `name`, "" when absent or malformed.
std::string queryValue(std::string_view query, std::string_view name) {
  detail::ParsedForm fields;
  if (detail::parseForm(query, fields)) {
    return "";
  }
  for (const auto& [key, value] : fields) {
    if (key == name) {
      return value;
    }
  }
  return "";
}

// A query's integer `name`: `fallback` when absent, nullopt when it is no number.
std::optional<std::int64_t> queryNumber(std::string_view query, std::string_view name, std::int64_t fallback) {
  const std::string text = queryValue(query, name);
  if (text.empty()) {
    return fallback;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

struct Server::Impl {
  explicit Impl(standin::Options resolved) : options(resolved), state(std::move(resolved)) {}

  standin::Options options;
  detail::State state;
  Server* self = nullptr;  // the Server that owns this; the control endpoint serves its test API
  std::string temp_dir;
  std::string ca_file;
  detail::SslCtxPtr tls;
  std::unique_ptr<detail::HttpCore> http;
  std::unique_ptr<detail::WebhookPusher> pusher;  // after state: it ends before state.delivery does
  std::unique_ptr<detail::Page> page;             // the chat page, served with the control endpoint

  mutable std::mutex mutex;  // guards everything below
  std::condition_variable stop_cv;
  std::condition_variable recorded_cv;  // for AwaitRequests and AwaitCalls: one was recorded, or stopping
  bool stopping = false;
  bool stopped = false;
  std::deque<Fault> faults;
  std::deque<RecordedRequest> requests;
  std::size_t recorded_bytes = 0;
  std::deque<BotCall> calls;
  std::size_t call_bytes = 0;

  void configure();
  void stop();
  void record(RecordedRequest r);
  void recordCall(const detail::Call& call, const Answer& answer);
  Answer answerCall(const detail::SchemaMethod& schema_method, const detail::Call& call);
  std::vector<SentMessage> messages(std::int64_t chat_id);
  std::vector<ChatMember> members(std::int64_t chat_id);
  std::vector<BotCommand> commands(std::string_view scope_json, std::string_view language);
  std::vector<QueryAnswer> answers();
  std::int64_t pushKind(std::string_view kind, std::string_view object_json);
  void clearRecords();
  std::optional<Fault> takeFault(std::string_view method, bool bot_request);
  bool onPreRouting(const httplib::Request& req, httplib::Response& res);  // true: answered
  void onRequest(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);
  void serveBot(const httplib::Request& req, httplib::Response& res, std::string_view path, std::string_view query,
                const std::string& body);
  Answer botAnswer(const BotPath& bot, bool token_matched, std::string_view query, const std::string& body);
  void serveControl(const httplib::Request& req, httplib::Response& res, std::string_view path, std::string_view query,
                    const std::string& body);
  void serveFile(const httplib::Request& req, httplib::Response& res, std::string_view path);
};

namespace {

void setAnswer(httplib::Response& res, const Answer& a, const char* type = kJSONType) {
  res.status = a.status;
  res.set_content(a.body, type);
}

// Answers and closes: used where the request's body was not read, so the connection cannot
// carry another request.
void refuseAndClose(const httplib::Request& req, httplib::Response& res, int status, std::string_view description) {
  setAnswer(res, Answer::failure(status, description));
  // cpp-httplib adds the header itself when the client asked to close.
  if (req.get_header_value("Connection") != "close") {
    res.set_header("Connection", "close");
  }
  if (Connection* conn = Connection::current()) {
    conn->closeAfterAnswer();
  }
}

bool isDigits(std::string_view s) {
  return !s.empty() && s.size() <= 19 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// True when the (already checked) headers announce a body: chunked, or a length above 0.
bool announcesBody(const HeaderList& headers) {
  if (detail::findHeader(headers, "Transfer-Encoding") != nullptr) {
    return true;
  }
  const std::string* length = detail::findHeader(headers, "Content-Length");
  return length != nullptr && length->find_first_not_of('0') != std::string::npos;
}

}  // namespace

// Framing checks before any body is read: what cpp-httplib would accept loosely is refused.
bool Server::Impl::onPreRouting(const httplib::Request& req, httplib::Response& res) {
  Connection* conn = Connection::current();
  if (conn == nullptr) {
    refuseAndClose(req, res, 500, "Internal Server Error");
    return true;
  }
  const HeaderList& headers = conn->headers();
  if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
    refuseAndClose(req, res, 405, "Method Not Allowed");
    return true;
  }
  if (req.target.size() > kMaxTarget) {
    refuseAndClose(req, res, 414, "Request-URI Too Large");
    return true;
  }
  const std::string* length = nullptr;
  for (const auto& [name, value] : headers) {
    if (!equalsNoCase(name, "Content-Length")) {
      continue;
    }
    if (!isDigits(value) || (length != nullptr && *length != value)) {
      refuseAndClose(req, res, 400, "Bad Request: invalid Content-Length");
      return true;
    }
    length = &value;
  }
  const std::string* coding = detail::findHeader(headers, "Transfer-Encoding");
  if (coding != nullptr && (!equalsNoCase(*coding, "chunked") || length != nullptr)) {
    refuseAndClose(req, res, 400, "Bad Request: unsupported Transfer-Encoding");
    return true;
  }
  if (announcesBody(headers) && req.method != "POST") {
    refuseAndClose(req, res, 400, "Bad Request: a " + req.method + " request cannot carry a body");
    return true;
  }
  return false;
}

void Server::Impl::onRequest(const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader* reader) {
  std::string body;
  if (reader != nullptr && announcesBody(Connection::current()->headers())) {
    bool too_large = false;
    const bool read = (*reader)([&](const char* data, std::size_t n) {
      if (body.size() + n > kMaxBody) {
        too_large = true;
        return false;
      }
      body.append(data, n);
      return true;
    });
    if (!read) {
      if (too_large || res.status == 413) {
        refuseAndClose(req, res, 413, "Request Entity Too Large");
      } else {
        refuseAndClose(req, res, 400, "Bad Request: the body ended before its announced length or was badly chunked");
      }
      return;
    }
  }
  const std::string_view target = req.target;
  const std::size_t question = target.find('?');
  const std::string_view query = question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
  std::string decoded;
  if (!decodePath(target.substr(0, question), decoded)) {
    setAnswer(res, Answer::failure(404, "Not Found"));
    return;
  }
  const std::string_view path = decoded;
  if (path == "/control" || path.starts_with("/control/") || detail::Page::owns(path)) {
    if (!options.Control) {
      setAnswer(res, Answer::failure(404, "Not Found"));
      return;
    }
    if (detail::Page::owns(path)) {
      page->serve(req, res, path, query, body);
    } else {
      serveControl(req, res, path, query, body);
      page->changed();  // what a test pushed or cleared shows on the page
    }
  } else if (path.starts_with("/file/")) {
    serveFile(req, res, path);
  } else {
    serveBot(req, res, path, query, body);
  }
}

std::optional<Fault> Server::Impl::takeFault(std::string_view method, bool bot_request) {
  std::lock_guard lock(mutex);
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (!it->Method.empty() ? it->Method != method : !bot_request) {
      continue;
    }
    Fault f = *it;
    if (--it->Count <= 0) {
      faults.erase(it);
    }
    return f;
  }
  return std::nullopt;
}

void Server::Impl::record(RecordedRequest r) {
  {
    std::lock_guard lock(mutex);
    recorded_bytes += r.Body.size();
    requests.push_back(std::move(r));
    while (requests.size() > kMaxRecorded || (recorded_bytes > kMaxRecordedBytes && requests.size() > 1)) {
      recorded_bytes -= requests.front().Body.size();
      requests.pop_front();
    }
  }
  recorded_cv.notify_all();
}

void Server::Impl::recordCall(const detail::Call& call, const Answer& answer) {
  BotCall c{.Method = call.method(), .Params = call.fields(), .Status = answer.status};
  std::size_t bytes = 0;
  for (const auto& [name, value] : c.Params) {
    bytes += name.size() + value.size();
  }
  for (const detail::UploadedFile& f : call.files()) {
    c.Files.push_back({.Field = f.field,
                       .FileName = f.filename,
                       .ContentType = f.content_type.empty() ? "application/octet-stream" : f.content_type,
                       .Size = f.bytes.size()});
  }
  if (answer.status != 200) {
    simdjson::dom::parser parser;
    std::string_view description;
    if (parser.parse(answer.body)["description"].get(description) == simdjson::SUCCESS) {
      c.Description = std::string(description);
    }
  }
  if (page) {
    page->noteCall(c, answer.body);
  }
  {
    std::lock_guard lock(mutex);
    call_bytes += bytes;
    calls.push_back(std::move(c));
    while (calls.size() > kMaxRecorded || (call_bytes > kMaxRecordedBytes && calls.size() > 1)) {
      for (const auto& [name, value] : calls.front().Params) {
        call_bytes -= name.size() + value.size();
      }
      calls.pop_front();
    }
  }
  recorded_cv.notify_all();
}

void Server::Impl::clearRecords() {
  std::lock_guard lock(mutex);
  requests.clear();
  recorded_bytes = 0;
  calls.clear();
  call_bytes = 0;
}

Answer Server::Impl::botAnswer(const BotPath& bot, bool token_matched, std::string_view query,
                               const std::string& body) {
  if (!bot.well_formed) {
    return Answer::failure(404, "Not Found");
  }
  if (!token_matched) {
    return Answer::failure(401, "Unauthorized");
  }
  const detail::SchemaMethod* schema_method = detail::Schema::get().method(bot.method);
  if (schema_method == nullptr) {
    return Answer::failure(404, "Not Found: method not found");
  }

  const HeaderList& headers = Connection::current()->headers();
  detail::ParsedForm fields;
  std::vector<detail::UploadedFile> files;
  if (Error err = detail::parseForm(query, fields)) {
    return Answer::failure(400, err.message());
  }
  if (!body.empty()) {
    const std::string* encoding = detail::findHeader(headers, "Content-Encoding");
    if (encoding != nullptr && !equalsNoCase(*encoding, "identity")) {
      return Answer::failure(400, "Bad Request: unsupported content encoding");
    }
    const std::string* type = detail::findHeader(headers, "Content-Type");
    const std::string media = type != nullptr ? mediaType(*type) : std::string();
    if (media == "multipart/form-data") {
      auto [boundary, boundary_err] = detail::multipartBoundary(*type);
      if (boundary_err) {
        return Answer::failure(400, boundary_err.message());
      }
      auto [parts, parts_err] = detail::parseMultipart(boundary, body);
      if (parts_err) {
        return Answer::failure(400, parts_err.message());
      }
      fields.insert(fields.end(), std::make_move_iterator(parts.fields.begin()),
                    std::make_move_iterator(parts.fields.end()));
      files = std::move(parts.files);
    } else if (media == "application/x-www-form-urlencoded") {
      if (Error err = detail::parseForm(body, fields)) {
        return Answer::failure(400, err.message());
      }
    } else if (media == kJSONType) {
      if (Error err = parseJSONBody(body, fields)) {
        return Answer::failure(400, err.message());
      }
    } else {
      return Answer::failure(400, "Bad Request: unsupported content type");
    }
  }
  const detail::Call call(schema_method->name, std::move(fields), std::move(files));
  Answer answer = answerCall(*schema_method, call);
  recordCall(call, answer);
  return answer;
}

Answer Server::Impl::answerCall(const detail::SchemaMethod& schema_method, const detail::Call& call) {
  if (Error err = detail::checkCall(schema_method, call)) {
    return Answer::failure(err);
  }
  for (const auto table : {detail::methods(), detail::chatMethods()}) {
    if (const detail::Method* method = detail::findMethod(table, schema_method.name)) {
      return method->handler(state, call);
    }
  }
  return detail::answerFromSchema(state, schema_method, call);
}

void Server::Impl::serveBot(const httplib::Request& req, httplib::Response& res, std::string_view path,
                            std::string_view query, const std::string& body) {
  Connection* conn = Connection::current();
  const BotPath bot = splitBotPath(path);
  const bool token_matched = bot.well_formed && sameSecret(bot.token, options.Token);
  // Methods are named in any case; what is recorded and matched against faults is the
  // schema's own spelling.
  const detail::SchemaMethod* known = bot.well_formed ? detail::Schema::get().method(bot.method) : nullptr;
  const std::string_view method_name = known != nullptr ? std::string_view(known->name) : bot.method;
  // The fault is taken before the request is recorded, so a test that saw the request
  // (AwaitRequests) knows which fault it met, and can clear or queue faults safely.
  const std::optional<Fault> fault =
      takeFault(bot.well_formed ? method_name : std::string_view{}, path.starts_with("/bot"));
  record({.HTTPMethod = req.method,
          .Path = redactTarget(req.target, options.Token),
          .BotMethod = bot.well_formed ? std::string(method_name) : std::string(),
          .TokenMatched = token_matched,
          .Headers = conn->headers(),
          .Body = body});
  if (fault && fault->Delay.count() > 0) {
    std::unique_lock lock(mutex);
    if (stop_cv.wait_for(lock, fault->Delay, [this] { return stopping; })) {
      conn->drop();  // stopping: the answer would never arrive anyway
      return;
    }
  }
  const faults::Send send = fault ? fault->Send : faults::Send{};
  if (std::holds_alternative<faults::DropConnection>(send)) {
    conn->drop();
    return;
  }

  Answer answer;
  const char* type = kJSONType;
  std::int64_t large_bytes = 0;  // > 0: the body is made while it is sent, below
  if (std::holds_alternative<faults::NotJSON>(send)) {
    answer = {200, kNotJSONPage};
    type = "text/html; charset=utf-8";
  } else if (const auto* empty = std::get_if<faults::EmptyBody>(&send)) {
    answer = {faultStatus(empty->Status), ""};
  } else if (const auto* large = std::get_if<faults::LargeBody>(&send)) {
    answer = {faultStatus(large->Status), ""};
    large_bytes = large->Bytes;
  } else if (const auto* given = std::get_if<faults::Answer>(&send)) {
    const int status = faultStatus(given->Status);
    answer = given->Body.empty() ? Answer::failure(status, reasonPhrase(status)) : Answer{status, given->Body};
  } else {
    answer = botAnswer(bot, token_matched, query, body);
  }

  const bool large = large_bytes > 0;
  const bool cut = std::holds_alternative<faults::CutBody>(send);
  const bool headers_only = std::holds_alternative<faults::DropAfterHeaders>(send);
  if (cut || headers_only || large) {
    // Announces the whole length, sends `sent` bytes of it and, when that is short of the
    // whole, stops: cpp-httplib then abandons the answer and the connection closes.
    res.status = answer.status;
    auto shared = std::make_shared<const std::string>(std::move(answer.body));
    const std::size_t total = large ? static_cast<std::size_t>(large_bytes) : shared->size();
    const std::size_t sent = headers_only ? 0 : cut ? total / 2 : total;
    res.set_content_provider(total, type,
                             [shared, large, total, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset >= sent) {
                                 return false;
                               }
                               const std::size_t n = std::min(kStreamChunk, sent - offset);
                               if (!large) {
                                 return sink.write(shared->data() + offset, n);
                               }
                               const std::string piece = largeBodyPiece(offset, n, total);
                               return sink.write(piece.data(), piece.size());
                             });
    return;
  }
  setAnswer(res, answer, type);
}

// Serves a stored file at "/file/bot<token>/<file_path>". The path is only ever a key into
// the store's own map, never a file system path; anything shaped unlike the paths getFile
// names (an escape, an empty or dot segment) is refused before the lookup.
void Server::Impl::serveFile(const httplib::Request& req, httplib::Response& res, std::string_view path) {
  std::string_view rest = path.starts_with("/file/bot") ? path.substr(9) : std::string_view{};
  const std::size_t slash = rest.find('/');
  const std::string_view token = slash == std::string_view::npos ? std::string_view{} : rest.substr(0, slash);
  const std::string_view file_path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  const bool token_matched = !token.empty() && sameSecret(token, options.Token);
  record({.HTTPMethod = req.method,
          .Path = redactTarget(req.target, options.Token),
          .BotMethod = {},
          .TokenMatched = token_matched,
          .Headers = Connection::current()->headers(),
          .Body = {}});
  if (token.empty() || file_path.empty()) {
    setAnswer(res, Answer::failure(404, "Not Found"));
    return;
  }
  if (req.method != "GET" && req.method != "HEAD") {
    setAnswer(res, Answer::failure(405, "Method Not Allowed"));
    return;
  }
  if (!token_matched) {
    setAnswer(res, Answer::failure(401, "Unauthorized"));
    return;
  }
  bool shaped = allOf(file_path, "._-/");
  for (std::string_view segments = file_path; shaped;) {
    const std::size_t end = segments.find('/');
    const std::string_view segment = segments.substr(0, end);
    shaped = !segment.empty() && segment != "." && segment != "..";
    if (end == std::string_view::npos) {
      break;
    }
    segments.remove_prefix(end + 1);
  }
  std::shared_ptr<const std::string> bytes;
  if (shaped) {
    std::lock_guard lock(state.mutex);
    const detail::Store& store = state.store;
    if (const auto named = store.file_paths.find(std::string(file_path)); named != store.file_paths.end()) {
      if (const auto file = store.files.find(named->second); file != store.files.end()) {
        bytes = file->second.bytes;
      }
    }
  }
  if (!bytes) {
    setAnswer(res, Answer::failure(404, "Not Found"));
    return;
  }
  res.status = 200;
  res.set_content(*bytes, "application/octet-stream");
}

void Server::Impl::serveControl(const httplib::Request& req, httplib::Response& res, std::string_view path,
                                std::string_view query, const std::string& body) {
  const std::string* key = detail::findHeader(Connection::current()->headers(), "X-Standin-Key");
  if (key == nullptr || !sameSecret(*key, options.ControlKey)) {
    setAnswer(res, Answer::failure(401, "Unauthorized"));
    return;
  }
  auto expect = [&](const char* method) {
    if (req.method == method) {
      return true;
    }
    setAnswer(res, Answer::failure(405, "Method Not Allowed"));
    return false;
  };
  if (path == "/control/update") {
    if (!expect("POST")) {
      return;
    }
    const std::string kind = queryValue(query, "kind");
    const std::int64_t id = kind.empty() ? detail::pushUpdate(state, body) : pushKind(kind, body);
    if (id < 0) {
      setAnswer(res, Answer::failure(400,
                                     "Bad Request: the update must be a JSON object of at most 1 MiB without "
                                     "\"update_id\", and the queue must have room"));
      return;
    }
    setAnswer(res, {200, "{\"update_id\":" + std::to_string(id) + "}"});
    return;
  }
  if (path == "/control/fault") {
    if (!expect("POST")) {
      return;
    }
    auto [fault, err] = faultFromJSON(body);
    if (!err && !faultProblem(fault).empty()) {
      err = Error("Bad Request: " + std::string(faultProblem(fault)));
    }
    if (err) {
      setAnswer(res, Answer::failure(400, err.message()));
      return;
    }
    std::lock_guard lock(mutex);
    faults.push_back(std::move(fault));
  } else if (path == "/control/clear") {
    if (!expect("POST")) {
      return;
    }
    clearRecords();
    std::lock_guard lock(mutex);
    faults.clear();
  } else if (path == "/control/clear-faults" || path == "/control/clear-requests") {
    if (!expect("POST")) {
      return;
    }
    if (path == "/control/clear-faults") {
      self->ClearFaults();
    } else {
      clearRecords();
    }
  } else if (path == "/control/text") {
    if (!expect("POST")) {
      return;
    }
    const std::int64_t id = self->PushText(body);
    if (id < 0) {
      setAnswer(res,
                Answer::failure(400, "Bad Request: the text must be non-empty UTF-8, and the queue must have room"));
      return;
    }
    setAnswer(res, {200, "{\"update_id\":" + std::to_string(id) + "}"});
    return;
  } else if (path == "/control/messages" || path == "/control/members" || path == "/control/calls" ||
             path == "/control/answers" || path == "/control/commands" || path == "/control/webhook" ||
             path == "/control/pending") {
    if (!expect("GET")) {
      return;
    }
    const std::optional<std::int64_t> chat = queryNumber(query, "chat_id", 0);
    if (!chat) {
      setAnswer(res, Answer::failure(400, "Bad Request: chat_id must be a number"));
      return;
    }
    JsonWriter w;
    if (path == "/control/webhook") {
      writeWebhookJSON(w, self->Webhook());
    } else {
      w.beginArray();
      if (path == "/control/messages") {
        for (const SentMessage& m : self->Messages(*chat)) {
          writeSentMessageJSON(w, m);
        }
      } else if (path == "/control/members") {
        for (const ChatMember& m : self->Members(*chat)) {
          writeMemberJSON(w, m);
        }
      } else if (path == "/control/calls") {
        for (const BotCall& c : self->Calls()) {
          writeCallJSON(w, c);
        }
      } else if (path == "/control/answers") {
        for (const QueryAnswer& a : self->Answers()) {
          writeAnswerJSON(w, a);
        }
      } else if (path == "/control/commands") {
        for (const BotCommand& c : self->Commands(queryValue(query, "scope"), queryValue(query, "language_code"))) {
          w.beginObject().key("command").string(c.Command).key("description").string(c.Description).endObject();
        }
      } else {
        for (const std::int64_t id : self->PendingUpdateIDs()) {
          w.integer(id);
        }
      }
      w.endArray();
    }
    setAnswer(res, {200, w.take()});
    return;
  } else if (path == "/control/settings") {
    if (!expect("GET")) {
      return;
    }
    res.status = 200;
    res.set_content(self->Settings(), "text/plain; charset=utf-8");
    return;
  } else if (path == "/control/await-requests" || path == "/control/await-calls" || path == "/control/await-polls") {
    if (!expect("GET")) {
      return;
    }
    // At most a minute, so a forgotten wait does not hold a connection for long.
    const std::optional<std::int64_t> count = queryNumber(query, "count", 1);
    const std::optional<std::int64_t> within = queryNumber(query, "within_ms", 0);
    if (!count || !within || *count < 0 || *within < 0 || *within > 60000) {
      setAnswer(res, Answer::failure(400, "Bad Request: count must be a number and within_ms 0..60000"));
      return;
    }
    const auto wait = std::chrono::milliseconds(*within);
    const auto n = static_cast<std::size_t>(*count);
    const std::string method = queryValue(query, "method");
    const bool done = path == "/control/await-polls"   ? self->AwaitPolls(n, wait)
                      : path == "/control/await-calls" ? self->AwaitCalls(method, n, wait)
                                                       : self->AwaitRequests(method, n, wait);
    setAnswer(res, Answer::ok(done ? "true" : "false"));
    return;
  } else if (path == "/control/requests") {
    if (!expect("GET")) {
      return;
    }
    JsonWriter w;
    w.beginArray();
    {
      std::lock_guard lock(mutex);
      for (const auto& r : requests) {
        writeRequestJSON(w, r);
      }
    }
    w.endArray();
    setAnswer(res, {200, w.take()});
    return;
  } else {
    setAnswer(res, Answer::failure(404, "Not Found"));
    return;
  }
  setAnswer(res, Answer::ok("true"));
}

void Server::Impl::configure() {
  auto& http_server = *http;
  http_server.set_payload_max_length(kMaxBody);
  http_server.setPrepare([](httplib::Request& req) {
    // The service reads bodies as plain bytes and answers uncompressed, byte for byte:
    // hide from cpp-httplib what would make it parse multipart, inflate or compress.
    req.headers.erase("Content-Type");
    req.headers.erase("Content-Encoding");
    req.headers.erase("Accept-Encoding");
  });
  http_server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return onPreRouting(req, res) ? httplib::Server::HandlerResponse::Handled
                                  : httplib::Server::HandlerResponse::Unhandled;
  });
  // "[\s\S]*" also matches paths whose decoded form holds a line break.
  http_server.Get(R"([\s\S]*)",
                  [this](const httplib::Request& req, httplib::Response& res) { onRequest(req, res, nullptr); });
  http_server.Post(R"([\s\S]*)", [this](const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& reader) { onRequest(req, res, &reader); });
  http_server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // cpp-httplib's own refusals (a malformed request line or header) come without a body.
    if (!res.body.empty() || res.content_provider_) {
      return;
    }
    setAnswer(res, Answer::failure(res.status, reasonPhrase(res.status)));
    res.set_header("Connection", "close");
    if (Connection* conn = Connection::current()) {
      conn->closeAfterAnswer();
    }
  });
}

void Server::Impl::stop() {
  {
    std::lock_guard lock(mutex);
    if (stopped) {
      return;
    }
    stopped = stopping = true;
  }
  stop_cv.notify_all();
  recorded_cv.notify_all();
  state.delivery.stop();  // before the connections end, so no worker waits in a poll
  if (page) {
    page->stop();  // its event streams wait on their own
  }
  if (pusher) {
    pusher->stop();  // ends once its POST in flight has
  }
  if (http) {
    http->shutdownAll();
  }
  if (!temp_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(temp_dir, ec);  // our own mkdtemp directory, nothing else
  }
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { Stop(); }

Result<std::unique_ptr<Server>> Server::Start(standin::Options options) {
  if (options.Token.empty()) {
    return {nullptr, standinError("the token is empty")};
  }
  if (!std::all_of(options.Token.begin(), options.Token.end(),
                   [](char c) { return detail::isVisible(c) && c != '/' && c != '?' && c != '#' && c != '%'; })) {
    return {nullptr, standinError("the token holds a character that cannot stand in a URL path")};
  }
  if (options.Host.empty() || options.Host.size() > 253 || !allOf(options.Host, ".-:")) {
    return {nullptr, standinError("the host must be an IP address or a host name")};
  }
  if (options.Port < 0 || options.Port > 65535) {
    return {nullptr, standinError("the port must be 0..65535")};
  }
  if (options.CertFile.empty() != options.KeyFile.empty()) {
    return {nullptr, standinError("CertFile and KeyFile go together")};
  }
  if (!options.CertFile.empty() && !options.TLS) {
    return {nullptr, standinError("CertFile and KeyFile need TLS")};
  }
  if (hasControlByte(options.CertFile) || hasControlByte(options.KeyFile)) {
    return {nullptr, standinError("CertFile or KeyFile holds a control character")};
  }
  if (hasControlByte(options.WebhookCAFile)) {
    return {nullptr, standinError("WebhookCAFile holds a control character")};
  }
  if (options.ControlKey.empty()) {
    options.ControlKey = randomKey();
    if (options.ControlKey.empty()) {
      return {nullptr, standinError("cannot draw a random control key")};
    }
  } else if (options.ControlKey.size() < 8 || options.ControlKey.size() > 256 || !allOf(options.ControlKey, "._+/=-")) {
    return {nullptr, standinError("the control key must be 8 to 256 letters, digits or ._+/=-")};
  }
  if (options.BotID == 0) {
    const std::string_view digits = std::string_view(options.Token).substr(0, options.Token.find(':'));
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    options.BotID = ec == std::errc{} && end == digits.data() + digits.size() && id > 0 ? id : 1;
  }
  if (options.ChatID == 0) {
    options.ChatID = kDefaultChatID;
  }
  if (options.GroupChatID == 0) {
    options.GroupChatID = kDefaultGroupChatID;
  }
  if (options.GroupChatID == options.ChatID || options.GroupChatID == options.BotID || options.GroupChatID > 0) {
    return {nullptr, standinError("the group's id must be negative and differ from the private chat's")};
  }
  if (options.WebhookHost.empty() || options.WebhookHost.size() > 253 || !allOf(options.WebhookHost, ".-")) {
    return {nullptr, standinError("the webhook host must be a host name")};
  }

  auto impl = std::make_unique<Impl>(options);
  if (options.TLS) {
    if (options.CertFile.empty()) {
      auto [dir, dir_err] = detail::makePrivateTempDir();
      if (dir_err) {
        return {nullptr, dir_err};
      }
      impl->temp_dir = dir;
      auto [ctx, ctx_err] = detail::makeGeneratedContext(dir, options.Host);
      if (ctx_err) {
        impl->stop();
        return {nullptr, ctx_err};
      }
      impl->tls = std::move(ctx);
      impl->ca_file = dir + "/cert.pem";
    } else {
      auto [ctx, ctx_err] = detail::makeFileContext(options.CertFile, options.KeyFile);
      if (ctx_err) {
        return {nullptr, ctx_err};
      }
      impl->tls = std::move(ctx);
      impl->ca_file = options.CertFile;
    }
  }
  impl->http = std::make_unique<detail::HttpCore>(impl->tls.get(), detail::HttpLimits{});
  impl->configure();
  auto [port, bind_err] = impl->http->bindAndListen(options.Host, options.Port);
  if (bind_err) {
    impl->stop();
    return {nullptr, bind_err};
  }
  impl->options.Port = port;
  impl->state.options.Port = port;  // before any request can read it
  Impl* started = impl.get();
  std::unique_ptr<Server> server(new Server(std::move(impl)));
  started->self = server.get();  // before any control request can read it
  started->page = std::make_unique<detail::Page>(*server, started->state);
  started->http->start();
  started->pusher = std::make_unique<detail::WebhookPusher>(started->state.delivery, options.WebhookCAFile);
  started->pusher->start();
  return {std::move(server), {}};
}

void Server::Stop() { impl_->stop(); }

int Server::Port() const { return impl_->options.Port; }

std::string Server::BaseURL() const {
  const standin::Options& o = impl_->options;
  const std::string host = o.Host.find(':') != std::string::npos ? "[" + o.Host + "]" : o.Host;
  return std::string(o.TLS ? "https://" : "http://") + host + ":" + std::to_string(o.Port);
}

std::string Server::CAFile() const { return impl_->ca_file; }

const Options& Server::Options() const { return impl_->options; }

const Seeds& Server::Seeds() const { return impl_->state.seeds; }

Error Server::InjectFault(Fault fault) {
  if (const std::string_view problem = faultProblem(fault); !problem.empty()) {
    return standinError(std::string(problem));
  }
  std::lock_guard lock(impl_->mutex);
  impl_->faults.push_back(std::move(fault));
  return {};
}

void Server::ClearFaults() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.clear();
}

std::vector<RecordedRequest> Server::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return {impl_->requests.begin(), impl_->requests.end()};
}

void Server::ClearRequests() { impl_->clearRecords(); }

// By value as callers know it; the queue keeps its own copy with the id in front.
std::int64_t Server::PushUpdate(std::string update_json) {  // NOLINT(performance-unnecessary-value-param)
  const std::int64_t id = detail::pushUpdate(impl_->state, update_json);
  impl_->page->changed();
  return id;
}

std::vector<std::int64_t> Server::PendingUpdateIDs() const { return impl_->state.delivery.pendingIDs(); }

bool Server::AwaitPolls(std::size_t count, std::chrono::milliseconds within) const {
  return impl_->state.delivery.awaitPolls(count, within);
}

bool Server::AwaitCalls(std::string_view method, std::size_t count, std::chrono::milliseconds within) const {
  std::unique_lock lock(impl_->mutex);
  auto answered = [&] {
    return static_cast<std::size_t>(std::count_if(impl_->calls.begin(), impl_->calls.end(), [&](const BotCall& c) {
      return method.empty() || c.Method == method;
    }));
  };
  return impl_->recorded_cv.wait_for(lock, within, [&] { return impl_->stopping || answered() >= count; }) &&
         !impl_->stopping;
}

bool Server::AwaitRequests(std::string_view method, std::size_t count, std::chrono::milliseconds within) const {
  std::unique_lock lock(impl_->mutex);
  auto recorded = [&] {
    if (method.empty()) {
      return impl_->requests.size();
    }
    return static_cast<std::size_t>(std::count_if(impl_->requests.begin(), impl_->requests.end(),
                                                  [&](const RecordedRequest& r) { return r.BotMethod == method; }));
  };
  return impl_->recorded_cv.wait_for(lock, within, [&] { return impl_->stopping || recorded() >= count; }) &&
         !impl_->stopping;
}

WebhookInfo Server::Webhook() const {
  const std::optional<detail::WebhookRecord> w = impl_->state.delivery.webhook();
  if (!w) {
    return {};
  }
  return {.Set = true,
          .URL = w->url,
          .MaxConnections = w->max_connections,
          .HasCertificate = w->has_certificate,
          .Certificate = w->certificate,
          .CertificateFileName = w->certificate_name,
          .SecretToken = w->secret_token,
          .LastErrorMessage = w->last_error};
}

std::vector<SentMessage> Server::Messages(std::int64_t chat_id) const { return impl_->messages(chat_id); }

std::vector<ChatMember> Server::Members(std::int64_t chat_id) const { return impl_->members(chat_id); }

std::vector<BotCommand> Server::Commands(std::string_view scope_json, std::string_view language) const {
  return impl_->commands(scope_json, language);
}

std::vector<BotCall> Server::Calls() const {
  std::lock_guard lock(impl_->mutex);
  return {impl_->calls.begin(), impl_->calls.end()};
}

std::vector<QueryAnswer> Server::Answers() const { return impl_->answers(); }

std::int64_t Server::PushUpdate(std::string_view kind, std::string_view object_json) {
  const std::int64_t id = impl_->pushKind(kind, object_json);
  impl_->page->changed();
  return id;
}

std::string BotCall::Param(std::string_view name) const {
  for (const auto& [key, value] : Params) {
    if (key == name) {
      return value;
    }
  }
  return "";
}

std::vector<ChatMember> Server::Impl::members(std::int64_t chat_id) {
  std::vector<ChatMember> out;
  const std::int64_t chat = chat_id == 0 ? options.ChatID : chat_id;
  if (!state.hasChat(chat)) {
    return out;
  }
  std::lock_guard lock(state.mutex);
  for (const auto& [user, stored] : state.store.chats.at(chat).members) {
    ChatMember m{.UserID = user,
                 .Status = stored.status,
                 .CustomTitle = stored.custom_title,
                 .UntilDate = stored.until_date,
                 .JSON = detail::memberJSON(state, state.store, stored)};
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<BotCommand> Server::Impl::commands(std::string_view scope_json, std::string_view language) {
  detail::ParsedForm fields;
  if (!scope_json.empty()) {
    fields.emplace_back("scope", std::string(scope_json));
  }
  if (!language.empty()) {
    fields.emplace_back("language_code", std::string(language));
  }
  const Answer a = detail::findMethod(detail::chatMethods(), "getMyCommands")
                       ->handler(state, detail::Call("getMyCommands", std::move(fields)));
  std::vector<BotCommand> out;
  simdjson::dom::parser parser;
  simdjson::dom::array list;
  if (a.status != 200 || parser.parse(a.body)["result"].get(list) != simdjson::SUCCESS) {
    return out;
  }
  for (simdjson::dom::element c : list) {
    std::string_view command, description;
    if (c["command"].get(command) == simdjson::SUCCESS && c["description"].get(description) == simdjson::SUCCESS) {
      out.push_back({std::string(command), std::string(description)});
    }
  }
  return out;
}

std::vector<QueryAnswer> Server::Impl::answers() {
  std::lock_guard lock(state.mutex);
  std::vector<QueryAnswer> out;
  for (const detail::StoredAnswer& a : state.store.answers) {
    out.push_back({.Kind = a.kind,
                   .QueryID = a.query_id,
                   .Text = a.text,
                   .URL = a.url,
                   .ShowAlert = a.show_alert,
                   .ResultsJSON = a.results_json});
  }
  return out;
}

// An update of one of the Update record's kinds, with its object as the member of that name.
std::int64_t Server::Impl::pushKind(std::string_view kind, std::string_view object_json) {
  const detail::SchemaType* update = detail::Schema::get().type("Update");
  if (kind == "update_id" || update == nullptr || update->field(kind) == nullptr) {
    return -1;
  }
  simdjson::dom::parser parser;
  simdjson::dom::object object;
  if (object_json.size() > detail::UpdateDelivery::kMaxUpdateBytes ||
      parser.parse(object_json.data(), object_json.size()).get(object) != simdjson::SUCCESS) {
    return -1;
  }
  JsonWriter w;
  w.beginObject().key(kind).raw(simdjson::minify(object)).endObject();
  return detail::pushUpdate(state, w.text());
}

std::vector<SentMessage> Server::Impl::messages(std::int64_t chat_id) {
  const standin::Options& o = options;
  std::vector<SentMessage> out;
  const std::int64_t chat = chat_id == 0 ? o.ChatID : chat_id;
  std::lock_guard lock(state.mutex);
  const detail::Store& store = state.store;
  const auto c = store.chats.find(chat);
  if (c == store.chats.end()) {
    return out;
  }
  for (const auto& [id, m] : store.messages) {
    if (m.chat_id != chat) {
      continue;
    }
    std::string kind = m.text.empty() ? "" : "text";
    if (!m.poll_id.empty()) {
      kind = "poll";
    } else if (m.content_json.size() > 1 && m.content_json.front() == '"') {
      kind = m.content_json.substr(1, m.content_json.find('"', 1) - 1);  // its first member's name
    }
    JsonWriter w;
    detail::writeMessage(w, o, store, m);
    out.push_back({.ChatID = chat,
                   .MessageID = id,
                   .FromBot = m.from_bot,
                   .Kind = std::move(kind),
                   .Text = m.text,
                   .Caption = m.caption,
                   .ReplyToMessageID = m.reply_to,
                   .Forwarded = m.forwarded,
                   .Edited = m.edit_date != 0,
                   .ThreadID = m.thread_id,
                   .MediaGroupID = m.media_group_id,
                   .Pinned = std::find(c->second.pinned.begin(), c->second.pinned.end(), id) != c->second.pinned.end(),
                   .ReactionsJSON = m.reactions_json,
                   .JSON = w.take()});
  }
  return out;
}

// By value as callers know it; the store keeps its own copy.
std::int64_t Server::PushText(std::string text) {  // NOLINT(performance-unnecessary-value-param)
  if (text.empty() || !simdjson::validate_utf8(text.data(), text.size())) {
    return -1;
  }
  detail::State& state = impl_->state;
  std::lock_guard lock(state.mutex);
  detail::StoredMessage m{
      .id = state.store.next_message_id, .chat_id = state.options.ChatID, .date = detail::unixNow(), .from_bot = false};
  m.text = std::move(text);
  JsonWriter w;
  w.beginObject().key("message");
  detail::writeMessage(w, state.options, state.store, m);
  w.endObject();
  // Under state.mutex, so the message and its update appear together and in order.
  const std::int64_t update_id = state.delivery.push(w.text());
  if (update_id < 0) {
    return -1;
  }
  ++state.store.next_message_id;
  state.store.messages.emplace(m.id, std::move(m));
  impl_->page->changed();
  return update_id;
}

std::string Server::Settings() const {
  std::string s;
  s += "LARKWIRE_API_URL=" + BaseURL() + "\n";
  s += "LARKWIRE_CA_FILE=" + CAFile() + "\n";
  s += "LARKWIRE_CHAT_ID=" + std::to_string(impl_->options.ChatID) + "\n";
  if (impl_->options.Control) {
    s += "LARKWIRE_STANDIN_CONTROL_KEY=" + impl_->options.ControlKey + "\n";
  }
  const standin::Seeds& seeds = impl_->state.seeds;
  s += "LARKWIRE_REPLY_MESSAGE_ID=" + std::to_string(seeds.ReplyMessageID) + "\n";
  s += "LARKWIRE_PHOTO_FILE_ID=" + seeds.PhotoFileID + "\n";
  s += "LARKWIRE_DOCUMENT_FILE_ID=" + seeds.DocumentFileID + "\n";
  s += "LARKWIRE_AUDIO_FILE_ID=" + seeds.AudioFileID + "\n";
  s += "LARKWIRE_VOICE_FILE_ID=" + seeds.VoiceFileID + "\n";
  s += "LARKWIRE_VIDEO_FILE_ID=" + seeds.VideoFileID + "\n";
  s += "LARKWIRE_VIDEO_NOTE_FILE_ID=" + seeds.VideoNoteFileID + "\n";
  s += "LARKWIRE_STICKER_FILE_ID=" + seeds.StickerFileID + "\n";
  s += "LARKWIRE_WEBHOOK_HOST=" + impl_->options.WebhookHost + "\n";
  s += "LARKWIRE_ANIMATION_FILE_ID=" + seeds.AnimationFileID + "\n";
  s += "LARKWIRE_GROUP_CHAT_ID=" + std::to_string(impl_->options.GroupChatID) + "\n";
  return s;
}

}  // namespace larkwire::standin
