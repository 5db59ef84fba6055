// larkwire-loadgen BASE_URL WORKLOAD COUNT [FILE]
//
// The token comes from LARKWIRE_BENCH_TOKEN, or from the file LARKWIRE_BENCH_TOKEN_FILE
// names (never from the command line, where other users of the machine can read it).
// Drives one workload against a server (the canned server, for speed figures):
//   w1  COUNT sequential sendMessage calls
//   w2  COUNT sequential getUpdates calls (offset 0, limit 100, timeout 0), each
//       decoded into Update records and checked to hold 100 of them
//   w3  COUNT uploads (normally 1) of FILE as sendDocument, from its path
//   w4  COUNT sendMessage calls from LARKWIRE_BENCH_CONCURRENCY threads (default
//       16) sharing one BotAPI
//   w5  COUNT sequential sendDice calls through BotAPI::Call: a JSON body, the
//       answer decoded as a Message
//   w6  COUNT albums (normally 1) of 10 uploads of FILE, from its path, in one
//       multipart body through BotAPI::Call (sendMediaGroup)
// r1..r6 run the same work with raw libcurl (r2 adds a raw simdjson parse; r4
// gives each thread its own handle; r5 posts the same JSON; r6 the same ten
// files as a curl_mime body): the baselines, and the raw loop that callgrind
// compares with.
// A larkwire workload calls getMe once; every workload then makes
// min(COUNT/10, 50) untimed warm-up calls before the timed loop. The last line
// printed is {"calls":N,"ok":N_OK,"wall_s":S,"cpu_s":S}; the line before it
// holds the peak RSS and, with LARKWIRE_BENCH_COUNT_ALLOCS=1, the C++ and
// libcurl allocations per timed call. Exit status 0 only
// when every call succeeded.
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <simdjson.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "alloc_count.hpp"
#include "larkwire/bot.hpp"
#include "larkwire/helpers.hpp"
#include "raw_upload.hpp"

// Every C++ allocation of the program is counted (alloc_count.cpp), and libcurl's
// through its memory hooks; a call's share is the difference across the timed loop.
// Counting is on only with LARKWIRE_BENCH_COUNT_ALLOCS=1: the shared counters
// would otherwise add contention to the threaded workloads they measure.
namespace {
std::atomic<std::uint64_t> g_curl_count{0};
bool g_counting = false;
}  // namespace

using larkwire::bench::kCountsNew;

namespace {

void* curlMalloc(std::size_t size) {
  if (g_counting) g_curl_count.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size);
}
void curlFree(void* p) { std::free(p); }
void* curlRealloc(void* p, std::size_t size) {
  if (g_counting) g_curl_count.fetch_add(1, std::memory_order_relaxed);
  return std::realloc(p, size);
}
char* curlStrdup(const char* s) {
  if (g_counting) g_curl_count.fetch_add(1, std::memory_order_relaxed);
  return ::strdup(s);
}
void* curlCalloc(std::size_t n, std::size_t size) {
  if (g_counting) g_curl_count.fetch_add(1, std::memory_order_relaxed);
  return std::calloc(n, size);
}

constexpr std::int64_t kChatID = 100000012;
constexpr std::string_view kText = "hello";

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long maxRSSKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::size_t concurrency() {
  const char* text = std::getenv("LARKWIRE_BENCH_CONCURRENCY");
  if (text == nullptr || *text == '\0') return 16;
  long n = std::strtol(text, nullptr, 10);
  return n > 0 && n <= 1024 ? static_cast<std::size_t>(n) : 16;
}

// The form body larkwire posts for the benchmark message; its values need no escaping.
std::string messageForm() {
  std::string body;
  for (const auto& [name, values] : larkwire::NewMessage(kChatID, std::string(kText)).values().value) {
    for (const auto& v : values) body.append(body.empty() ? "" : "&").append(name).append("=").append(v);
  }
  return body;
}

// The album of w6: ten photos, each an upload named by its attach:// name.
constexpr int kAlbumFiles = 10;
std::string albumMedia() {
  std::string media = "[";
  for (int i = 0; i < kAlbumFiles; ++i) {
    media += (i ? "," : "") + std::string(R"({"type":"photo","media":"attach://f)") + std::to_string(i) + "\"}";
  }
  return media + "]";
}

// The JSON body w5 posts.
const std::string kDiceJSON = R"({"chat_id":100000012,"emoji":"\ud83c\udfb2"})";

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// One raw libcurl handle on a kept-alive connection, set up once.
class RawClient {
 public:
  RawClient(const std::string& url, const char* content_type) : url_(url) {
    headers_ = curl_slist_append(nullptr, content_type);
    headers_ = curl_slist_append(headers_, "Expect:");
    curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body_);
  }
  ~RawClient() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void setBody(const std::string& form) {
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
  }
  CURL* handle() { return curl_; }

  /// Posts once; true when the answer came with status 200.
  bool post() {
    body_.clear();
    long status = 0;
    return curl_easy_perform(curl_) == CURLE_OK &&
           curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
  }
  const std::string& body() const { return body_; }

 private:
  std::string url_;
  std::string body_;
  CURL* curl_ = curl_easy_init();
  curl_slist* headers_ = nullptr;
};

