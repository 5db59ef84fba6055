// The webhook receiver: Boost.Beast's strict HTTP/1.1 parser on Asio, a few threads for
// every connection (none is spent on one connection), and a policy checked between a
// request's head and its body: the head is bounded in bytes, lines and time before anything
// else; framing that could be read two ways is refused; the secret header (in constant time),
// the path and the announced size are checked before a byte of the body is read; any refusal
// that leaves a body unread closes the connection. Each body is decoded with the rules of a
// getUpdates answer and put on the feed the bot reads, or handed to the program's Handoff, in
// which case the POST waits for the program's answer.
#include <openssl/crypto.h>
#include <zlib.h>

#include <algorithm>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "larkwire/log.hpp"
#include "larkwire/updates_feed.hpp"
#include "larkwire/webhook.hpp"

namespace larkwire {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using beast::error_code;
using namespace std::chrono_literals;

constexpr char kSecretHeader[] = "X-Telegram-Bot-Api-Secret-Token";
constexpr std::size_t kMaxSecret = 256;
constexpr std::size_t kMaxPath = 1024;
// The service's heads are a few hundred bytes in a dozen lines; these leave ample room.
constexpr std::uint32_t kMaxHeadBytes = 16 * 1024;
constexpr std::ptrdiff_t kMaxHeadLines = 100;
// What the first read of a request takes; more is read only once bytes arrive.
constexpr std::size_t kFirstRead = 512;
// After a refusal, what the client still sends is read and dropped for a while, so that the
// answer is not destroyed by a reset; never parsed.
constexpr std::size_t kLingerBytes = std::size_t{64} * 1024;
constexpr auto kLingerTime = 1s;
// How long Stop lets answers being written finish.
constexpr auto kStopGrace = 100ms;
// The pauses between looks for room in a full queue, and after a failed accept.
constexpr auto kFirstQueueRetry = 1ms;
constexpr auto kLastQueueRetry = 20ms;
constexpr auto kAcceptPause = 50ms;

Error optionError(std::string_view text) { return Error("webhook: " + std::string(text), ErrorKind::Invalid); }

// ASCII letters and digits, whatever the locale.
bool isAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool isSecretChar(char c) { return isAlnum(c) || c == '_' || c == '-'; }

// Path characters that need no escaping and cannot change how the path is read.
bool isPathChar(char c) { return isAlnum(c) || c == '/' || c == '_' || c == '-' || c == '.' || c == '~' || c == ':'; }

Error checkOptions(const WebhookServerOptions& o) {
  if (o.Host.empty() || o.Host.size() > 253 || !std::all_of(o.Host.begin(), o.Host.end(), [](char c) {
        return isAlnum(c) || c == '.' || c == '-' || c == ':';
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
  if (o.HeadTimeout <= std::chrono::milliseconds::zero() || o.BodyTimeout <= std::chrono::milliseconds::zero()) {
    return optionError("HeadTimeout and BodyTimeout must be above 0");
  }
  if (o.MaxConnections == 0 || o.MaxConnectionsPerPeer == 0) {
    return optionError("MaxConnections and MaxConnectionsPerPeer must be above 0");
  }
  if (o.AnswerWait <= std::chrono::milliseconds::zero()) {
    return optionError("AnswerWait must be above 0");
  }
  return {};
}

// Equal when got is want; the time taken depends on want's length alone.
bool sameSecret(std::string_view got, std::string_view want) {
  const bool same_length = got.size() == want.size();
  const std::string_view compared = same_length ? got : want;
  return (CRYPTO_memcmp(compared.data(), want.data(), want.size()) == 0) && same_length;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

enum class Coding { Identity, Inflate, Unknown };

Coding codingOf(std::string_view value) {
  value = trimmed(value);
  if (value.empty() || beast::iequals(value, "identity")) {
    return Coding::Identity;
  }
  // zlib reads gzip and zlib streams alike; "deflate" is sent as either.
  if (beast::iequals(value, "gzip") || beast::iequals(value, "x-gzip") || beast::iequals(value, "deflate")) {
    return Coding::Inflate;
  }
  return Coding::Unknown;
}

// Inflates a gzip or zlib body into out; 413 past limit bytes, 400 when it is not one whole stream.
int inflateBody(std::string_view in, std::size_t limit, std::string& out) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 32) != Z_OK) {
    return 500;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int status = 0;
  char chunk[16 * 1024];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t n = sizeof chunk - z.avail_out;
    if (n > limit - out.size()) {
      status = 413;
      break;
    }
    out.append(chunk, n);
    if (rc == Z_STREAM_END) {
      status = z.avail_in == 0 ? 0 : 400;
      break;
    }
    if (rc != Z_OK) {  // corrupt, or cut short (Z_BUF_ERROR: no progress possible)
      status = 400;
      break;
    }
  }
  inflateEnd(&z);
  return status;
}

std::string_view reasonOf(int status) {
  return http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
}

// The bytes of an answer: a plain-text line, or nothing for a 200. An HTTP/1.0 client is told
// when the connection stays open, since it expects a close otherwise.
std::string answerBytes(int status, std::string_view text, bool close, bool http10) {
  std::string body = text.empty() ? std::string() : std::string(text) + "\n";
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reasonOf(status)) + "\r\n";
  if (!body.empty()) {
    out += "Content-Type: text/plain\r\n";
  }
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (close) {
    out += "Connection: close\r\n";
  } else if (http10) {
    out += "Connection: keep-alive\r\n";
  }
  out += "\r\n";
  out += body;
  return out;
}

bool isQuietEnd(const error_code& ec) {
  return ec == http::error::end_of_stream || ec == http::error::partial_message || ec == beast::error::timeout ||
         ec == asio::error::eof || ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
         ec == asio::error::broken_pipe || ec.category() == asio::error::get_ssl_category() ||
         ec == ssl::error::stream_truncated;
}

class Connection;

// Whether the event loops still take work: a program's answer may come from any thread at
// any time, even after the receiver stopped, and is posted only while they do.
struct Life {
  std::mutex mutex;
  bool running = true;
};

// What the receiver's threads share: its options, the feed, the listening socket and the
// count of open connections.
struct ServerState {
  explicit ServerState(WebhookServerOptions o) : options(std::move(o)), feed(options.Buffer) {}

