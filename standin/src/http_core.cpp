#include "http_core.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "ascii.hpp"

namespace larkwire::standin::detail {
namespace {

constexpr std::size_t kReadChunk = std::size_t{16} * 1024;
constexpr std::size_t kFlushAt = std::size_t{64} * 1024;

thread_local Connection* t_current = nullptr;

// Sets the current connection for the calling thread while alive.
class CurrentScope {
 public:
  explicit CurrentScope(Connection* conn) { t_current = conn; }
  ~CurrentScope() { t_current = nullptr; }
  CurrentScope(const CurrentScope&) = delete;
  CurrentScope& operator=(const CurrentScope&) = delete;
};

void addressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  auto* sa = reinterpret_cast<sockaddr*>(&addr);
  if ((peer ? ::getpeername(fd, sa, &len) : ::getsockname(fd, sa, &len)) != 0) {
    return;
  }
  char buf[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf);
    port = ntohs(in6->sin6_port);
  }
  ip = buf;
}

void setTimeout(int fd, int option, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// The head ends at the first line that is CRLF alone, and a line ending in a bare LF is no
// header line; the head is captured and parsed by these same rules as the body is framed
// by, so the framing checked is the one the body is read by.
bool headComplete(const std::string& head) { return head.find("\n\r\n") != std::string::npos; }

}  // namespace

const std::string* findHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (equalsNoCase(k, name)) {
      return &v;
    }
  }
  return nullptr;
}

// ---- Connection ---------------------------------------------------------------------

Connection::Connection(int fd, SSL* ssl, const HttpLimits& limits)
    : fd_(fd), ssl_(ssl), limits_(limits), in_(kReadChunk) {
  addressOf(fd, true, remote_ip_, remote_port_);
  addressOf(fd, false, local_ip_, local_port_);
}

Connection* Connection::current() { return t_current; }

bool Connection::waitFor(short events, std::chrono::milliseconds timeout) const {
  pollfd p{fd_, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (n >= 0) {
      return n > 0;
    }
    if (errno != EINTR) {
      return false;
    }
  }
}

bool Connection::is_readable() const {
  return in_pos_ < in_len_ || (ssl_ != nullptr && SSL_pending(ssl_) > 0) || waitFor(POLLIN, limits_.read_timeout);
}

bool Connection::is_writable() const { return !failed_ && !dropped_; }

bool Connection::waitForRequest() {
  if (in_pos_ < in_len_ || (ssl_ != nullptr && SSL_pending(ssl_) > 0)) {
    return true;
  }
  return waitFor(POLLIN, limits_.idle_timeout);
}

void Connection::beginRequest() {
  head_.clear();
  headers_.clear();
  capturing_ = true;
}

void Connection::parseHead() {
  headers_.clear();
  std::string_view rest = head_;
  bool first = true;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (first) {  // the request line
      first = false;
      continue;
    }
    if (nl == std::string_view::npos || !line.ends_with('\r')) {
      continue;  // not a CRLF line: no header
    }
    line.remove_suffix(1);
    if (line.empty()) {
      break;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      continue;  // no name: no header either
    }
    // A CR before the line's CRLF is kept as the value's last byte, so "3\r" is no length.
    headers_.emplace_back(std::string(line.substr(0, colon)), std::string(trimBlanks(line.substr(colon + 1))));
  }
}

ssize_t Connection::fill() {
  in_pos_ = in_len_ = 0;
  if (ssl_ != nullptr) {
    if (SSL_pending(ssl_) == 0 && !waitFor(POLLIN, limits_.read_timeout)) {
      return -1;
    }
    const int n = SSL_read(ssl_, in_.data(), static_cast<int>(in_.size()));
    if (n > 0) {
      in_len_ = static_cast<std::size_t>(n);
      return n;
    }
    const int reason = SSL_get_error(ssl_, n);
    ERR_clear_error();
    if (reason == SSL_ERROR_ZERO_RETURN) {
      return 0;
    }
    failed_ = true;
    return -1;
  }
  if (!waitFor(POLLIN, limits_.read_timeout)) {
    return -1;
  }
  for (;;) {
    const ssize_t n = ::recv(fd_, in_.data(), in_.size(), 0);
    if (n >= 0) {
      in_len_ = static_cast<std::size_t>(n);
      return n;
    }
    if (errno != EINTR) {
      failed_ = true;
      return -1;
    }
  }
}

ssize_t Connection::read(char* ptr, std::size_t size) {
  if (in_pos_ == in_len_) {
    // An interim "100 Continue" must reach the client before it sends the body.
    if (!flush()) {
      return -1;
    }
    const ssize_t n = fill();
    if (n <= 0) {
      return n;
    }
  }
  const std::size_t n = std::min(size, in_len_ - in_pos_);
  std::memcpy(ptr, in_.data() + in_pos_, n);
  in_pos_ += n;
  if (capturing_) {
    head_.append(ptr, n);
    if (headComplete(head_)) {
      capturing_ = false;
    } else if (head_.size() > limits_.max_head) {
      return -1;  // an endless request line or header list; cpp-httplib answers 400
    }
  }
  return static_cast<ssize_t>(n);
}

ssize_t Connection::write(const char* ptr, std::size_t size) {
  if (failed_ || dropped_) {
    return -1;
  }
  out_.append(ptr, size);
  if (out_.size() >= kFlushAt && !flush()) {
    return -1;
  }
  return static_cast<ssize_t>(size);
}

