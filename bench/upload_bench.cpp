// A 256 MiB upload on loopback: larkwire's streamed multipart body, from a path
// and from a stream of known size, beside a raw libcurl upload of the same file
// bytes to the same server, in one run. The server is a small sink in this file
// that reads and discards each body and answers a fixed envelope, so neither
// side pays for storing the file. Prints the throughput ratios and the growth of
// peak RSS during one upload of each kind (the streamed body should hold only a
// buffer, never the file).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "larkwire/bot.hpp"
#include "bench_support.hpp"

namespace {

// Writes a large temporary file, starts an HTTP server in the same process, and sends the file to
// it by raw libcurl and by larkwire. Sink runs one accepting thread and one thread per connection,
// and gives its port through baseURL, from which all clients build their requests. g_sink, g_token
// and g_path carry the setup from main to the benchmark functions. The order in main matters: file
// first, then the sink, then the memory measurement, then the timings, and the directory is
// removed after the sink is gone.
constexpr std::int64_t kFileSize = std::int64_t{256} << 20;
// file_size is kFileSize written out, 256 * 1048576 = 268435456; it does not follow a change of
// the constant.
constexpr std::string_view kAnswer = R"({"ok":true,"result":{"message_id":1,"date":0,"chat":{"id":1,"type":"private"},)"
                                     R"("document":{"file_id":"sunk","file_size":268435456}}})";

// An HTTP/1.1 keep-alive server on loopback that discards request bodies.
class Sink {
 public:
  Sink() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the system picks a free one; getsockname reads back which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      std::perror("sink");
      std::exit(1);
    }
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket listens and all members the thread uses exist.
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~Sink() {
    // Set before the shutdown, so that when accept4 fails the loop sees that it should end.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    // After this join no connection can be added. The listening socket is closed only afterwards,
    // so its number can't be reused while accept4 still works on it.
    acceptor_.join();
    ::close(listen_fd_);
    std::lock_guard lock(mutex_);
    // Wakes threads blocked in recv, which then get 0 and return; without it the joins below could
    // wait forever on connections kept alive.
    for (int fd : conn_fds_) ::shutdown(fd, SHUT_RDWR);
    for (auto& t : conns_) t.join();
    // serve leaves its descriptor open, so each is closed here once, after its thread has ended.
    for (int fd : conn_fds_) ::close(fd);
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void acceptLoop() {
    while (!stopping_) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        // Tells the destructor's shutdown from a failed accept, after which the loop tries again.
        if (stopping_) return;
        continue;
      }
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // Guards both lists. Each connection adds one descriptor and one thread, and the destructor
      // needs both.
      std::lock_guard lock(mutex_);
      conn_fds_.push_back(fd);
      conns_.emplace_back([fd] { serve(fd); });
    }
  }

  static bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
      // send may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL turns
      // a closed peer into an error instead of a signal that would end the process.
      ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Goes through the head line by line, ignoring the case of the name, and gives -1 if there is no
  // such header. The head comes without its final line break, so the last line ends at npos.
  static std::int64_t contentLength(std::string_view head) {
    for (std::size_t pos = 0; pos < head.size();) {
      std::size_t end = head.find("\r\n", pos);
      std::string_view line = head.substr(pos, end - pos);
      if (line.size() > 15 && strncasecmp(line.data(), "content-length:", 15) == 0) {
        // Copied into a string because strtoll needs a terminating zero, which a view does not
        // promise. It skips the space after the colon itself.
        return std::strtoll(std::string(line.substr(15)).c_str(), nullptr, 10);
      }
      if (end == std::string_view::npos) break;
      pos = end + 2;
    }
    return -1;
  }

  // Serves requests on one connection until the peer closes it.
  static void serve(int fd) {
    std::vector<char> buf(1 << 20);
    // Bytes received but not yet used. A recv can bring the head with the start of the body, or
    // the end of a body with the next head.
    std::string pending;
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(kAnswer.size()) +
        "\r\n\r\n" + std::string(kAnswer);
    for (;;) {
      std::size_t head_end;
      while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) return;
        pending.append(buf.data(), static_cast<std::size_t>(n));
      }
      std::int64_t left = contentLength(std::string_view(pending).substr(0, head_end));
      // Without a length the end of the body can't be found, so the connection is no longer
      // served.
      if (left < 0) return;
      pending.erase(0, head_end + 4);
      auto have = static_cast<std::int64_t>(pending.size());
      // Example: with a head of 200 bytes and 1048576 bytes received, 204 go with the head and its
      // blank line, have is 1048372, and 267387084 of the 256 MiB are left to read.
      if (have >= left) {
        pending.erase(0, static_cast<std::size_t>(left));
        left = 0;
      } else {
        left -= have;
        pending.clear();
      }
      while (left > 0) {
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) return;
        // What exceeds this body already belongs to the next request and is kept for the next
        // round.
        if (n > left) {
          pending.append(buf.data() + left, static_cast<std::size_t>(n - left));
          left = 0;
        } else {
          left -= n;
        }
      }
      // Answered after the whole body has been read, so the client's time covers the full
      // transfer.
      if (!sendAll(fd, answer)) return;
    }
  }

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> conn_fds_;
  std::vector<std::thread> conns_;
};