  Error listen();
  void accept();
  // Counts a new connection from peer; false when a cap leaves no room for it.
  bool admit(const asio::ip::address& peer);
  // Forgets a connection that admit() counted.
  void release(const asio::ip::address& peer, const Connection* connection);
  void stop();

  WebhookServerOptions options;
  UpdatesFeed feed;
  std::atomic<bool> stopping{false};
  std::shared_ptr<Life> life = std::make_shared<Life>();

  // One event loop per thread, each with its own share of the connections: no lock or timer
  // queue is contended between threads. The first also runs the acceptor.
  std::vector<std::unique_ptr<asio::io_context>> loops;
  std::size_t next_loop = 0;  // where the next connection goes; used by the acceptor alone
  // Keep each loop running while it has no connection.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
  std::optional<ssl::context> tls;
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> accept_pause;
  std::vector<std::thread> threads;

  std::mutex mutex;  // guards what follows
  std::condition_variable all_closed;
  std::size_t open = 0;
  std::map<asio::ip::address, std::size_t> per_peer;
  std::unordered_map<const Connection*, std::weak_ptr<Connection>> connections;
};

// One client connection, plain or TLS. Every handler runs on its loop's one thread; the
// connection lives while an operation of its own is pending.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(ServerState& server, asio::ip::address peer) : server_(server), peer_(std::move(peer)) {}
  virtual ~Connection() { server_.release(peer_, this); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  virtual void start() = 0;
  // On Stop: closes now, unless an answer is being written, which gets kStopGrace.
  virtual void shutdown() = 0;
  virtual asio::any_io_executor executor() = 0;
  // The program's answer for the update of request number `request`, on the connection's loop.
  virtual void answered(std::uint64_t request, bool handled) = 0;

 protected:
  ServerState& server_;
  const asio::ip::address peer_;
};

template <class Stream>
class StreamConnection final : public Connection {
 public:
  StreamConnection(ServerState& server, asio::ip::address peer, Stream stream)
      : Connection(server, std::move(peer)), stream_(std::move(stream)), retry_(stream_.get_executor()) {}

  void start() override {
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      waitRequest();
    } else {
      tcp().expires_after(server_.options.HeadTimeout);
      stream_.async_handshake(ssl::stream_base::server, [self = shared(), this](const error_code& ec) {
        if (ec) {
          return closeNow();
        }
        waitRequest();
      });
    }
  }

  void shutdown() override {
    stopping_ = true;
    awaiting_ = 0;  // an answer that comes now finds the connection closing
    retry_.cancel();
    if (writing_) {
      tcp().expires_after(kStopGrace);
    } else {
      closeNow();
    }
  }