using larkwire::bench::FileCursor;
using larkwire::bench::readFile;

// The work of one workload: one call per invocation, true on success.
struct Workload {
  std::function<bool()> call;                         // one sequential call
  std::size_t threads = 0;                            // above 0: the timed loop runs on this many threads
  std::function<std::function<bool()>()> per_thread;  // makes one thread's call
};

// Runs `count` calls spread over `threads` threads, each made by make().
std::uint64_t runThreaded(std::size_t threads, std::int64_t count, const std::function<std::function<bool()>()>& make) {
  std::atomic<std::int64_t> next{0};
  std::atomic<std::uint64_t> ok{0};
  std::vector<std::function<bool()>> calls;
  calls.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) calls.push_back(make());
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    pool.emplace_back([&, i] {
      while (next.fetch_add(1, std::memory_order_relaxed) < count) {
        if (calls[i]()) ok.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  for (auto& t : pool) t.join();
  return ok.load();
}

constexpr const char* kUsage = "usage: larkwire-loadgen BASE_URL w1..w6|r1..r6 COUNT [FILE]\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int help() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "\nDrives one workload against a Bot API server (larkwire-canned, for speed figures):\n"
      "  w1  COUNT sequential sendMessage calls\n"
      "  w2  COUNT sequential getUpdates calls, each decoded into 100 Update records\n"
      "  w3  COUNT uploads (normally 1) of FILE as sendDocument, from its path\n"
      "  w4  COUNT sendMessage calls from LARKWIRE_BENCH_CONCURRENCY threads sharing one BotAPI\n"
      "  w5  COUNT sequential sendDice calls through BotAPI::Call (a JSON body)\n"
      "  w6  COUNT albums (normally 1) of ten uploads of FILE in one sendMediaGroup body\n"
      "  r1..r6  the same work with raw libcurl (and raw simdjson for r2): the baselines\n"
      "After min(COUNT/10, 50) untimed warm-up calls, the last line printed is\n"
      "{\"calls\":N,\"ok\":N_OK,\"wall_s\":S,\"cpu_s\":S}; the exit status is 0 only when every call succeeded.\n"
      "\nSettings, from the environment:\n"
      "  LARKWIRE_BENCH_TOKEN         the bot token the server accepts\n"
      "  LARKWIRE_BENCH_TOKEN_FILE    a file holding it, when LARKWIRE_BENCH_TOKEN is unset\n"
      "  LARKWIRE_BENCH_CONCURRENCY   the threads of w4 and r4 (default 16)\n"
      "  LARKWIRE_BENCH_COUNT_ALLOCS  1 to count the C++ and libcurl allocations per call\n",
      stdout);
  return 0;
}

