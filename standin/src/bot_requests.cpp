// The bot's requests: a method call read from the query and body as the service reads it,
// answered by its handler or from the schema, or met by a fault; and the stored files at
// "/file/bot<token>/...".
#include <simdjson.h>

#include <algorithm>
#include <variant>

#include "ascii.hpp"
#include "encoding.hpp"
#include "form.hpp"
#include "generic.hpp"
#include "multipart.hpp"
#include "server_impl.hpp"

namespace larkwire::standin {

namespace detail {

// The fields of a JSON body: one object whose string members are taken as they are and any
// other member as its JSON text; a null member is absent.
Error parseJSONBody(const std::string& body, ParsedForm& fields) {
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

}  // namespace detail

namespace {

using detail::allOf;
using detail::Answer;
using detail::BotPath;
using detail::Connection;
using detail::equalsNoCase;
using detail::faultStatus;
using detail::HeaderList;
using detail::kJSONType;
using detail::largeBodyPiece;
using detail::mediaType;
using detail::reasonPhrase;
using detail::redactTarget;
using detail::sameSecret;
using detail::setAnswer;

constexpr std::size_t kStreamChunk = std::size_t{64} << 10;
constexpr char kNotJSONPage[] =
    "<!DOCTYPE html>\n<html><head><title>Stand-in</title></head>"
    "<body><p>This answer is deliberately not JSON.</p></body></html>\n";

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

// The shape of the tokens the service issues: the bot's id, ":", then letters, digits, "_"
// and "-".
bool hasTokenShape(std::string_view token) {
  const std::size_t colon = token.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 19 || colon + 1 == token.size()) {
    return false;
  }
  const std::string_view id = token.substr(0, colon);
  return std::all_of(id.begin(), id.end(), detail::isDigit) && allOf(token.substr(colon + 1), "_-");
}

}  // namespace

Answer Server::Impl::botAnswer(const BotPath& bot, bool token_matched, std::string_view query,
                               const std::string& body) {
  if (!bot.well_formed) {
    return Answer::failure(404, "Not Found");
  }
  if (!token_matched) {
    return Answer::failure(401, hasTokenShape(bot.token) ? "Unauthorized" : "Unauthorized: invalid token specified");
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
      if (Error err = detail::parseJSONBody(body, fields)) {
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
  if (const detail::Method* method = detail::findMethod(detail::methods(), schema_method.name)) {
    return method->handler(state, call);
  }
  return detail::answerFromSchema(state, schema_method, call);
}

void Server::Impl::serveBot(const detail::Incoming& in, httplib::Response& res) {
  const httplib::Request& req = in.req;
  const std::string_view path = in.path;
  const std::string_view query = in.query;
  const std::string& body = in.body;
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
  if (fault && page) {
    page->noteFault(method_name, send);
  }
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
void Server::Impl::serveFile(const detail::Incoming& in, httplib::Response& res) {
  const httplib::Request& req = in.req;
  const std::string_view path = in.path;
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

}  // namespace larkwire::standin

namespace larkwire::standin {

// The methods a webhook's answer may not name: what reads (get*) or changes how updates
// arrive, and what ends the bot's session.
void Server::Impl::runWebhookAnswer(const std::string& body) {
  detail::ParsedForm fields;
  if (detail::parseJSONBody(body, fields)) {
    return;
  }
  const auto named = std::find_if(fields.begin(), fields.end(), [](const auto& f) { return f.first == "method"; });
  if (named == fields.end()) {
    return;
  }
  const detail::SchemaMethod* schema_method = detail::Schema::get().method(named->second);
  fields.erase(named);
  if (schema_method == nullptr) {
    return;
  }
  const std::string_view name = schema_method->name;
  if (name.starts_with("get") || name == "setWebhook" || name == "deleteWebhook" || name == "close" ||
      name == "logOut") {
    return;
  }
  const detail::Call call(schema_method->name, std::move(fields));
  recordCall(call, answerCall(*schema_method, call));
}

}  // namespace larkwire::standin
