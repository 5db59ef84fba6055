// The webhook receiver under load, driven by wrk (the Debian package) as the load generator:
//   Baseline512   cpp-httplib at its defaults answering 200 to every post, 512 connections
//   Receiver512   the receiver taking valid posts on 512 connections (ratio to Baseline512)
//   Receiver64    the receiver, 64 connections, nothing else open
//   UnderAttack   the same 64 connections while 1,000 attack connections sit idle or trickle a
//                 head (ratio of p99 to Receiver64)
//                 and how long Stop takes with them still open (3000 means 3 s or more)
//   Idle10000     peak RSS of this process while 10,000 idle connections are open
// Every figure is a counter; "lost" counts accepted posts (2xx) minus updates delivered: a loss
// shows as a positive count, while the few posts in flight when wrk stops counting (delivered,
// their answers never counted) make it slightly negative. Run: build/<dir>/bench/webhook_bench (scripts/bench runs it
// too); LARKWIRE_BENCH_SECONDS sets each wrk run (default 5).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "help.hpp"
#include "larkwire/webhook.hpp"

namespace {

using namespace std::chrono_literals;

constexpr char kSecret[] = "bench-secret-made-up-for-this-run";
constexpr char kBody[] =
    R"({"update_id":100000001,"message":{"message_id":501,"from":{"id":100000012,"is_bot":false,)"
    R"("first_name":"Ada","username":"ada"},"date":1767000000,"chat":{"id":100000012,"type":"private",)"
    R"("first_name":"Ada","username":"ada"},"text":"hello from the benchmark"}})";

int wrkSeconds() {
  const char* s = std::getenv("LARKWIRE_BENCH_SECONDS");
  return s != nullptr && std::atoi(s) > 0 ? std::atoi(s) : 5;
}

// What one wrk run reports.
struct WrkFigures {
  double requests = 0;  // responses received
  double non2xx = 0;    // of which not 2xx
  double errors = 0;    // connect, read, write and timeout errors
  double per_second = 0;
  double p99_ms = 0;
  bool ok = false;
};

double toMs(double value, const std::string& unit) {
  if (unit == "us") {
    return value / 1000;
  }
  if (unit == "s") {
    return value * 1000;
  }
  if (unit == "m") {
    return value * 60000;
  }
  return value;
}

// Runs wrk against url with the bench's post; its text goes to stderr.
WrkFigures runWrk(const std::string& url, int connections, int threads) {
  static const std::string script = [] {
    std::string path = "/tmp/larkwire-webhook-bench-" + std::to_string(::getpid()) + ".lua";
    std::ofstream(path) << "wrk.method = \"POST\"\nwrk.body = '" << kBody
                        << "'\nwrk.headers[\"Content-Type\"] = \"application/json\"\n"
                        << "wrk.headers[\"X-Telegram-Bot-Api-Secret-Token\"] = \"" << kSecret << "\"\n";
    return path;
  }();
  const std::string command = "wrk --latency -t" + std::to_string(threads) + " -c" + std::to_string(connections) +
                              " -d" + std::to_string(wrkSeconds()) + "s --timeout 5s -s " + script + " " + url;
  WrkFigures f;
  int out_pipe[2];
  if (::pipe(out_pipe) != 0) return f;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // wrk's event loop takes no descriptor above its own few: it must not inherit the
    // thousands of sockets this process holds open.
    ::dup2(out_pipe[1], 1);
    ::close_range(3, ~0U, 0);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  std::string out;
  char chunk[4096];
  for (ssize_t n; (n = ::read(out_pipe[0], chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<std::size_t>(n));
  ::close(out_pipe[0]);
  int status = 0;
  f.ok = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::fputs(out.c_str(), stderr);
  std::smatch m;
  if (std::regex_search(out, m, std::regex(R"((\d+) requests in)"))) {
    f.requests = std::stod(m[1]);
  }
  if (std::regex_search(out, m, std::regex(R"(Non-2xx or 3xx responses: (\d+))"))) {
    f.non2xx = std::stod(m[1]);
  }
  if (std::regex_search(out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) {
    f.per_second = std::stod(m[1]);
  }
  if (std::regex_search(out, m, std::regex(R"(99%\s+([0-9.]+)(us|ms|s|m))"))) {
    f.p99_ms = toMs(std::stod(m[1]), m[2]);
  }
  if (std::regex_search(out, m,
                        std::regex(R"(Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+))"))) {
    f.errors = std::stod(m[1]) + std::stod(m[2]) + std::stod(m[3]) + std::stod(m[4]);
  }
  return f;
}

// Figures of the runs the ratios are taken against, measured earlier in this run.
std::map<std::string, WrkFigures>& baselines() {
  static std::map<std::string, WrkFigures> figures;
  return figures;
}

void report(benchmark::State& state, const WrkFigures& f) {
  state.counters["posts_per_s"] = f.per_second;
  state.counters["p99_ms"] = f.p99_ms;
  state.counters["responses"] = f.requests;
  state.counters["non2xx"] = f.non2xx;
  state.counters["socket_errors"] = f.errors;
}

void ratios(benchmark::State& state, const WrkFigures& f, const std::string& baseline) {
  const auto it = baselines().find(baseline);
  if (it == baselines().end()) {
    return;
  }
  if (it->second.per_second > 0) {
    state.counters["throughput_ratio"] = f.per_second / it->second.per_second;
  }
  if (it->second.p99_ms > 0) {
    state.counters["p99_ratio"] = f.p99_ms / it->second.p99_ms;
  }
}

// Options that only the hardened receiver has: caps raised so that the bench's own
// connections fit, kept generic so the bench also builds against a receiver without them.
template <class O>
void raiseCaps(O& o, std::size_t connections) {
  if constexpr (requires { o.MaxConnections; }) {
    o.MaxConnections = connections;
    o.MaxConnectionsPerPeer = connections;  // wrk connects from one address
  }
}

// A receiver on loopback whose updates a thread takes as they come.
class Receiver {
 public:
  explicit Receiver(std::size_t max_connections = 2048) {
    larkwire::WebhookServerOptions o{.SecretToken = kSecret, .Buffer = 10000};
    raiseCaps(o, max_connections);
    auto [hook, err] = larkwire::WebhookServer::Start(o);
    if (err) {
      std::fprintf(stderr, "cannot start the receiver: %s\n", err.message().c_str());
    }
    hook_ = std::move(hook);
    if (hook_) {
      taker_ = std::thread([this] {
        while (hook_->Updates().Receive()) {
          delivered_.fetch_add(1);
        }
      });
    }
  }
  ~Receiver() {
    if (hook_) {
      hook_->Stop();
    }
    if (taker_.joinable()) {
      taker_.join();
    }
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  bool ok() const { return hook_ != nullptr; }
  std::string url() const { return hook_->URL(); }
  int port() const { return hook_->Port(); }
  // Stops it and gives the updates it delivered.
  double stopAndCount() {
    hook_->Stop();
    taker_.join();
    return static_cast<double>(delivered_.load());
  }

 private:
  std::unique_ptr<larkwire::WebhookServer> hook_;
  std::thread taker_;
  std::atomic<std::uint64_t> delivered_{0};
};

void runReceiver(benchmark::State& state, int connections, const std::string& name, const std::string& baseline) {
  Receiver receiver;
  if (!receiver.ok()) {
    return state.SkipWithError("no receiver");
  }
  WrkFigures f;
  for (auto _ : state) {
    f = runWrk(receiver.url(), connections, connections >= 64 ? 8 : 1);
  }
  const double delivered = receiver.stopAndCount();
  report(state, f);
  state.counters["lost"] = f.requests - f.non2xx - delivered;
  ratios(state, f, baseline);
  baselines()[name] = f;
}

void BM_Baseline512(benchmark::State& state) {
  httplib::Server server;
  server.Post("/", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) {
    std::this_thread::yield();
  }
  WrkFigures f;
  for (auto _ : state) {
    f = runWrk("http://127.0.0.1:" + std::to_string(port) + "/", 512, 8);
  }
  server.stop();
  thread.join();
  report(state, f);
  baselines()["Baseline512"] = f;
}

void BM_Receiver512(benchmark::State& state) { runReceiver(state, 512, "Receiver512", "Baseline512"); }
void BM_Receiver64(benchmark::State& state) { runReceiver(state, 64, "Receiver64", ""); }

// A connection from source address 127.0.0.<host> to port, or -1.
int connectFrom(int host, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    return -1;
  }
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl((127u << 24) | static_cast<unsigned>(host));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// n connections spread over source addresses 127.0.0.2 and up, per_host on each.
std::vector<int> openIdle(int port, int n, int per_host) {
  std::vector<int> fds;
  for (int i = 0; i < n; ++i) {
    const int fd = connectFrom(2 + i / per_host, port);
    if (fd >= 0) {
      fds.push_back(fd);
    }
  }
  return fds;
}

void closeAll(const std::vector<int>& fds) {
  for (int fd : fds) {
    ::close(fd);
  }
}

void raiseFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    static_cast<void>(::setrlimit(RLIMIT_NOFILE, &limit));  // the figures show what could not open
  }
}

void BM_UnderAttack(benchmark::State& state) {
  raiseFileLimit();
  Receiver receiver;
  if (!receiver.ok()) {
    return state.SkipWithError("no receiver");
  }
  // Half the attackers only connect; the other half send a head a line at a time, once a second.
  std::vector<int> idle = openIdle(receiver.port(), 500, 100);
  std::vector<int> slow;
  for (int i = 0; i < 500; ++i) {
    const int fd = connectFrom(20 + i / 100, receiver.port());
    if (fd < 0) {
      continue;
    }
    static_cast<void>(::send(fd, "POST / HTTP/1.1\r\nHost: x\r\n", 26, MSG_NOSIGNAL));
    slow.push_back(fd);
  }
  std::atomic<bool> done{false};
  std::thread dripper([&] {
    while (!done.load()) {
      for (int fd : slow) {
        static_cast<void>(::send(fd, "X-a: b\r\n", 8, MSG_NOSIGNAL | MSG_DONTWAIT));
      }
      for (int i = 0; i < 10 && !done.load(); ++i) {
        std::this_thread::sleep_for(100ms);
      }
    }
  });
  WrkFigures f;
  for (auto _ : state) {
    f = runWrk(receiver.url(), 64, 4);
  }
  // Stop with the attackers still there, watched for 3 s; they leave after that in any case.
  std::promise<double> stop_ms;
  std::future<double> stopped = stop_ms.get_future();
  double delivered = 0;
  std::thread stopper([&] {
    const auto start = std::chrono::steady_clock::now();
    delivered = receiver.stopAndCount();
    stop_ms.set_value(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  });
  state.counters["stop_ms"] = stopped.wait_for(3s) == std::future_status::ready ? stopped.get() : 3000.0;
  done = true;
  dripper.join();
  state.counters["attackers"] = static_cast<double>(idle.size() + slow.size());
  closeAll(idle);
  closeAll(slow);
  stopper.join();
  report(state, f);
  state.counters["lost"] = f.requests - f.non2xx - delivered;
  ratios(state, f, "Receiver64");
}

long statusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) {
      return std::atol(line.c_str() + std::strlen(key));
    }
  }
  return -1;
}

// A child process that holds idle connections, so that their client ends do not count against
// this process's descriptors or memory. Forked before the receiver starts any thread.
class IdleHolder {
 public:
  IdleHolder() {
    int to_child[2];
    int to_parent[2];
    if (::pipe(to_child) != 0 || ::pipe(to_parent) != 0) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(to_child[1]);
      ::close(to_parent[0]);
      raiseFileLimit();
      int ask[2];  // port, count
      if (::read(to_child[0], ask, sizeof ask) == static_cast<ssize_t>(sizeof ask)) {
        const int opened = static_cast<int>(openIdle(ask[0], ask[1], 100).size());
        static_cast<void>(::write(to_parent[1], &opened, sizeof opened));
        char c;
        static_cast<void>(::read(to_child[0], &c, 1));  // until the parent closes the pipe
      }
      ::_exit(0);
    }
    ::close(to_child[0]);
    ::close(to_parent[1]);
    out_ = to_child[1];
    in_ = to_parent[0];
  }
  ~IdleHolder() { closeAll(); }
  // Closes every connection it holds.
  void closeAll() {
    if (out_ >= 0) {
      ::close(out_);
    }
    if (in_ >= 0) {
      ::close(in_);
    }
    if (pid_ > 0) {
      ::waitpid(pid_, nullptr, 0);
    }
    out_ = in_ = pid_ = -1;
  }
  IdleHolder(const IdleHolder&) = delete;
  IdleHolder& operator=(const IdleHolder&) = delete;