bool Connection::flush() {
  if (dropped_) {
    out_.clear();
    return false;
  }
  std::size_t off = 0;
  while (off < out_.size() && !failed_) {
    const std::size_t left = out_.size() - off;
    if (ssl_ != nullptr) {
      const int n = SSL_write(ssl_, out_.data() + off, static_cast<int>(std::min<std::size_t>(left, 1 << 30)));
      if (n > 0) {
        off += static_cast<std::size_t>(n);
      } else {
        ERR_clear_error();
        failed_ = true;
      }
    } else {
      // MSG_NOSIGNAL: a client that went away must not raise SIGPIPE in the embedding process.
      const ssize_t n = ::send(fd_, out_.data() + off, left, MSG_NOSIGNAL);
      if (n > 0) {
        off += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        failed_ = true;
      }
    }
  }
  out_.clear();
  return !failed_;
}

bool Connection::finishAnswer() { return flush(); }

void Connection::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = remote_ip_;
  port = remote_port_;
}

void Connection::get_local_ip_and_port(std::string& ip, int& port) const {
  ip = local_ip_;
  port = local_port_;
}

// ---- WorkerPool ---------------------------------------------------------------------

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::enqueue(std::function<void()> fn) {
  std::unique_lock lock(mutex_);
  jobs_.push_back(std::move(fn));
  if (idle_ < jobs_.size() && threads_.size() < max_threads_) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      if (threads_.empty()) {  // no thread at all: serve on the accepting thread rather than never
        auto job = std::move(jobs_.back());
        jobs_.pop_back();
        lock.unlock();
        job();
        return;
      }
    }
  }
  cv_.notify_one();
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [this] { return !jobs_.empty() || shutdown_; });
    --idle_;
    if (jobs_.empty()) {
      return;  // shut down
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

void WorkerPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads) {
    t.join();
  }
}

// ---- HttpCore -----------------------------------------------------------------------

HttpCore::HttpCore(SSL_CTX* tls, HttpLimits limits) : tls_(tls), limits_(limits) {
  new_task_queue = [this] {
    {
      std::lock_guard lock(mutex_);
      accepting_ = true;
    }
    cv_.notify_all();
    return new WorkerPool(limits_.max_workers);
  };
  const auto idle_seconds = std::chrono::duration_cast<std::chrono::seconds>(limits_.idle_timeout);
  set_keep_alive_timeout(static_cast<time_t>(idle_seconds.count()));
  set_keep_alive_max_count(1'000'000);  // only announced; our loop does not count
  // cpp-httplib's default sets SO_REUSEPORT, which lets a second server bind the same port
  // and silently take part of the first one's connections. Rebinding after TIME_WAIT is enough.
  set_socket_options([](int sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

HttpCore::~HttpCore() {
  shutdownAll();
  const int sock = svr_sock_.exchange(-1);
  if (sock >= 0) {
    ::close(sock);  // bound but never started
  }
}

Result<int> HttpCore::bindAndListen(const std::string& host, int port) {
  const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
  if (bound <= 0) {
    return {0, Error("standin: cannot listen on " + host + ":" + std::to_string(port), ErrorKind::IO)};
  }
  // cpp-httplib listens with a backlog of 5; a burst of clients connecting at once needs more.
  ::listen(svr_sock_, 256);
  return {bound, {}};
}

void HttpCore::start() {
  listener_ = std::thread([this] {
    // Blocked here, SIGPIPE stays blocked in every worker started from this thread: a
    // client that hangs up must never kill the process that embeds the service.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    listen_after_bind();
    {
      std::lock_guard lock(mutex_);
      accepting_ = true;  // also when the loop ended before it began
    }
    cv_.notify_all();
  });
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return accepting_; });
}

void HttpCore::shutdownAll() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Wakes every worker blocked in a read, a write or a TLS handshake.
    for (const int fd : live_) {
      ::shutdown(fd, SHUT_RDWR);
    }
  }
  stop();
  if (listener_.joinable()) {
    listener_.join();
  }
}

bool HttpCore::process_and_close_socket(int sock) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(sock);
      return false;
    }
    live_.insert(sock);
  }
  serve(sock);
  {
    std::lock_guard lock(mutex_);
    live_.erase(sock);
  }
  ::close(sock);
  return true;
}

void HttpCore::serve(int sock) {
  const int one = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Backstops for blocking TLS reads and writes; plain reads wait in poll().
  setTimeout(sock, SO_RCVTIMEO, limits_.read_timeout);
  setTimeout(sock, SO_SNDTIMEO, limits_.write_timeout);

  SSL* ssl = nullptr;
  if (tls_ != nullptr) {
    ssl = SSL_new(tls_);
    if (ssl == nullptr || SSL_set_fd(ssl, sock) != 1 || SSL_accept(ssl) != 1) {
      ERR_clear_error();
      SSL_free(ssl);
      return;
    }
  }
  {
    Connection conn(sock, ssl, limits_);
    CurrentScope scope(&conn);
    while (conn.waitForRequest()) {
      conn.beginRequest();
      bool client_closes = false;
      const bool served = process_request(conn, false, client_closes, [this, &conn](httplib::Request& req) {
        conn.parseHead();
        if (prepare_) {
          prepare_(req);
        }
      });
      if (!conn.finishAnswer() || !served || client_closes || conn.closing()) {
        break;
      }
    }
    if (ssl != nullptr && conn.healthy()) {
      SSL_shutdown(ssl);
    }
  }
  ERR_clear_error();
  SSL_free(ssl);
}

}  // namespace larkwire::standin::detail
