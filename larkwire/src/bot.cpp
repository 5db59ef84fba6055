#include "larkwire/bot.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "ascii.hpp"
#include "engine.hpp"
#include "log.hpp"
#include "out_of_memory.hpp"

namespace larkwire {
namespace {

struct ReasonPhrase {
  int code;
  std::string_view text;
};

constexpr ReasonPhrase kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};
static_assert(std::size(kReasonPhrases) == 59);

std::string_view reasonPhrase(int code) {
  const auto* it = std::find_if(std::begin(kReasonPhrases), std::end(kReasonPhrases),
                                [code](const ReasonPhrase& p) { return p.code == code; });
  return it == std::end(kReasonPhrases) ? std::string_view{} : it->text;
}

}  // namespace

namespace detail {

Error checkEndpoint(std::string_view endpoint) {
  bool ok = !endpoint.empty() &&
            std::all_of(endpoint.begin(), endpoint.end(), [](char c) { return detail::isAlnum(c) || c == '_'; });
  return ok ? Error{} : Error("invalid method name: only letters, digits and \"_\" are allowed", ErrorKind::Invalid);
}

void appendMethodURL(std::string& out, std::string_view base, std::string_view token, std::string_view endpoint) {
  out.reserve(out.size() + base.size() + token.size() + endpoint.size() + 5);
  out.append(base).append("/bot").append(token).append("/").append(endpoint);
}

std::string methodURL(std::string_view base, std::string_view token, std::string_view endpoint) {
  std::string url;
  appendMethodURL(url, base, token, endpoint);
  return url;
}

// The details of a service answer that an error carries for the caller.
Error withEnvelope(const Error& err, int status, const APIResponse& env, std::string_view token) {
  const auto* params = env.Parameters.get();
  Error masked(redact(err.message(), token), err.kind());
  return masked.WithAnswer({.Status = status,
                            .ErrorCode = env.ErrorCode,
                            .Description = redact(env.Description, token),
                            .RetryAfter = params ? params->RetryAfter : 0,
                            .MigrateToChatID = params ? params->MigrateToChatID : 0});
}

Error statusError(int status, std::string_view body, std::string_view token) {
  // The service's own description is kept in the error's fields, not its text.
  APIResponse env;
  static_cast<void>(decodeAnswer(body, env));
  Error err(status == 403 ? std::string("forbidden") : std::string(reasonPhrase(status)), ErrorKind::Status);
  return withEnvelope(err, status, env, token);
}

// A buffer grown past this for one large answer is given back afterwards.
constexpr std::size_t kKeptAnswerBytes = std::size_t{1} << 20;

void trimKept(HttpResponse& answer) noexcept {
  if (answer.Body.capacity() > kKeptAnswerBytes) answer.Body = std::string{};
}

void trimKept(HttpRequest& request) noexcept {
  request.Body = {};
  request.Stream = nullptr;
  request.Cancel = nullptr;
  request.Progress = nullptr;
}

Error postToMethod(const BotAPI& bot, std::string_view endpoint, std::string_view content_type, std::string_view body,
                   BodySource* stream, HttpResponse& answer, const std::atomic<bool>* cancel,
                   std::chrono::milliseconds timeout, const ProgressCallback* progress) {
  answer.Status = 0;
  answer.Body.clear();
  if (auto err = checkEndpoint(endpoint)) return err;
  if (!bot.Client) return Error("the client has no HttpClient", ErrorKind::Invalid);
  const std::string& base = bot.Client->Options().BaseURL;
  // The thread's kept request: its URL and type are written over the last ones' storage.
  ThreadLease<HttpRequest> lease;
  HttpRequest& request = *lease;
  request.URL.clear();
  appendMethodURL(request.URL, base, bot.Token, endpoint);
  request.ContentType.assign(content_type);
  request.Body = body;
  request.Stream = stream;
  request.Cancel = cancel;
  request.Timeout = timeout;
  if (progress != nullptr) request.Progress = *progress;
  if (Error err = bot.Client->Post(request, answer)) {
    // The URL is quoted without its token, and the transport's own text is scrubbed too.
    std::string quoted = methodURL(base, kRedacted, endpoint);
    std::string text = "Post \"" + quoted + "\": " + redact(err.message(), bot.Token);
    return Error(std::move(text), err.kind()).withHint(err.hint());
  }
  return {};
}

}  // namespace detail

namespace {

// A token goes into the URL path unescaped, so a byte that could change the
// URL's structure is refused outright.
Error checkToken(std::string_view token) {
  for (char c : token) {
    if (!detail::isGraph(c) || c == '/' || c == '?' || c == '#' || c == '%' || c == '\\') {
      return Error("invalid token: it holds a character that is not allowed in a URL path", ErrorKind::Invalid);
    }
  }
  return {};
}

}  // namespace

BotAPI::BotAPI(std::string token, std::shared_ptr<HttpClient> client)
    : Token(std::move(token)), Client(std::move(client)) {
  detail::addLogSecret(Token);
}

BotAPI::~BotAPI() { detail::removeLogSecret(Token); }

Result<APIResponse> BotAPI::MakeRequest(std::string_view endpoint, const Values& params) const {
  return detail::guardMemory([&] { return decodeRequest<APIResponse>(endpoint, params); });
}

Result<User> BotAPI::GetMe() const {
  return detail::guardMemory([&] {
    auto result = decodeRequest<User>("getMe", {});
    if (!result.error) debugLog("getMe", nullptr, result.value);
    return result;
  });
}

Result<std::shared_ptr<BotAPI>> NewBotAPI(std::string token) {
  return detail::guardMemory([&] { return NewBotAPIWithClient(std::move(token), std::make_shared<HttpClient>()); });
}

Result<std::shared_ptr<BotAPI>> NewBotAPIWithClient(std::string token, std::shared_ptr<HttpClient> client) {
  if (auto err = checkToken(token)) return {nullptr, err};
  if (!client) return {nullptr, Error("NewBotAPIWithClient: client is null", ErrorKind::Invalid)};
  return detail::guardMemory([&]() -> Result<std::shared_ptr<BotAPI>> {
    auto bot = std::make_shared<BotAPI>(std::move(token), std::move(client));
    auto [self, err] = bot->GetMe();
    if (err) return {nullptr, err};
    bot->Self = std::move(self);
    return {std::move(bot), {}};
  });
}

}  // namespace larkwire
