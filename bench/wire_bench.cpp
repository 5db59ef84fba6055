// The four request workloads against the canned-answer server, each beside its
// raw baseline in the same run:
//   W1 sequential sendMessage          vs a raw libcurl keep-alive loop
//   W2 getUpdates of 100 updates       vs raw libcurl transfer + raw simdjson DOM parse
//      (and its transfer alone: HttpClient::Post vs the raw transfer)
//   W3 sendDocument upload from a path vs a raw libcurl upload of the same file
//   W4 sendMessage from N threads on one BotAPI vs N threads with a raw handle each
//   W5 sendDice through BotAPI::Call (a JSON body) vs a raw libcurl post of the same JSON
// Prints the ratios after the table. The server runs in this process unless
// LARKWIRE_BENCH_URL and LARKWIRE_BENCH_TOKEN name one already running;
// LARKWIRE_BENCH_UPLOAD_MIB sizes the upload (default 100).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <simdjson.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "canned_server.hpp"
#include "help.hpp"
#include "larkwire/bot.hpp"
#include "larkwire/helpers.hpp"
#include "raw_upload.hpp"

namespace {

constexpr std::int64_t kChatID = 100000012;

std::string g_base;
std::string g_token;
std::string g_upload_path;
std::int64_t g_upload_size = 0;
std::shared_ptr<larkwire::BotAPI> g_bot;

larkwire::MessageConfig benchMessage() { return larkwire::NewMessage(kChatID, "hello"); }

// The form body larkwire posts for benchMessage(); its values need no escaping.
std::string benchMessageBody() {
  std::string body;
  for (const auto& [name, values] : benchMessage().values().value) {
    for (const auto& v : values) body.append(body.empty() ? "" : "&").append(name).append("=").append(v);
  }
  return body;
}

std::string methodURL(const char* method) { return g_base + "/bot" + g_token + "/" + method; }

void BM_RawW1SendMessage(benchmark::State& state) {
  larkwire::bench::RawPoster raw(methodURL("sendMessage"), benchMessageBody());
  for (auto _ : state) {
    if (!raw.post()) state.SkipWithError("curl failed");
    benchmark::DoNotOptimize(raw.body().data());
  }
}

// The sendMessage loop of W1, and of each W4 thread.
void sendMessages(benchmark::State& state) {
  auto cfg = benchMessage();
  for (auto _ : state) {
    auto [msg, err] = g_bot->Send(cfg);
    if (err) state.SkipWithError("Send failed");
    benchmark::DoNotOptimize(msg.MessageID);
  }
}

void BM_LarkwireW1SendMessage(benchmark::State& state) { sendMessages(state); }

void BM_RawW2GetUpdatesParse(benchmark::State& state) {
  larkwire::bench::RawPoster raw(methodURL("getUpdates"), "limit=100");
  simdjson::dom::parser parser;
  for (auto _ : state) {
    if (!raw.post()) state.SkipWithError("curl failed");
    simdjson::dom::array result;
    if (parser.parse(raw.body())["result"].get_array().get(result) != simdjson::SUCCESS || result.size() != 100) {
      state.SkipWithError("raw parse failed");
    }
    benchmark::DoNotOptimize(result);
  }
}

void BM_LarkwireW2GetUpdates(benchmark::State& state) {
  for (auto _ : state) {
    auto [updates, err] = g_bot->GetUpdates(larkwire::UpdateConfig{.Offset = 0, .Limit = 100, .Timeout = 0});
    if (err || updates.size() != 100) state.SkipWithError("GetUpdates failed");
    benchmark::DoNotOptimize(updates.data());
  }
}

// The wire side of W2 alone: the same answer fetched, not decoded.
void BM_RawW2Transfer(benchmark::State& state) {
  larkwire::bench::RawPoster raw(methodURL("getUpdates"), "limit=100");
  for (auto _ : state) {
    if (!raw.post()) state.SkipWithError("curl failed");
    benchmark::DoNotOptimize(raw.body().data());
  }
}

// As the library's own requests do, one response is read into again and again.
void BM_LarkwireW2Transfer(benchmark::State& state) {
  const larkwire::HttpRequest request{methodURL("getUpdates"), "application/x-www-form-urlencoded", "limit=100"};
  larkwire::HttpResponse answer;
  for (auto _ : state) {
    larkwire::Error err = g_bot->Client->Post(request, answer);
    if (err || answer.Status != 200) state.SkipWithError("Post failed");
    benchmark::DoNotOptimize(answer.Body.data());
  }
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

using larkwire::bench::FileCursor;
using larkwire::bench::readFile;

void BM_RawW3Upload(benchmark::State& state) {
  CURL* c = curl_easy_init();
  std::string url = methodURL("sendDocument");
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &readFile);
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(g_upload_size));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
  for (auto _ : state) {
    FileCursor f{::open(g_upload_path.c_str(), O_RDONLY | O_CLOEXEC), 0};
    curl_easy_setopt(c, CURLOPT_READDATA, &f);
    if (f.fd < 0 || curl_easy_perform(c) != CURLE_OK || f.offset != g_upload_size) {
      state.SkipWithError("raw upload failed");
    }
    if (f.fd >= 0) ::close(f.fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * g_upload_size);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
}

void BM_LarkwireW3Upload(benchmark::State& state) {
  for (auto _ : state) {
    auto [msg, err] = g_bot->Send(larkwire::NewDocumentUpload(kChatID, larkwire::FilePath{g_upload_path}));
    if (err) state.SkipWithError(err.message().c_str());
    benchmark::DoNotOptimize(msg.MessageID);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * g_upload_size);
}

// The JSON body a Call of SendDiceConfig posts.
const std::string kDiceJSON = R"({"chat_id":100000012,"emoji":"\ud83c\udfb2"})";

std::size_t collectInto(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// W5's twin: the same JSON posted on one kept-alive handle.
void BM_RawW5CallJSON(benchmark::State& state) {
  CURL* c = curl_easy_init();
  const std::string url = methodURL("sendDice");
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");
  std::string body;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, kDiceJSON.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(kDiceJSON.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collectInto);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
  for (auto _ : state) {
    body.clear();
    long status = 0;
    if (curl_easy_perform(c) != CURLE_OK || curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        status != 200) {
      state.SkipWithError("curl failed");
    }
    benchmark::DoNotOptimize(body.data());
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
}

// W5: a generated config through BotAPI::Call, its answer decoded as a Message.
void BM_LarkwireW5CallJSON(benchmark::State& state) {
  const larkwire::SendDiceConfig dice{.ChatID = kChatID, .Emoji = "\xF0\x9F\x8E\xB2"};
  for (auto _ : state) {
    auto [msg, err] = g_bot->Call(dice);
    if (err) state.SkipWithError("Call failed");
    benchmark::DoNotOptimize(msg.MessageID);
  }
}

// Each thread its own handle, made before its timed loop.
void BM_RawW4Concurrent(benchmark::State& state) {
  larkwire::bench::RawPoster raw(methodURL("sendMessage"), benchMessageBody());
  for (auto _ : state) {
    if (!raw.post()) state.SkipWithError("curl failed");
    benchmark::DoNotOptimize(raw.body().data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Every thread shares the one BotAPI and its HttpClient.
void BM_LarkwireW4Concurrent(benchmark::State& state) {
  sendMessages(state);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Repeated, and compared by the fastest run of each side: a shared machine makes
// single runs noisy, and its load only ever slows a run down.
benchmark::internal::Benchmark* repeated(benchmark::internal::Benchmark* b, benchmark::TimeUnit unit) {
  return larkwire::bench::withFastestRun(
      b->MinTime(0.5)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime()->Unit(unit));
}
void sequential(benchmark::internal::Benchmark* b) { repeated(b, benchmark::kMicrosecond); }
void upload(benchmark::internal::Benchmark* b) { repeated(b, benchmark::kMillisecond); }
void threaded(benchmark::internal::Benchmark* b) {
  for (int t : {1, 2, 4, 8, 16}) repeated(b, benchmark::kMicrosecond)->Threads(t);
}
BENCHMARK(BM_RawW1SendMessage)->Apply(sequential);
BENCHMARK(BM_LarkwireW1SendMessage)->Apply(sequential);
BENCHMARK(BM_RawW2GetUpdatesParse)->Apply(sequential);
BENCHMARK(BM_LarkwireW2GetUpdates)->Apply(sequential);
BENCHMARK(BM_RawW2Transfer)->Apply(sequential);
BENCHMARK(BM_LarkwireW2Transfer)->Apply(sequential);
BENCHMARK(BM_RawW3Upload)->Apply(upload);
BENCHMARK(BM_LarkwireW3Upload)->Apply(upload);
BENCHMARK(BM_RawW5CallJSON)->Apply(sequential);
BENCHMARK(BM_LarkwireW5CallJSON)->Apply(sequential);
BENCHMARK(BM_RawW4Concurrent)->Apply(threaded);
BENCHMARK(BM_LarkwireW4Concurrent)->Apply(threaded);

std::string readOrDie(const std::string& path) {
  std::string text;
  if (!larkwire::bench::readWholeFile(path, text)) {
    std::fprintf(stderr, "wire_bench: cannot read %s\n", path.c_str());
    std::exit(1);
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool writeUploadFile(const std::filesystem::path& dir, std::int64_t size) {
  g_upload_path = (dir / "big.bin").string();
  g_upload_size = size;
  std::ofstream out(g_upload_path, std::ios::binary);
  std::mt19937_64 rng(42);
  std::vector<std::uint64_t> block((1 << 20) / sizeof(std::uint64_t));
  for (auto& word : block) word = rng();
  for (std::int64_t written = 0; written < size; written += 1 << 20) {
    out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
  }
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (larkwire::bench::answeredHelp(
          argc, argv,
          "usage: wire_bench [GOOGLE BENCHMARK FLAGS]\n\n"
          "Request workloads against a canned-answer server, each beside its raw libcurl twin:\n"
          "  W1 sequential sendMessage; W2 getUpdates of 100 updates (and its transfer alone);\n"
          "  W3 sendDocument upload from a path; W4 sendMessage from several threads on one BotAPI;\n"
          "  a JSON-body Call and an album of ten uploads. Prints the ratios after the table.\n\n"
          "Settings, from the environment:\n"
          "  LARKWIRE_BENCH_URL, LARKWIRE_BENCH_TOKEN  a canned server already running (default: one in this process)\n"
          "  LARKWIRE_BENCH_UPLOAD_MIB                 the upload's size in MiB (default 100)\n")) {
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  std::unique_ptr<larkwire::bench::CannedServer> server;
  const char* url = std::getenv("LARKWIRE_BENCH_URL");
  const char* token = std::getenv("LARKWIRE_BENCH_TOKEN");
  if (url != nullptr && *url != '\0' && token != nullptr && *token != '\0') {
    g_base = url;
    g_token = token;
  } else {
    g_token = larkwire::bench::madeUpToken();
    larkwire::bench::CannedServer::Options options;
    options.token = g_token;
    const std::string answers = LARKWIRE_BENCH_ANSWERS;
    options.answers = {{"getMe", readOrDie(answers + "/getMe.json")},
                       {"sendMessage", readOrDie(answers + "/sendMessage.json")},
                       {"sendDocument", readOrDie(answers + "/sendDocument.json")},
                       {"sendDice", readOrDie(answers + "/sendMessage.json")},
                       {"getUpdates", readOrDie(std::string(LARKWIRE_BENCH_DATA) + "/updates100.json")}};
    std::string error;
    server = larkwire::bench::CannedServer::start(std::move(options), &error);
    if (!server) {
      std::fprintf(stderr, "wire_bench: cannot start the canned server: %s\n", error.c_str());
      return 1;
    }
    g_base = server->baseURL();
  }
  std::int64_t mib = 100;
  if (const char* text = std::getenv("LARKWIRE_BENCH_UPLOAD_MIB"); text != nullptr && std::atoll(text) > 0) {
    mib = std::atoll(text);
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "larkwire-wire-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path dir = pattern;
  int status = 0;
  if (!writeUploadFile(dir, mib << 20)) {
    std::fprintf(stderr, "wire_bench: cannot write the upload file\n");
    status = 1;
  } else {
    auto client = std::make_shared<larkwire::HttpClient>(larkwire::HttpOptions{.BaseURL = g_base});
    auto [bot, err] = larkwire::NewBotAPIWithClient(g_token, client);
    if (err) {
      std::fprintf(stderr, "wire_bench: getMe: %s\n", err.message().c_str());
      status = 1;
    } else {
      g_bot = bot;
      larkwire::bench::RatioReporter reporter({
          {"W1 larkwire/raw time per sendMessage", "BM_LarkwireW1SendMessage", "BM_RawW1SendMessage",
           " (target <= 1.10)"},
          {"W2 larkwire/raw(transfer+parse) time per getUpdates", "BM_LarkwireW2GetUpdates", "BM_RawW2GetUpdatesParse",
           " (target <= 1.5)"},
          {"W2 transfer alone larkwire/raw time per getUpdates", "BM_LarkwireW2Transfer", "BM_RawW2Transfer", ""},
          {"W3 larkwire/raw time per upload", "BM_LarkwireW3Upload", "BM_RawW3Upload", " (target <= 1.10)"},
          {"W4 raw/larkwire time per call, 16 threads (throughput ratio)", "BM_RawW4Concurrent/threads:16",
           "BM_LarkwireW4Concurrent/threads:16", " (target >= 0.95)"},
          {"W5 larkwire/raw time per Call with a JSON body", "BM_LarkwireW5CallJSON", "BM_RawW5CallJSON",
           " (target <= 1.10)"},
          {"W4 larkwire 1 thread/16 threads time per call (scaling)", "BM_LarkwireW4Concurrent/threads:1",
           "BM_LarkwireW4Concurrent/threads:16", ""},
      });
      benchmark::RunSpecifiedBenchmarks(&reporter);
      g_bot.reset();
    }
  }
  std::filesystem::remove_all(dir);
  benchmark::Shutdown();
  return status;
}