  asio::any_io_executor executor() override { return stream_.get_executor(); }

  void answered(std::uint64_t request, bool handled) override {
    if (awaiting_ == 0 || awaiting_ != request) {
      return;  // answered already: AnswerWait passed or the receiver is stopping
    }
    awaiting_ = 0;
    retry_.cancel();
    if (handled) {
      return answer(200, "", !keep_alive_);
    }
    answer(503, "Service Unavailable: the update was not handled", !keep_alive_);
  }

 private:
  std::shared_ptr<StreamConnection> shared() { return std::static_pointer_cast<StreamConnection>(shared_from_this()); }

  beast::tcp_stream& tcp() { return beast::get_lowest_layer(stream_); }

  void closeNow() {
    error_code ignored;
    tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
    tcp().close();
  }

  // Waits for a request's first byte, idle for ReadTimeout at most; a pipelined one is there already.
  void waitRequest() {
    if (stopping_) {
      return closeNow();
    }
    if (buffer_.size() > 0) {
      return readHead();
    }
    tcp().expires_after(server_.options.ReadTimeout);
    stream_.async_read_some(buffer_.prepare(kFirstRead), [self = shared(), this](const error_code& ec, std::size_t n) {
      if (ec) {
        return closeNow();
      }
      buffer_.commit(n);
      readHead();
    });
  }

