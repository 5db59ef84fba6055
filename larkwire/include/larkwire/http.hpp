// larkwire/http.hpp: the HTTPS client that carries every request to the service.
//
// One HttpClient may serve any number of bots and threads at once: it keeps a
// small pool of live connections and shares TLS sessions.
// TLS peers are always verified; point CAFile at a private CA to trust one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "larkwire/error.hpp"
#include "larkwire/export.hpp"

namespace larkwire {

/// The address of the Bot API service: scheme and host, no trailing slash.
inline constexpr std::string_view ServiceBaseURL = "https://api.telegram.org";

/// Settings of an HttpClient; every field has a sound default.
struct HttpOptions {
  /// Scheme and host (and port) that method URLs and file links start with.
  std::string BaseURL{ServiceBaseURL};
  /// Longest wait for a connection to be set up.
  std::chrono::milliseconds ConnectTimeout{std::chrono::seconds{10}};
  /// Longest time a whole request may take; zero means no limit (for polls, see PollGrace).
  std::chrono::milliseconds Timeout{0};
  /// Proxy URL ("http://host:port", "socks5://host"); empty follows the environment's
  /// https_proxy, http_proxy, all_proxy and no_proxy, as curl reads them.
  std::string Proxy;
  /// PEM file of certificate authorities to trust instead of the system's.
  std::string CAFile;
  /// Most idle connections kept open for reuse.
  std::size_t MaxIdleConnections = 16;
  /// Largest answer body accepted; a longer one fails the request instead of
  /// filling memory. Real answers stay far below the default.
  std::size_t MaxAnswerBytes = std::size_t{64} << 20;
  /// Value of a User-Agent header sent with every request; empty sends none (the
  /// service needs none). A value holding a control byte is not sent.
  std::string UserAgent;
  /// While Timeout is zero, the longest a getUpdates poll (the poller's, GetUpdates,
  /// Confirm) may take beyond the wait it asks the service for, so that a connection
  /// gone dead mid-poll fails the poll instead of holding it for ever; zero for no
  /// limit. With a Timeout, that Timeout plays this part.
  std::chrono::milliseconds PollGrace{std::chrono::seconds{10}};
};

/// options with the service's address and CA taken from the environment, for a
/// program that runs unchanged against the service, a local Bot API server or the
/// stand-in: LARKWIRE_API_URL (when set and not empty) becomes BaseURL and
/// LARKWIRE_CA_FILE becomes CAFile. The library reads the environment only here,
/// when a program calls it. An Invalid error names the variable that is refused: a
/// URL that is not https:// (http:// only for this machine), holds a user, query,
/// fragment or trailing "/", or a CA file that is not a readable file.
LARKWIRE_EXPORT Result<HttpOptions> HttpOptionsFromEnvironment(HttpOptions options = {});

/// Reports the progress of a request body: bytes sent so far and the body's size.
using ProgressCallback = std::function<void(std::int64_t sent, std::int64_t total)>;

/// Supplies a request body of a size known in advance, piece by piece.
class LARKWIRE_EXPORT BodySource {
 public:
  virtual ~BodySource() = default;
  /// The exact number of bytes that Read() will supply in all.
  virtual std::int64_t Size() const = 0;
  /// Fills up to buf_size bytes into buf; returns how many (0 only at the end).
  virtual Result<std::size_t> Read(char* buf, std::size_t buf_size) = 0;
  /// Starts the body again from its first byte, for a resend on a fresh
  /// connection; returns false when the source cannot.
  virtual bool Rewind() { return false; }
};

/// One POST request: a body held in memory, or streamed from a BodySource.
struct HttpRequest {
  /// The full URL to post to.
  std::string URL;
  /// The value of the Content-Type header.
  std::string ContentType;
  /// The body, when Stream is null.
  std::string_view Body;
  /// The streamed body; borrowed for the duration of the request.
  BodySource* Stream = nullptr;
  /// When set, raising the flag from any thread abandons the request (within a
  /// tenth of a second, also while it waits for an answer) with the Transport
  /// error "request cancelled"; borrowed for the duration of the request.
  const std::atomic<bool>* Cancel = nullptr;
  /// Longest time this request may take, in place of the client's Timeout; zero keeps the client's.
  std::chrono::milliseconds Timeout{0};
  /// Called from the requesting thread as the body goes out; empty for none.
  ProgressCallback Progress;
};

/// The answer to a request.
struct HttpResponse {
  /// The HTTP status code.
  int Status = 0;
  /// The whole body as received.
  std::string Body;
};

/// A thread-safe HTTPS client with connection reuse.
class LARKWIRE_EXPORT HttpClient {
 public:
  /// Makes a client with the given options.
  explicit HttpClient(HttpOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  /// The options the client was made with.
  const HttpOptions& Options() const noexcept;

  /// Posts the request and waits for the whole answer. A failure before an
  /// answer arrived is a Transport error whose text never quotes the URL.
  Result<HttpResponse> Post(const HttpRequest& request) const;
  /// As above, into answer: its body's storage is reused, so a caller that keeps
  /// one HttpResponse across requests allocates no buffer for answers that fit.
  /// On an error answer holds status 0 and an empty body.
  Error Post(const HttpRequest& request, HttpResponse& answer) const;

 private:
  struct Impl;
  /// One exchange into answer; the public Post empties answer after a failure.
  Error exchange(const HttpRequest& request, HttpResponse& answer) const;
  std::unique_ptr<Impl> impl_;
};

}  // namespace larkwire