// Points to the Sink local to main's inner block and is valid only while that block runs.
Sink* g_sink = nullptr;
std::string g_token;
// Empty until the temporary directory exists, which main uses to decide whether there is something
// to remove.
std::filesystem::path g_dir;
std::string g_path;

std::shared_ptr<larkwire::BotAPI> sinkBot() {
  auto client = std::make_shared<larkwire::HttpClient>(larkwire::HttpOptions{.BaseURL = g_sink->baseURL()});
  return std::make_shared<larkwire::BotAPI>(g_token, client);  // the sink has no getMe to verify against
}

// Must return the full byte count; libcurl takes any other number as a failed write and ends the
// transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// With an item size of 1, fread returns bytes, as libcurl expects; 0 at the end of the file ends
// the body.
std::size_t readFile(char* buf, std::size_t size, std::size_t count, void* user) {
  return std::fread(buf, 1, size * count, static_cast<std::FILE*>(user));
}

void BM_RawCurlUpload(benchmark::State& state) {
  CURL* c = curl_easy_init();
  std::string url = g_sink->baseURL() + "/bot" + g_token + "/sendDocument";
  std::string body;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
  // An empty Expect header keeps libcurl from asking for "100 Continue", which the sink does not
  // send and libcurl would wait for.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &readFile);
  // Gives the request the Content-Length that the sink relies on.
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(kFileSize));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
  for (auto _ : state) {
    // Opened anew for each pass, so each upload starts at the first byte; READDATA has to follow
    // the new handle.
    std::FILE* f = std::fopen(g_path.c_str(), "rb");
    curl_easy_setopt(c, CURLOPT_READDATA, f);
    body.clear();
    // The null test comes first, so no transfer is started without a file.
    if (f == nullptr || curl_easy_perform(c) != CURLE_OK) state.SkipWithError("raw upload failed");
    if (f != nullptr) std::fclose(f);
    benchmark::DoNotOptimize(body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileSize);
  // libcurl uses the list without copying it, so it has to live until the last transfer is over.
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
}

larkwire::Error uploadFromPath(const larkwire::BotAPI& bot) {
  return bot.UploadFile("sendDocument", {{"chat_id", "1"}}, "document", larkwire::FileValue(g_path)).error;
}

// FileReader gets a pointer to in, which has to stay alive until UploadFile returns. The size is
// given along with it, as a stream does not tell its own.
larkwire::Error uploadFromReader(const larkwire::BotAPI& bot) {
  std::ifstream in(g_path, std::ios::binary);
  larkwire::FileValue file = larkwire::FileReader{"big.bin", &in, kFileSize};
  return bot.UploadFile("sendDocument", {{"chat_id", "1"}}, "document", file).error;
}