  void readHead() {
    parser_.emplace();
    parser_->header_limit(kMaxHeadBytes);
    parser_->body_limit(server_.options.MaxBodyBytes);
    tcp().expires_after(server_.options.HeadTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared(), this](const error_code& ec, std::size_t) { onHead(ec); });
  }

  void onHead(const error_code& ec) {
    if (ec == http::error::header_limit) {
      return refuse(431, "Request Header Fields Too Large");
    }
    if (ec == http::error::body_limit) {
      return refuse(413, "Payload Too Large");  // the announced length
    }
    if (ec && isQuietEnd(ec)) {
      return closeNow();
    }
    if (ec) {
      return refuse(400, "Bad Request");
    }
    const auto& req = parser_->get();
    if (std::distance(req.begin(), req.end()) > kMaxHeadLines) {
      return refuse(431, "Request Header Fields Too Large");
    }
    if (!framingIsClear(req)) {
      return refuse(400, "Bad Request: unclear framing");
    }
    if (req.method() != http::verb::post) {
      return refuse(405, "Method Not Allowed");
    }
    // The secret first: without it, nothing is told, not even which path is served.
    if (!server_.options.SecretToken.empty()) {
      const auto secrets = req.equal_range(kSecretHeader);
      if (std::distance(secrets.first, secrets.second) != 1 ||
          !sameSecret(secrets.first->value(), server_.options.SecretToken)) {
        return refuse(403, "Forbidden");
      }
    }
    const std::string_view target = req.target();
    if (target.substr(0, target.find('?')) != server_.options.Path) {
      return refuse(404, "Not Found");
    }
    const auto codings = req.equal_range(http::field::content_encoding);
    const auto count = std::distance(codings.first, codings.second);
    coding_ = count == 0 ? Coding::Identity : count == 1 ? codingOf(codings.first->value()) : Coding::Unknown;
    if (coding_ == Coding::Unknown) {
      return refuse(415, "Unsupported Media Type");
    }
    if (parser_->is_done()) {
      return onBody({});
    }
    const auto expect = req.find(http::field::expect);
    if (expect != req.end() && beast::iequals(trimmed(expect->value()), "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      tcp().expires_after(server_.options.ReadTimeout);
      return asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                               [self = shared(), this](const error_code& write_ec, std::size_t) {
                                 if (write_ec) {
                                   return closeNow();
                                 }
                                 readBody();
                               });
    }
    readBody();
  }

  // One Content-Length of digits or one Transfer-Encoding that is exactly "chunked", never
  // both; anything else could be read another way by a proxy in front (the parser refused
  // signs, conflicting lengths and both at once already).
  static bool framingIsClear(const http::request<http::string_body>& req) {
    const auto lengths = req.equal_range(http::field::content_length);
    const auto codings = req.equal_range(http::field::transfer_encoding);
    const auto n_lengths = std::distance(lengths.first, lengths.second);
    const auto n_codings = std::distance(codings.first, codings.second);
    if (n_lengths > 1 || n_codings > 1 || (n_lengths == 1 && n_codings == 1)) {
      return false;
    }
    if (n_lengths == 1) {
      const std::string_view value = trimmed(lengths.first->value());
      return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return n_codings == 0 || beast::iequals(trimmed(codings.first->value()), "chunked");
  }

  void readBody() {
    tcp().expires_after(server_.options.BodyTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared(), this](const error_code& ec, std::size_t) { onBody(ec); });
  }

  void onBody(const error_code& ec) {
    if (ec == http::error::body_limit) {
      return refuse(413, "Payload Too Large");
    }
    if (ec && isQuietEnd(ec)) {
      return closeNow();
    }
    if (ec) {
      return refuse(400, "Bad Request");
    }
    keep_alive_ = parser_->get().keep_alive();
    http10_ = parser_->get().version() == 10;
    std::string& raw = parser_->get().body();
    std::string inflated;
    if (coding_ == Coding::Inflate) {
      const int status = inflateBody(raw, server_.options.MaxBodyBytes, inflated);
      if (status != 0) {
        return refuse(status, reasonOf(status));
      }
    }
    Error refused;
    std::optional<Update> update = DecodeWebhookUpdate(coding_ == Coding::Inflate ? inflated : raw, &refused);
    parser_.reset();
    if (!update && refused.kind() == ErrorKind::Memory) {
      // Decoded records are bounded by their body's size: one that would pass it is not queued.
      Log(LogLevel::Error, "webhook: refused an update: " + refused.message() + " (" + refused.reason() + ")");
      return answer(413, "Payload Too Large: the update would take too much memory once decoded", !keep_alive_);
    }
    if (!update) {
      Log(LogLevel::Error, "webhook: refused a body that is not an update");
      return answer(400, "Bad Request: the body is not an update", !keep_alive_);
    }
    update_ = std::move(*update);
    queue_deadline_ = std::chrono::steady_clock::now() + server_.options.QueueWait;
    queue_retry_ = kFirstQueueRetry;
    offer();
  }

  // Puts the update on the feed, looking again for room until QueueWait has passed; the
  // update is either queued and answered 200, or answered 503 and never queued. With a
  // Handoff, the update taken waits for the program's answer instead.
  void offer() {
    if (server_.options.Handoff) {
      if (!stopping_ && !server_.stopping.load() && handOff()) {
        return;
      }
    } else if (!stopping_ && server_.feed.TryPut(update_)) {
      update_ = Update{};
      return answer(200, "", !keep_alive_);
    }
    const auto now = std::chrono::steady_clock::now();
    if (stopping_ || server_.stopping.load() || now >= queue_deadline_) {
      update_ = Update{};
      return answer(503, "Service Unavailable: the update queue is full", !keep_alive_);
    }
    retry_.expires_at(std::min(queue_deadline_, now + queue_retry_));
    queue_retry_ = std::min<std::chrono::steady_clock::duration>(queue_retry_ * 2, kLastQueueRetry);
    retry_.async_wait([self = shared(), this](const error_code&) { offer(); });
  }

  // Gives the update to the program's Handoff; once taken, the POST waits AnswerWait at most
  // for the answer, then answers 503 itself (the service delivers the update again).
  bool handOff() {
    const std::uint64_t request = ++requests_;
    WebhookAnswer reply = [life = server_.life, weak = std::weak_ptr<Connection>(shared_from_this()),
                           executor = executor(), request](bool handled) {
      std::lock_guard lock(life->mutex);
      if (!life->running) {
        return;
      }
      asio::post(executor, [weak, request, handled] {
        if (auto connection = weak.lock()) {
          connection->answered(request, handled);
        }
      });
    };
    bool taken = false;
    try {
      taken = server_.options.Handoff(update_, std::move(reply));
    } catch (const std::exception& e) {
      Log(LogLevel::Error, std::string("webhook: the handoff threw: ") + e.what());
    }
    if (!taken) {
      return false;
    }
    update_ = Update{};
    awaiting_ = request;
    retry_.expires_after(server_.options.AnswerWait);
    retry_.async_wait([self = shared(), this, request](const error_code& ec) {
      if (ec || awaiting_ != request) {
        return;
      }
      awaiting_ = 0;
      answer(503, "Service Unavailable: the update was not handled in time", !keep_alive_);
    });
    return true;
  }

  // Answers a request whose body was not read to its end, then closes.
  void refuse(int status, std::string_view text) {
    parser_.reset();
    answer(status, text, true);
  }

  void answer(int status, std::string_view text, bool close) {
    close = close || stopping_;
    answer_ = answerBytes(status, text, close, http10_);
    writing_ = true;
    tcp().expires_after(stopping_ ? std::chrono::steady_clock::duration(kStopGrace)
                                  : std::chrono::steady_clock::duration(server_.options.ReadTimeout));
    asio::async_write(stream_, asio::buffer(answer_),
                      [self = shared(), this, close](const error_code& ec, std::size_t) {
                        writing_ = false;
                        if (ec || stopping_) {
                          return closeNow();
                        }
                        if (close) {
                          return linger();
                        }
                        waitRequest();
                      });
  }

  // Stops sending, then reads and drops what the client still sends, for a while, before
  // closing: closing with unread bytes would reset the connection and could destroy the answer.
  void linger() {
    error_code ignored;
    tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    tcp().expires_after(kLingerTime);
    drop();
  }

  void drop() {
    buffer_.clear();
    tcp().async_read_some(buffer_.prepare(4096), [self = shared(), this](const error_code& ec, std::size_t n) {
      lingered_ += n;
      if (ec || stopping_ || lingered_ >= kLingerBytes) {
        return closeNow();
      }
      drop();
    });
  }

  Stream stream_;
  asio::steady_timer retry_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Coding coding_ = Coding::Identity;
  bool keep_alive_ = true;
  bool http10_ = false;
  bool writing_ = false;
  bool stopping_ = false;
  std::size_t lingered_ = 0;
  Update update_;
  std::chrono::steady_clock::time_point queue_deadline_;
  std::chrono::steady_clock::duration queue_retry_{};
  std::uint64_t requests_ = 0;  // updates handed off on this connection
  std::uint64_t awaiting_ = 0;  // the one whose answer the POST waits for, 0 for none
  std::string answer_;
};

}  // namespace

