// A canned-answer HTTP/1.1 server for measuring the client alone.
//
// It listens on loopback only, keeps connections alive, reads and discards
// every request body, and answers each POST /bot<token>/<method> with a fixed
// JSON text chosen by the method. Its workers are epoll loops that share the
// listening socket, so the server costs little beside the client under test.
// Each new connection goes to the worker holding the fewest, so that a run's
// connections are spread evenly and its figures do not hang on which worker
// happened to accept them.
// It is no judge of correctness: the stand-in service is.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace larkwire::bench {

/// Serves fixed answers per method until stopped or until its run time is over.
class CannedServer {
 public:
  /// Settings of a CannedServer.
  struct Options {
    std::string token;                           ///< the only token answered; others get 401
    std::map<std::string, std::string> answers;  ///< method name -> whole JSON answer body
    int workers = 4;                             ///< epoll worker threads
    std::chrono::seconds max_run{600};           ///< the server stops itself after this long
  };

  /// Binds 127.0.0.1 on an ephemeral port and starts the workers; null with a
  /// message in *error when it cannot.
  static std::unique_ptr<CannedServer> start(Options options, std::string* error);

  ~CannedServer();
  CannedServer(const CannedServer&) = delete;
  CannedServer& operator=(const CannedServer&) = delete;

  /// "http://127.0.0.1:<port>".
  std::string baseURL() const;
  /// Stops the workers and closes every connection; safe to call twice.
  void stop();
  /// False once stop() was called or the run time is over.
  bool running();

 private:
  // What the workers share about one of them: its live connections, and the ones
  // another worker accepted for it, announced on its eventfd.
  struct Slot {
    std::atomic<int> live{0};
    int wake_fd = -1;
    std::mutex mutex;
    std::vector<int> incoming;
  };

  explicit CannedServer(Options options) : options_(std::move(options)) {}
  void work(std::size_t self);
  // The worker a new connection goes to, counted as holding it already.
  std::size_t pickWorker(std::size_t self);

  Options options_;
  std::map<std::string, std::string> responses_;  // method -> whole HTTP response
  std::string unauthorized_;
  std::string not_found_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;  // an eventfd every worker watches
  int port_ = 0;
  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  bool joined_ = false;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::mutex pick_mutex_;
  std::vector<std::thread> workers_;
  std::thread timer_;
};

/// Reads a whole file; false when it cannot.
bool readWholeFile(const std::string& path, std::string& out);

}  // namespace larkwire::bench
