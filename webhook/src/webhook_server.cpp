// The webhook receiver: cpp-httplib serves the one path, each POST is checked (secret
// header in constant time, body size counted as it arrives, decompressed or not) and
// decoded with the same rules as a getUpdates answer, then queued for the bot.
#include <httplib.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <string_view>
#include <thread>
#include <utility>

#include "ascii.hpp"
#include "larkwire/log.hpp"
#include "larkwire/webhook.hpp"
#include "log.hpp"
#include "poller.hpp"
#include "records.hpp"

namespace larkwire {
namespace {

constexpr char kSecretHeader[] = "X-Telegram-Bot-Api-Secret-Token";
constexpr std::size_t kMaxSecret = 256;
constexpr std::size_t kMaxPath = 1024;

Error optionError(std::string_view text) { return Error("webhook: " + std::string(text), ErrorKind::Invalid); }

bool isSecretChar(char c) { return detail::isAlnum(c) || c == '_' || c == '-'; }

// Path characters that need no escaping and cannot change how the path is read.
bool isPathChar(char c) {
  return detail::isAlnum(c) || c == '/' || c == '_' || c == '-' || c == '.' || c == '~' || c == ':';
}

Error checkOptions(const WebhookServerOptions& o) {
  if (o.Host.empty() || o.Host.size() > 253 || !std::all_of(o.Host.begin(), o.Host.end(), [](char c) {
        return detail::isAlnum(c) || c == '.' || c == '-' || c == ':';
      })) {
    return optionError("the host must be an IP address or a host name");
  }
  if (o.Port < 0 || o.Port > 65535) {
    return optionError("the port must be 0..65535");
  }
  if (o.Path.empty() || o.Path.front() != '/' || o.Path.size() > kMaxPath ||
      !std::all_of(o.Path.begin(), o.Path.end(), isPathChar) || o.Path.find("//") != std::string::npos) {
    return optionError("the path must start with \"/\" and hold only letters, digits and /_-.~:");
  }
  if (o.SecretToken.size() > kMaxSecret || !std::all_of(o.SecretToken.begin(), o.SecretToken.end(), isSecretChar)) {
    return optionError("the secret token must be 1 to 256 of A-Z a-z 0-9 _ -");
  }
  if (o.CertFile.empty() != o.KeyFile.empty()) {
    return optionError("CertFile and KeyFile go together");
  }
  if (o.MaxBodyBytes == 0) {
    return optionError("MaxBodyBytes must be above 0");
  }
  if (o.ReadTimeout <= std::chrono::seconds::zero()) {
    return optionError("ReadTimeout must be above 0");
  }
  return {};
}

// Equal when got is want; the time taken depends on want's length alone.
bool sameSecret(std::string_view got, std::string_view want) {
  const bool same_length = got.size() == want.size();
  const std::string_view compared = same_length ? got : want;
  return (CRYPTO_memcmp(compared.data(), want.data(), want.size()) == 0) && same_length;
}

// The Content-Length a request announced, 0 when it has none that reads as a number.
std::uint64_t announcedLength(const httplib::Request& req) {
  const std::string value = req.get_header_value("Content-Length");
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  return ec == std::errc{} && end == value.data() + value.size() ? n : 0;
}

void answer(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(std::string(text) + "\n", "text/plain");
}

// A body decoded like one element of a getUpdates answer: an object with an integer id.
std::optional<Update> decodeUpdate(const std::string& body) {
  detail::UpdateBatch batch;
  static_cast<void>(detail::decode("[" + body + "]", batch));  // a mismatch is no failure, as in GetUpdates
  if (batch.updates.size() != 1 || !batch.identified[0]) {
    return std::nullopt;
  }
  return std::move(batch.updates[0]);
}

}  // namespace

struct WebhookServer::Impl {
  WebhookServerOptions options;
  std::unique_ptr<httplib::Server> http;
  std::shared_ptr<detail::Poller> queue;
  UpdatesChannel channel;
  std::thread thread;
  std::mutex stop_mutex;
  bool stopped = false;