// The upload function is a template argument, so it becomes part of the benchmark's name, by which
// main's reporter looks the result up.
template <larkwire::Error (*Upload)(const larkwire::BotAPI&)>
void BM_LarkwireUpload(benchmark::State& state) {
  // One bot for all passes, so creating the client is not timed.
  auto bot = sinkBot();
  for (auto _ : state) {
    if (auto err = Upload(*bot)) state.SkipWithError(err.message().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileSize);
}

// Repeated, and compared by medians: a shared machine makes single runs noisy.
void configure(benchmark::internal::Benchmark* b) {
  // Real time, because much of an upload is spent waiting for the sink's threads, which CPU time
  // of this thread would not show.
  b->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_RawCurlUpload)->Apply(configure);
BENCHMARK_TEMPLATE(BM_LarkwireUpload, uploadFromPath)->Apply(configure);
BENCHMARK_TEMPLATE(BM_LarkwireUpload, uploadFromReader)->Apply(configure);


// Linux gives ru_maxrss in KiB, for the whole process. That includes the sink's threads and the 1
// MiB buffer each connection has.
long maxRSSKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Peak RSS is a high-water mark, so each figure is what one upload added on top
// of every earlier peak; run before the benchmarks raise it for other reasons.
void printRSSGrowth() {
  auto bot = sinkBot();
  struct Road {
    const char* name;
    larkwire::Error (*upload)(const larkwire::BotAPI&);
  };
  // The path upload goes first, so the reader's figure shows only what goes beyond that peak: if
  // the first raised it to 24 MiB and the second needs 23, the second prints 0.00.
  for (const Road& road : {Road{"path", &uploadFromPath}, Road{"reader", &uploadFromReader}}) {
    long before = maxRSSKiB();
    larkwire::Error err = road.upload(*bot);
    long after = maxRSSKiB();
    // A failed upload is reported and the other still runs; the benchmarks follow in either case.
    if (err) {
      std::printf("peak RSS growth, upload from %s: failed: %s\n", road.name, err.message().c_str());
    } else {
      std::printf("peak RSS growth during a 256 MiB upload from a %s: %.2f MiB\n", road.name,
                  static_cast<double>(after - before) / 1024.0);
    }
  }
}

bool writeBigFile() {
  std::string pattern = (std::filesystem::temp_directory_path() / "larkwire-upload-bench-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern holds the real name only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  g_dir = pattern;
  g_path = (g_dir / "big.bin").string();
  std::ofstream out(g_path, std::ios::binary);
  // A fixed seed gives the same file contents in each run.
  std::mt19937_64 rng(42);
  std::vector<std::uint64_t> block((1 << 20) / sizeof(std::uint64_t));
  for (auto& word : block) word = rng();
  // Writes the same 1 MiB block, 131072 words, 256 times.
  for (std::int64_t written = 0; written < kFileSize; written += 1 << 20) {
    out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
  }
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_token = larkwire::bench::madeUpToken();
  // Done before the sink's thread starts and before the first transfer.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (!writeBigFile()) {
    std::fprintf(stderr, "cannot write the 256 MiB sample file\n");
    // The directory may exist although writing failed, for example on a full disk.
    if (!g_dir.empty()) std::filesystem::remove_all(g_dir);
    return 1;
  }
  {
    // The inner block ends the sink, with its threads and sockets, before the cleanup below.
    Sink sink;
    g_sink = &sink;
    printRSSGrowth();
    // Time ratios with the baseline on top: the throughput of larkwire relative to raw curl.
    larkwire::bench::RatioReporter reporter({
        {"upload throughput from a path / raw-curl", "BM_RawCurlUpload", "BM_LarkwireUpload<uploadFromPath>",
         " (target >= 0.9)"},
        {"upload throughput from a FileReader / raw-curl", "BM_RawCurlUpload", "BM_LarkwireUpload<uploadFromReader>",
         " (target >= 0.9)"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Cleared before the sink is destroyed, so the pointer does not outlive it.
    g_sink = nullptr;
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(g_dir);
  return 0;
}
