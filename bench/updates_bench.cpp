// getUpdates answering a batch of 100 realistic updates (about 100 KB of JSON:
// messages with entities, photos and replies, edited messages, callback queries
// with their messages, inline queries) on loopback: GetUpdates, request and
// decoding into records included, beside a raw libcurl fetch of the same bytes
// followed by a raw simdjson DOM parse of them, in one run. Prints the ratio of
// their times per call (the machine may be noisy; the ratio is the figure).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <simdjson.h>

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

// Builds one JSON answer in memory, has a local server give it to getUpdates, and times four ways
// of consuming it: parsing alone, decoding into records, and both again with the HTTP request
// included. The small string builders nest into update, and answerBody joins the updates into
// g_answer. main sets g_token, g_answer and g_server before the benchmarks run, and all four read
// g_answer, if only for its size. The server object stays owned by main; g_server just points to
// it.
larkwire::standin::Server* g_server = nullptr;
std::string g_token;
std::string g_answer;

// Both the size of the built batch and the count that the larkwire benchmarks expect back.
constexpr int kUpdates = 100;

// The arguments are pasted into the JSON unescaped, so names with quotes or backslashes would
// break it.
std::string user(int id, const char* first, const char* username) {
  return R"({"id":)" + std::to_string(1000000 + id) + R"(,"is_bot":false,"first_name":")" + first +
         R"(","last_name":"Example","username":")" + username + R"(","language_code":"en"})";
}

// Uses the same base as user, so equal small ids give a private chat the id of its sender, as
// textMessage and photoMessage do.
std::string chat(int id) {
  return R"({"id":)" + std::to_string(1000000 + id) +
         R"(,"first_name":"Ann","last_name":"Example","username":"ann_example","type":"private"})";
}

std::string textMessage(int id, int date) {
  return R"({"message_id":)" + std::to_string(id) + R"(,"from":)" + user(id % 7, "Ann", "ann_example") +
         R"(,"chat":)" + chat(id % 7) + R"(,"date":)" + std::to_string(date) + R"(,"forward_from":)" +
         user(id % 11, "Eve", "eve_example") + R"(,"forward_date":)" + std::to_string(date - 86400) +
         R"(,"text":"/start@standin_bot see https://example.com/page?id=)" + std::to_string(id) +
         R"( and \u00e9\u00e8 \ud83d\ude00 thanks, the meeting moved to Thursday at ten; bring the )"
         R"(notes from last week and the \"draft\" of the report","entities":[{"offset":0,"length":18,"type":"bot_command"},)"
         R"({"offset":23,"length":32,"type":"url"},{"offset":60,"length":6,"type":"bold"}]})";
}

std::string photoMessage(int id, int date) {
  std::string sizes;
  for (int s = 0; s < 4; ++s) {
    if (s > 0) sizes += ',';
    // Widths double from 90 to 180, 360 and 720; the heights, by integer division, are 67, 135,
    // 270 and 540.
    const int side = 90 << s;
    // id * 10 + s keeps the file ids distinct across messages and sizes: message 101 has 1010 to
    // 1013.
    sizes += R"({"file_id":"AgACAgIAAxkBAAIC)" + std::to_string(id * 10 + s) +
             R"(Xb8y5QABHxGmZk1v0tXW-oAAqfMMRuQ3VFLbqH1cT1x0AQADAgADeAADNAQ","file_unique_id":"AQADp8wxG5DdUUt9)" +
             std::to_string(s) + R"(","file_size":)" + std::to_string(1200 * (s + 1) * (s + 1)) +
             R"(,"width":)" + std::to_string(side) + R"(,"height":)" + std::to_string(side * 3 / 4) + "}";
  }
  // The message replied to is a full text message, one id lower and a minute older, so this kind
  // nests one message in another.
  return R"({"message_id":)" + std::to_string(id) + R"(,"from":)" + user(id % 5, "Bob", "bob_example") +
         R"(,"chat":)" + chat(id % 5) + R"(,"date":)" + std::to_string(date) + R"(,"reply_to_message":)" +
         textMessage(id - 1, date - 60) + R"(,"photo":[)" + sizes +
         R"(],"caption":"Holiday photo \"beach\" number )" + std::to_string(id) +
         R"(: the view from the hotel terrace at sunset, with the old harbour and the lighthouse behind it"})";
}

// The remainder of i by 5 picks the kind, so 100 updates hold 20 of each. The result depends on i
// alone, which makes the batch the same in each run.
std::string update(int i) {
  const int id = 800000000 + i;
  const int date = 1700000000 + i * 13;
  // Leaves the object open after a comma; each case adds one member and the closing brace.
  const std::string head = R"({"update_id":)" + std::to_string(id) + ",";
  switch (i % 5) {
    case 0:
      return head + R"("message":)" + textMessage(i + 100, date) + "}";
    case 1:
      return head + R"("message":)" + photoMessage(i + 100, date) + "}";
    case 2: {
      std::string edited = textMessage(i + 100, date);
      // Inserting at size() - 1 puts the new member before the final brace, so it belongs to the
      // message itself.
      edited.insert(edited.size() - 1, R"(,"edit_date":)" + std::to_string(date + 30));
      return head + R"("edited_message":)" + edited + "}";
    }
    case 3: {
      std::string with_keyboard = textMessage(i + 100, date);
      // The keyboard goes in the same way, before the message's last brace.
      with_keyboard.insert(with_keyboard.size() - 1,
                           R"(,"reply_markup":{"inline_keyboard":[[{"text":"Yes","callback_data":"yes"},)"
                           R"({"text":"No","callback_data":"no"}]]})");
      return head + R"("callback_query":{"id":"4382bfdwdsb323b2d9)" + std::to_string(i) + R"(","from":)" +
             user(i % 3, "Cy", "cy_example") + R"(,"message":)" + with_keyboard +
             R"(,"chat_instance":"-5823456789012345678","data":"yes"}})";
    }
    default:
      return head + R"("inline_query":{"id":"49327850912)" + std::to_string(i) + R"(","chat_type":"sender","from":)" +
             user(i % 4, "Dee", "dee_example") +
             R"(,"location":{"longitude":13.404954,"latitude":52.520008},"query":"cat pictures )" +
             std::to_string(i) + R"(","offset":"20"}})";
  }
}