// The token from LARKWIRE_BENCH_TOKEN, else the first line of LARKWIRE_BENCH_TOKEN_FILE; empty
// when neither gives one.
std::string tokenFromEnvironment() {
  if (const char* token = std::getenv("LARKWIRE_BENCH_TOKEN"); token != nullptr && *token != '\0') return token;
  const char* path = std::getenv("LARKWIRE_BENCH_TOKEN_FILE");
  if (path == nullptr || *path == '\0') return "";
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return "";
  std::string token;
  for (int c = std::fgetc(file); c != EOF && c != '\n' && c != '\r'; c = std::fgetc(file)) {
    token.push_back(static_cast<char>(c));
  }
  std::fclose(file);
  return token;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "-h" || std::string_view(argv[i]) == "--help") return help();
  }
  if (argc < 4 || argc > 5) return usage();
  const std::string base = argv[1];
  const std::string workload = argv[2];
  const std::int64_t count = std::strtoll(argv[3], nullptr, 10);
  const std::string file = argc > 4 ? argv[4] : "";
  const std::string token = tokenFromEnvironment();
  if (token.empty()) {
    std::fprintf(stderr, "larkwire-loadgen: set LARKWIRE_BENCH_TOKEN (or LARKWIRE_BENCH_TOKEN_FILE) to the token\n");
    return 2;
  }
  // The raw workloads put the token into their URL as it is.
  if (token.find_first_not_of("0123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_-") !=
      std::string::npos) {
    std::fprintf(stderr, "larkwire-loadgen: the token holds a character no token has\n");
    return 2;
  }
  if (count <= 0 || workload.size() != 2 || (workload[0] != 'w' && workload[0] != 'r') || workload[1] < '1' ||
      workload[1] > '6') {
    return usage();
  }
  if ((workload[1] == '3' || workload[1] == '6') && file.empty()) return usage();

  const char* count_allocs = std::getenv("LARKWIRE_BENCH_COUNT_ALLOCS");
  g_counting = count_allocs != nullptr && std::string_view(count_allocs) == "1";
  larkwire::bench::setAllocCounting(g_counting);
  // As the library does before curl starts OpenSSL: no freeing from atexit.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
  curl_global_init_mem(CURL_GLOBAL_DEFAULT, &curlMalloc, &curlFree, &curlRealloc, &curlStrdup, &curlCalloc);

  const bool raw = workload[0] == 'r';
  const std::string form = messageForm();
  std::shared_ptr<larkwire::BotAPI> bot;
  std::vector<std::unique_ptr<RawClient>> raw_clients;  // kept alive for the whole run
  simdjson::dom::parser parser;
  std::int64_t file_size = 0;
  if (!file.empty()) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
      std::fprintf(stderr, "larkwire-loadgen: cannot stat the upload file\n");
      return 1;
    }
    file_size = st.st_size;
  }

  Workload work;
  if (!raw) {
    auto client = std::make_shared<larkwire::HttpClient>(larkwire::HttpOptions{.BaseURL = base});
    auto [made, made_err] = larkwire::NewBotAPIWithClient(token, client);  // the getMe call
    if (made_err) {
      std::fprintf(stderr, "larkwire-loadgen: getMe: %s\n", made_err.message().c_str());
      return 1;
    }
    bot = made;
    auto message = std::make_shared<larkwire::MessageConfig>(larkwire::NewMessage(kChatID, std::string(kText)));
    auto send = [bot, message] {
      auto [msg, err] = bot->Send(*message);
      return !err && msg.MessageID != 0;
    };
    switch (workload[1]) {
      case '1':
        work.call = send;
        break;
      case '2':
        work.call = [bot] {
          auto [updates, err] = bot->GetUpdates(larkwire::UpdateConfig{.Offset = 0, .Limit = 100, .Timeout = 0});
          return !err && updates.size() == 100;
        };
        break;
      case '3':
        work.call = [bot, file] {
          auto [msg, err] = bot->Send(larkwire::NewDocumentUpload(kChatID, larkwire::FilePath{file}));
          if (err) std::fprintf(stderr, "larkwire-loadgen: upload: %s\n", err.message().c_str());
          return !err && msg.Document != nullptr;
        };
        break;
      case '5':
        work.call = [bot] {
          auto [msg, err] = bot->Call(larkwire::SendDiceConfig{.ChatID = kChatID, .Emoji = "\xF0\x9F\x8E\xB2"});
          return !err && msg.MessageID != 0;
        };
        break;
      case '6':
        work.call = [bot, file] {
          larkwire::SendMediaGroupConfig album{.ChatID = kChatID};
          for (int i = 0; i < kAlbumFiles; ++i) {
            const std::string name = "f" + std::to_string(i);
            album.Media.push_back(larkwire::InputMediaPhoto{.Type = "photo", .Media = larkwire::Attach(name)});
            album.Attachments.push_back({name, larkwire::FilePath{file}});
          }
          auto [msgs, err] = bot->Call(album);
          if (err) std::fprintf(stderr, "larkwire-loadgen: album: %s\n", err.message().c_str());
          return !err && !msgs.empty();
        };
        break;
      default:
        work.call = send;
        work.threads = concurrency();
        work.per_thread = [send] { return std::function<bool()>(send); };
        break;
    }
  } else {
    const std::string url = base + "/bot" + token + "/";
    // Copied into w4's thread maker, which runs after this block ends.
    auto form_client = [url, &form](const std::string& method) {
      auto c = std::make_unique<RawClient>(url + method, "Content-Type: application/x-www-form-urlencoded");
      c->setBody(form);
      return c;
    };
    switch (workload[1]) {
      case '1': {
        raw_clients.push_back(form_client("sendMessage"));
        RawClient* c = raw_clients.back().get();
        work.call = [c] { return c->post(); };
        break;
      }
      case '2': {
        static const std::string kPoll = "limit=100";
        raw_clients.push_back(
            std::make_unique<RawClient>(url + "getUpdates", "Content-Type: application/x-www-form-urlencoded"));
        RawClient* c = raw_clients.back().get();
        c->setBody(kPoll);
        work.call = [c, &parser] {
          if (!c->post()) return false;
          simdjson::dom::element doc;
          if (parser.parse(c->body()).get(doc) != simdjson::SUCCESS) return false;
          simdjson::dom::array result;
          if (doc["result"].get_array().get(result) != simdjson::SUCCESS) return false;
          return result.size() == 100;
        };
        break;
      }
      case '3': {
        raw_clients.push_back(
            std::make_unique<RawClient>(url + "sendDocument", "Content-Type: application/octet-stream"));
        RawClient* c = raw_clients.back().get();
        work.call = [c, file, file_size] {
          FileCursor f{::open(file.c_str(), O_RDONLY | O_CLOEXEC), 0};
          if (f.fd < 0) return false;
          curl_easy_setopt(c->handle(), CURLOPT_READFUNCTION, &readFile);
          curl_easy_setopt(c->handle(), CURLOPT_READDATA, &f);
          curl_easy_setopt(c->handle(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(file_size));
          bool ok = c->post() && f.offset == file_size;
          ::close(f.fd);
          return ok;
        };
        break;
      }
      case '5': {
        raw_clients.push_back(std::make_unique<RawClient>(url + "sendDice", "Content-Type: application/json"));
        RawClient* c = raw_clients.back().get();
        c->setBody(kDiceJSON);
        work.call = [c] { return c->post(); };
        break;
      }
      case '6': {
        raw_clients.push_back(std::make_unique<RawClient>(url + "sendMediaGroup", "Accept: */*"));
        RawClient* c = raw_clients.back().get();
        work.call = [c, file] {
          // curl_mime streams each file from its path while it sends.
          curl_mime* mime = curl_mime_init(c->handle());
          curl_mimepart* part = curl_mime_addpart(mime);
          curl_mime_name(part, "chat_id");
          curl_mime_data(part, "100000012", CURL_ZERO_TERMINATED);
          part = curl_mime_addpart(mime);
          curl_mime_name(part, "media");
          const std::string media = albumMedia();
          curl_mime_data(part, media.c_str(), CURL_ZERO_TERMINATED);
          for (int i = 0; i < kAlbumFiles; ++i) {
            part = curl_mime_addpart(mime);
            curl_mime_name(part, ("f" + std::to_string(i)).c_str());
            curl_mime_filedata(part, file.c_str());
          }
          curl_easy_setopt(c->handle(), CURLOPT_MIMEPOST, mime);
          const bool ok = c->post();
          curl_easy_setopt(c->handle(), CURLOPT_MIMEPOST, nullptr);
          curl_mime_free(mime);
          return ok;
        };
        break;
      }
      default: {
        raw_clients.push_back(form_client("sendMessage"));
        RawClient* first = raw_clients.back().get();
        work.call = [first] { return first->post(); };
        work.threads = concurrency();
        work.per_thread = [&raw_clients, form_client] {
          raw_clients.push_back(form_client("sendMessage"));
          RawClient* c = raw_clients.back().get();
          return std::function<bool()>([c] { return c->post(); });
        };
        break;
      }
    }
  }

  const std::int64_t warmups = std::min<std::int64_t>(count / 10, 50);
  for (std::int64_t i = 0; i < warmups; ++i) {
    if (!work.call()) {
      std::fprintf(stderr, "larkwire-loadgen: a warm-up call failed\n");
      return 1;
    }
  }

  const std::uint64_t new_before = larkwire::bench::allocCount();
  const std::uint64_t curl_before = g_curl_count.load();
  const double cpu_before = cpuSeconds();
  const auto wall_before = std::chrono::steady_clock::now();
  std::uint64_t ok = 0;
  if (work.threads > 0) {
    ok = runThreaded(work.threads, count, work.per_thread);
  } else {
    for (std::int64_t i = 0; i < count; ++i) ok += work.call() ? 1 : 0;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  const double cpu = cpuSeconds() - cpu_before;
  const double calls = static_cast<double>(count);
  if (g_counting && kCountsNew) {
    std::printf("{\"workload\":\"%s\",\"new_per_call\":%.2f,\"curl_allocs_per_call\":%.2f,\"max_rss_kib\":%ld}\n",
                workload.c_str(), static_cast<double>(larkwire::bench::allocCount() - new_before) / calls,
                static_cast<double>(g_curl_count.load() - curl_before) / calls, maxRSSKiB());
  } else if (g_counting) {
    std::printf("{\"workload\":\"%s\",\"curl_allocs_per_call\":%.2f,\"max_rss_kib\":%ld}\n", workload.c_str(),
                static_cast<double>(g_curl_count.load() - curl_before) / calls, maxRSSKiB());
  } else {
    std::printf("{\"workload\":\"%s\",\"max_rss_kib\":%ld}\n", workload.c_str(), maxRSSKiB());
  }
  std::printf("{\"calls\":%lld,\"ok\":%llu,\"wall_s\":%.6f,\"cpu_s\":%.6f}\n", static_cast<long long>(count),
              static_cast<unsigned long long>(ok), wall, cpu);
  std::fflush(stdout);
  return ok == static_cast<std::uint64_t>(count) ? 0 : 1;
}