struct WebhookServer::Impl : ServerState {
  using ServerState::ServerState;
  std::mutex stop_mutex;
  bool stopped = false;
};

namespace {

bool ServerState::admit(const asio::ip::address& peer) {
  std::lock_guard lock(mutex);
  std::size_t& from_peer = per_peer[peer];
  if (open >= options.MaxConnections || from_peer >= options.MaxConnectionsPerPeer) {
    if (from_peer == 0) {
      per_peer.erase(peer);
    }
    return false;
  }
  ++open;
  ++from_peer;
  return true;
}

void ServerState::release(const asio::ip::address& peer, const Connection* connection) {
  std::lock_guard lock(mutex);
  connections.erase(connection);
  if (auto it = per_peer.find(peer); it != per_peer.end() && --it->second == 0) {
    per_peer.erase(it);
  }
  if (--open == 0) {
    all_closed.notify_all();
  }
}

Error ServerState::listen() {
  error_code ec;
  tcp::resolver resolver(*loops.front());
  const auto endpoints = resolver.resolve(options.Host, std::to_string(options.Port),
                                          tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || endpoints.empty()) {
    return optionError("cannot listen on " + options.Host);
  }
  const tcp::endpoint endpoint = *endpoints.begin();
  acceptor.emplace(*loops.front());
  acceptor->open(endpoint.protocol(), ec);
  if (!ec) {
    acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  }
  if (!ec) {
    acceptor->bind(endpoint, ec);
  }
  // The kernel's largest backlog: a burst of connections waits instead of being dropped.
  if (!ec) {
    acceptor->listen(asio::socket_base::max_listen_connections, ec);
  }
  if (ec) {
    return optionError(options.Port == 0
                           ? "cannot listen on " + options.Host
                           : "cannot listen on " + options.Host + " port " + std::to_string(options.Port));
  }
  options.Port = acceptor->local_endpoint().port();
  accept_pause.emplace(acceptor->get_executor());
  return {};
}

void ServerState::accept() {
  asio::io_context& loop = *loops[next_loop];
  next_loop = (next_loop + 1) % loops.size();
  acceptor->async_accept(loop, [this](const error_code& ec, tcp::socket socket) {
    if (stopping.load() || ec == asio::error::operation_aborted) {
      return;
    }
    if (ec) {
      // Out of descriptors or memory: pause rather than spin, and let connections close.
      accept_pause->expires_after(kAcceptPause);
      accept_pause->async_wait([this](const error_code& wait_ec) {
        if (!wait_ec) {
          accept();
        }
      });
      return;
    }
    error_code peer_ec;
    const asio::ip::address peer = socket.remote_endpoint(peer_ec).address();
    if (!peer_ec && admit(peer)) {
      socket.set_option(tcp::no_delay(true), peer_ec);
      // Out of memory here drops this connection alone; the accepting goes on.
      std::shared_ptr<Connection> connection;
      try {
        if (tls) {
          connection = std::make_shared<StreamConnection<beast::ssl_stream<beast::tcp_stream>>>(
              *this, peer, beast::ssl_stream<beast::tcp_stream>(std::move(socket), *tls));
        } else {
          connection =
              std::make_shared<StreamConnection<beast::tcp_stream>>(*this, peer, beast::tcp_stream(std::move(socket)));
        }
      } catch (const std::exception&) {
        release(peer, nullptr);  // no connection was made to release itself
      }
      if (connection) {
        try {
          {
            std::lock_guard lock(mutex);
            connections.emplace(connection.get(), connection);
          }
          asio::dispatch(connection->executor(), [connection] { connection->start(); });
        } catch (const std::exception&) {
          // The connection goes with the last reference to it, releasing its count.
        }
      }
    }
    // Over a cap, the socket closes here, before a byte of it is read.
    accept();
  });
}

void ServerState::stop() {
  stopping = true;
  feed.End();  // a POST waiting for room answers 503 now
  asio::post(acceptor->get_executor(), [this] {
    error_code ignored;
    acceptor->close(ignored);
    accept_pause->cancel();
  });
  std::vector<std::shared_ptr<Connection>> live;
  {
    std::lock_guard lock(mutex);
    for (const auto& [key, weak] : connections) {
      if (auto c = weak.lock()) {
        live.push_back(std::move(c));
      }
    }
  }
  for (auto& c : live) {
    asio::post(c->executor(), [c] { c->shutdown(); });
  }
  live.clear();
  {
    // Answers being written get a moment; nothing waits on a peer beyond that.
    std::unique_lock lock(mutex);
    all_closed.wait_for(lock, kStopGrace + 20ms, [this] { return open == 0; });
  }
  {
    // No answer is posted from now on; what was posted goes with its loop.
    std::lock_guard lock(life->mutex);
    life->running = false;
  }
  for (auto& loop : loops) {
    loop->stop();
  }
  for (auto& t : threads) {
    t.join();
  }
  // What is still pending is dropped with its connections, which close their sockets.
  accept_pause.reset();
  acceptor.reset();
  keep_running.clear();
  loops.clear();
}

}  // namespace

