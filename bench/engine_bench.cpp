// Sequential getMe and sendMessage round trips on loopback: larkwire beside a
// raw libcurl keep-alive loop posting the same request to the same server, in one run.
// Prints the ratio of their times per call (the machine may be noisy; the
// ratio, not the absolute time, is the figure).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "larkwire/bot.hpp"
#include "larkwire/helpers.hpp"
#include "larkwire/standin/server.hpp"
#include "bench_support.hpp"

namespace {

larkwire::standin::Server* g_server = nullptr;
std::string g_token;

void BM_RawCurlGetMe(benchmark::State& state) {
  larkwire::bench::RawPoster raw(g_server->BaseURL() + "/bot" + g_token + "/getMe", "");
  for (auto _ : state) {
    if (!raw.post()) state.SkipWithError("curl failed");
    benchmark::DoNotOptimize(raw.body().data());
  }
}

void BM_LarkwireGetMe(benchmark::State& state) {
  auto client = std::make_shared<larkwire::HttpClient>(larkwire::HttpOptions{.BaseURL = g_server->BaseURL()});
  auto [bot, err] = larkwire::NewBotAPIWithClient(g_token, client);
  if (err) {
    state.SkipWithError(err.message().c_str());
    return;
  }
  for (auto _ : state) {
    auto [me, me_err] = bot->GetMe();
    if (me_err) state.SkipWithError("GetMe failed");
    benchmark::DoNotOptimize(me.ID);
  }
}

// The message both sendMessage loops post.
larkwire::MessageConfig benchMessage() { return larkwire::NewMessage(g_server->options().ChatID, "hello"); }

// The form body larkwire posts for benchMessage(); its values need no escaping.
std::string benchMessageBody() {
  std::string body;
  for (const auto& [name, values] : benchMessage().values().value) {
    for (const auto& v : values) body.append(body.empty() ? "" : "&").append(name).append("=").append(v);
  }
  return body;
}

void BM_RawCurlSendMessage(benchmark::State& state) {
  larkwire::bench::RawPoster raw(g_server->BaseURL() + "/bot" + g_token + "/sendMessage", benchMessageBody());
  for (auto _ : state) {
    if (!raw.post()) state.SkipWithError("curl failed");
    benchmark::DoNotOptimize(raw.body().data());
  }
}

void BM_LarkwireSendMessage(benchmark::State& state) {
  auto client = std::make_shared<larkwire::HttpClient>(larkwire::HttpOptions{.BaseURL = g_server->BaseURL()});
  auto [bot, err] = larkwire::NewBotAPIWithClient(g_token, client);
  if (err) {
    state.SkipWithError(err.message().c_str());
    return;
  }
  auto cfg = benchMessage();
  for (auto _ : state) {
    auto [msg, send_err] = bot->Send(cfg);
    if (send_err) state.SkipWithError("Send failed");
    benchmark::DoNotOptimize(msg.MessageID);
  }
}

BENCHMARK(BM_RawCurlGetMe)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_LarkwireGetMe)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RawCurlSendMessage)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_LarkwireSendMessage)->MinTime(2.0)->UseRealTime();


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_token = larkwire::bench::madeUpToken();
  auto server = larkwire::bench::startStandin(g_token);
  if (!server) return 1;
  g_server = server.get();
  larkwire::bench::RatioReporter reporter({
      {"larkwire/raw-curl per getMe round trip", "BM_LarkwireGetMe", "BM_RawCurlGetMe", " (target <= 1.15)"},
      {"larkwire/raw-curl per sendMessage round trip", "BM_LarkwireSendMessage", "BM_RawCurlSendMessage",
       " (target <= 1.15)"},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