  void serve(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
};

void WebhookServer::Impl::serve(const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
  // The body is read (and counted, after any decompression) whatever the verdict, so the
  // connection stays in step for the next request.
  std::string body;
  bool too_large = false;
  const auto take = [&](const char* data, std::size_t n) {
    if (n > options.MaxBodyBytes - body.size()) {
      too_large = true;
      return false;
    }
    body.append(data, n);
    return true;
  };
  // cpp-httplib splits a multipart body into parts; no update comes that way, but the
  // parts are counted against the limit all the same.
  const bool multipart = req.is_multipart_form_data();
  const bool read = multipart ? reader([](const httplib::MultipartFormData&) { return true; }, take) : reader(take);
  // A Content-Length over the limit makes cpp-httplib refuse to read at all.
  too_large = too_large || (!read && announcedLength(req) > options.MaxBodyBytes);
  if (too_large) {
    res.set_header("Connection", "close");
    answer(res, 413, "Payload Too Large");
    return;
  }
  if (!read) {
    res.set_header("Connection", "close");
    answer(res, 400, "Bad Request");
    return;
  }
  // The secret first: without it, nothing is told, not even which path is served.
  if (!options.SecretToken.empty()) {
    if (!req.has_header(kSecretHeader) || !sameSecret(req.get_header_value(kSecretHeader), options.SecretToken)) {
      answer(res, 403, "Forbidden");
      return;
    }
  }
  if (req.path != options.Path) {
    answer(res, 404, "Not Found");
    return;
  }
  std::optional<Update> update = multipart ? std::nullopt : decodeUpdate(body);
  if (!update) {
    Log(LogLevel::Error, "webhook: refused a body that is not an update");
    answer(res, 400, "Bad Request: the body is not an update");
    return;
  }
  if (!queue->offer(*update, std::chrono::steady_clock::now() + options.QueueWait)) {
    answer(res, 503, "Service Unavailable: the update queue is full");
    return;
  }
  res.status = 200;
}

WebhookServer::WebhookServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebhookServer::~WebhookServer() { Stop(); }

Result<std::unique_ptr<WebhookServer>> WebhookServer::Start(WebhookServerOptions options) {
  if (Error err = checkOptions(options)) {
    return {nullptr, err};
  }
  try {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    const WebhookServerOptions& o = impl->options;
    if (o.CertFile.empty()) {
      impl->http = std::make_unique<httplib::Server>();
    } else {
      auto tls = std::make_unique<httplib::SSLServer>(o.CertFile.c_str(), o.KeyFile.c_str());
      if (!tls->is_valid()) {
        return {nullptr, optionError("cannot load CertFile and KeyFile")};
      }
      impl->http = std::move(tls);
    }
    impl->queue = detail::Poller::external(o.Buffer);
    impl->channel = UpdatesChannel(impl->queue);

    httplib::Server& http = *impl->http;
    http.set_payload_max_length(o.MaxBodyBytes);
    http.set_read_timeout(o.ReadTimeout);
    http.set_write_timeout(o.ReadTimeout);
    http.set_keep_alive_timeout(std::max<time_t>(1, static_cast<time_t>(o.ReadTimeout.count())));
    Impl* self = impl.get();
    http.Post(".*", [self](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
      self->serve(req, res, reader);
    });
    const auto not_allowed = [](const httplib::Request&, httplib::Response& res) {
      answer(res, 405, "Method Not Allowed");
    };
    http.Get(".*", not_allowed);
    http.Put(".*", not_allowed);
    http.Patch(".*", not_allowed);
    http.Delete(".*", not_allowed);
    http.Options(".*", not_allowed);
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
      answer(res, 500, "Internal Server Error");
    });

    if (o.Port == 0) {
      impl->options.Port = http.bind_to_any_port(o.Host);
      if (impl->options.Port < 0) {
        return {nullptr, optionError("cannot listen on " + o.Host)};
      }
    } else if (!http.bind_to_port(o.Host, o.Port)) {
      return {nullptr, optionError("cannot listen on " + o.Host + " port " + std::to_string(o.Port))};
    }
    // The socket listens already; the thread only accepts. Start waits until the loop runs
    // so that a Stop right after Start cannot miss it.
    impl->thread = std::thread([self] { self->http->listen_after_bind(); });
    while (!http.is_running()) {
      std::this_thread::yield();
    }
    return {std::unique_ptr<WebhookServer>(new WebhookServer(std::move(impl))), {}};
  } catch (const std::exception& e) {
    return {nullptr, optionError(std::string("cannot start: ") + e.what())};
  }
}

const UpdatesChannel& WebhookServer::Updates() const { return impl_->channel; }

int WebhookServer::Port() const { return impl_->options.Port; }

std::string WebhookServer::URL() const {
  const WebhookServerOptions& o = impl_->options;
  const std::string host = o.Host.find(':') != std::string::npos ? "[" + o.Host + "]" : o.Host;
  return std::string(o.CertFile.empty() ? "http://" : "https://") + host + ":" + std::to_string(o.Port) + o.Path;
}

void WebhookServer::Stop() {
  std::lock_guard lock(impl_->stop_mutex);
  if (impl_->stopped) {
    return;
  }
  impl_->stopped = true;
  impl_->http->stop();
  impl_->queue->stop();  // a POST waiting for room answers 503 now instead of holding up the join
  if (impl_->thread.joinable()) {
    impl_->thread.join();
  }
}

}  // namespace larkwire