WebhookServer::WebhookServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebhookServer::~WebhookServer() { Stop(); }

Result<std::unique_ptr<WebhookServer>> WebhookServer::Start(WebhookServerOptions options) {
  if (Error err = checkOptions(options)) {
    return {nullptr, err};
  }
  try {
    auto impl = std::make_unique<Impl>(std::move(options));
    const WebhookServerOptions& o = impl->options;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 16u);
    for (unsigned i = 0; i < threads; ++i) {
      impl->loops.push_back(std::make_unique<asio::io_context>(1));
      impl->keep_running.push_back(asio::make_work_guard(*impl->loops.back()));
    }
    if (!o.CertFile.empty()) {
      impl->tls.emplace(ssl::context::tls_server);
      error_code ec;
      impl->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                                 ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use,
                             ec);
      if (!ec) {
        impl->tls->use_certificate_chain_file(o.CertFile, ec);
      }
      if (!ec) {
        impl->tls->use_private_key_file(o.KeyFile, ssl::context::pem, ec);
      }
      if (ec) {
        return {nullptr, optionError("cannot load CertFile and KeyFile")};
      }
    }
    if (Error err = impl->listen()) {
      return {nullptr, err};
    }
    impl->accept();
    ServerState* self = impl.get();
    for (unsigned i = 0; i < threads; ++i) {
      impl->threads.emplace_back([self, i] {
        for (;;) {
          try {
            self->loops[i]->run();
            return;
          } catch (const std::exception&) {
            // A handler ran out of memory: its connection is dropped, the others go on.
          }
        }
      });
    }
    return {std::unique_ptr<WebhookServer>(new WebhookServer(std::move(impl))), {}};
  } catch (const std::exception& e) {
    return {nullptr, optionError(std::string("cannot start: ") + e.what())};
  }
}

const UpdatesChannel& WebhookServer::Updates() const { return impl_->feed.Channel(); }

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
  impl_->stop();
}

}  // namespace larkwire