  // Opens n idle connections to port; how many opened.
  int open(int port, int n) {
    const int ask[2] = {port, n};
    int opened = 0;
    if (::write(out_, ask, sizeof ask) != static_cast<ssize_t>(sizeof ask) ||
        ::read(in_, &opened, sizeof opened) != static_cast<ssize_t>(sizeof opened)) {
      return 0;
    }
    return opened;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
};

void BM_Idle10000(benchmark::State& state) {
  raiseFileLimit();
  IdleHolder holder;
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak so far is not this benchmark's
  const long before = statusKiB("VmRSS:");
  Receiver receiver(20000);
  if (!receiver.ok()) {
    return state.SkipWithError("no receiver");
  }
  int opened = 0;
  for (auto _ : state) {
    opened = holder.open(receiver.port(), 10000);
    std::this_thread::sleep_for(2s);  // the receiver takes them in meanwhile
  }
  // A few valid posts still go through while the idle connections are open.
  httplib::Client client("127.0.0.1", receiver.port());
  client.set_read_timeout(5s);
  int served = 0;
  for (int i = 0; i < 20; ++i) {
    auto r = client.Post("/", {{"X-Telegram-Bot-Api-Secret-Token", kSecret}}, kBody, "application/json");
    served += r && r->status == 200 ? 1 : 0;
  }
  state.counters["idle_open"] = opened;
  state.counters["peak_rss_MiB"] = static_cast<double>(statusKiB("VmHWM:")) / 1024;
  state.counters["rss_before_MiB"] = static_cast<double>(before) / 1024;
  state.counters["posts_served_of_20"] = served;
  holder.closeAll();  // before the receiver stops
}

BENCHMARK(BM_Idle10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline512)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Receiver512)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Receiver64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnderAttack)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (larkwire::bench::answeredHelp(
          argc, argv,
          "usage: webhook_bench [GOOGLE BENCHMARK FLAGS]\n\n"
          "The webhook receiver under load from wrk: Baseline512 (cpp-httplib answering 200, 512\n"
          "connections), Receiver512 and Receiver64 (valid posts on 512 and 64 connections),\n"
          "UnderAttack (64 connections beside 1,000 idle or trickling ones, and how long Stop\n"
          "takes) and Idle10000 (peak RSS with 10,000 idle connections open).\n\n"
          "Settings, from the environment:\n"
          "  LARKWIRE_BENCH_SECONDS  the length of each wrk run (default 5)\n")) {
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