std::string answerBody() {
  // This opening is 20 characters up to the '['. BM_LarkwireDecode cuts the list out by that
  // number, so the two have to change together.
  std::string body = R"({"ok":true,"result":[)";
  for (int i = 0; i < kUpdates; ++i) {
    if (i > 0) body += ',';
    body += update(i);
  }
  return body + "]}";
}

void BM_RawCurlAndParse(benchmark::State& state) {
  larkwire::bench::RawPoster raw(g_server->BaseURL() + "/bot" + g_token + "/getUpdates", "");
  // Kept outside the loop, so that the parser can reuse its buffers from one pass to the next.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    // The size check catches an answer that arrived but is not the batch, such as an error
    // envelope.
    if (!raw.post() || raw.body().size() != g_answer.size()) {
      state.SkipWithError("curl failed");
      // A range-for over the state does not stop by itself after SkipWithError, hence the break.
      break;
    }
    simdjson::dom::element doc;
    // doc points into the parser's memory and is valid until the next parse.
    if (parser.parse(raw.body()).get(doc) != simdjson::SUCCESS) {
      state.SkipWithError("parse failed");
      break;
    }
    benchmark::DoNotOptimize(doc);
  }
  // All four benchmarks count the full answer per pass, so their byte rates can be compared.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(g_answer.size()));
}

void BM_RawParse(benchmark::State& state) {
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element doc;
    if (parser.parse(g_answer).get(doc) != simdjson::SUCCESS) {
      state.SkipWithError("parse failed");
      break;
    }
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(g_answer.size()));
}

// Decoding alone, from the bytes of the "result" list: one parse and the records.
void BM_LarkwireDecode(benchmark::State& state) {
  // Drops the 20 characters before '[' and the final '}': 21 in all, which leaves the list with
  // both its brackets.
  const std::string result = g_answer.substr(20, g_answer.size() - 21);
  std::vector<larkwire::Update> updates;
  for (auto _ : state) {
    // updates is reused between passes. A pass that appended instead of replacing would give 200
    // records and fail the size test.
    if (larkwire::FromJSON(result, updates) || updates.size() != kUpdates) {
      state.SkipWithError("FromJSON failed");
      break;
    }
    benchmark::DoNotOptimize(updates.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(g_answer.size()));
}

void BM_LarkwireGetUpdates(benchmark::State& state) {
  auto client = std::make_shared<larkwire::HttpClient>(larkwire::HttpOptions{.BaseURL = g_server->BaseURL()});
  // The bot is made before timing starts, so creating it and whatever requests that takes stay out
  // of the figure.
  auto [bot, err] = larkwire::NewBotAPIWithClient(g_token, client);
  if (err) {
    state.SkipWithError(err.message().c_str());
    return;
  }
  // The same offset goes out with each call, so the iterations send the same request.
  const auto config = larkwire::NewUpdate(0);
  for (auto _ : state) {
    auto [updates, updates_err] = bot->GetUpdates(config);
    if (updates_err || updates.size() != kUpdates) {
      state.SkipWithError("GetUpdates failed");
      break;
    }
    benchmark::DoNotOptimize(updates.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(g_answer.size()));
}

// Registered before main runs, but executed from RunSpecifiedBenchmarks, when the globals are set.
// Real time is used because the fetching benchmarks spend part of each call waiting for the
// server, which this thread's CPU time would leave out.
BENCHMARK(BM_RawParse)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_LarkwireDecode)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_RawCurlAndParse)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_LarkwireGetUpdates)->MinTime(2.0)->UseRealTime();


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_token = larkwire::bench::madeUpToken();
  g_answer = answerBody();
  // The server is given the same token that the benchmarks put into their requests.
  auto server = larkwire::bench::startStandin(g_token);
  if (!server) return 1;
  // Stays valid for the whole run, since server lives until main returns.
  g_server = server.get();
  // Every getUpdates of the run is answered with the same batch.
  larkwire::standin::Fault batch;
  batch.Method = "getUpdates";
  batch.Status = 200;
  batch.Body = g_answer;
  // Far more than the calls of a run, so the prepared answer does not run out midway.
  batch.Count = 1000000000;
  if (larkwire::Error fault_err = server->InjectFault(batch)) {
    std::fprintf(stderr, "cannot set the answer: %s\n", fault_err.message().c_str());
    return 1;
  }
  // The real size is printed because it follows from the builders and is not fixed anywhere.
  std::printf("answer size: %zu bytes of JSON, %d updates\n", g_answer.size(), kUpdates);
  // Each entry divides the first named benchmark's time by the second's; the names have to match
  // the registered functions.
  larkwire::bench::RatioReporter reporter({
      {"larkwire GetUpdates / (raw curl fetch + simdjson parse)", "BM_LarkwireGetUpdates", "BM_RawCurlAndParse",
       " (target <= 1.5)"},
      {"larkwire decoding / simdjson parse alone", "BM_LarkwireDecode", "BM_RawParse"},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
