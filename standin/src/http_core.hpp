// The stand-in's HTTP layer on cpp-httplib: each connection runs on our own Stream, so the
// service sees the exact header bytes, decides what reaches the socket (a dropped or cut
// answer) and can end every connection at once on stop.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "larkwire/error.hpp"

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;

namespace larkwire::standin::detail {

/// Timeouts and limits of the HTTP layer.
struct HttpLimits {
  std::chrono::milliseconds read_timeout{10'000};   // a stalled request is dropped after this
  std::chrono::milliseconds write_timeout{10'000};  // a client that stops reading likewise
  std::chrono::milliseconds idle_timeout{30'000};   // an idle keep-alive connection is closed
  std::size_t max_head = 64 * 1024;                 // request line and headers together
  std::size_t max_workers = 256;                    // connections served at once
};

/// Header lines in the order received.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

/// The value of the first header `name` (any case), nullptr when absent.
const std::string* findHeader(const HeaderList& headers, std::string_view name);

/// One client connection, read and written as the server library's stream.
class Connection final : public httplib::Stream {
 public:
  Connection(int fd, SSL* ssl, const HttpLimits& limits);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, std::size_t size) override;
  ssize_t write(const char* ptr, std::size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  int socket() const override { return fd_; }

  /// The connection whose request the calling thread is serving, nullptr outside one.
  static Connection* current();

  /// Waits for the next request; false when the connection stays idle too long.
  bool waitForRequest();
  /// Starts capturing the next request's head.
  void beginRequest();
  /// The current request's header lines as received (parsed from the captured head).
  const HeaderList& headers() const { return headers_; }
  /// Parses the captured head into headers(); called once the head has been read.
  void parseHead();
  /// Sends what the answer wrote; false when the connection must close.
  bool finishAnswer();
  /// Nothing of the current answer reaches the client and the connection closes.
  void drop() { dropped_ = true; }
  /// The connection closes after the current answer.
  void closeAfterAnswer() { closing_ = true; }
  bool closing() const { return closing_; }
  /// Sends what the answer wrote so far, for a stream of events; false when that failed.
  bool flushNow() { return flush(); }
  /// True when no I/O failed and the answer was not dropped, so a TLS close is polite.
  bool healthy() const { return !failed_ && !dropped_; }

 private:
  bool flush();
  ssize_t fill();
  bool waitFor(short events, std::chrono::milliseconds timeout) const;

  int fd_;
  SSL* ssl_;
  HttpLimits limits_;
  std::string remote_ip_, local_ip_;
  int remote_port_ = 0, local_port_ = 0;
  std::vector<char> in_;
  std::size_t in_pos_ = 0, in_len_ = 0;
  std::string out_;
  std::string head_;
  bool capturing_ = false;
  HeaderList headers_;
  bool failed_ = false, dropped_ = false, closing_ = false;
};

/// A task queue that starts a thread per connection up to a cap and reuses idle ones, so
/// keep-alive connections never wait for each other below the cap.
class WorkerPool final : public httplib::TaskQueue {
 public:
  explicit WorkerPool(std::size_t max_threads) : max_threads_(max_threads) {}
  ~WorkerPool() override;
  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t max_threads_;
  bool shutdown_ = false;
};

/// cpp-httplib's server with our connection handling; TLS when given a context.
class HttpCore final : public httplib::Server {
 public:
  HttpCore(SSL_CTX* tls, HttpLimits limits);
  ~HttpCore() override;
  HttpCore(const HttpCore&) = delete;
  HttpCore& operator=(const HttpCore&) = delete;

  /// Called on each request after its head is read and before routing; may edit headers.
  void setPrepare(std::function<void(httplib::Request&)> prepare) { prepare_ = std::move(prepare); }
  /// Binds host:port (port 0: a free one) and listens; returns the port.
  Result<int> bindAndListen(const std::string& host, int port);
  /// Starts accepting on a thread of its own; returns once the accept loop runs.
  void start();
  /// Stops accepting, ends every connection and waits for all threads; idempotent.
  void shutdownAll();

 private:
  bool process_and_close_socket(int sock) override;
  void serve(int sock);

  SSL_CTX* tls_;
  HttpLimits limits_;
  std::function<void(httplib::Request&)> prepare_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::set<int> live_;  // connection sockets being served
  bool stopping_ = false;
  bool accepting_ = false;
  std::thread listener_;
};

}  // namespace larkwire::standin::detail
