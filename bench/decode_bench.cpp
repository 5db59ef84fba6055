// Decoding one getUpdates answer of 100 updates into Update records, through the
// same entry point GetUpdates uses, beside a raw simdjson DOM parse of the same
// bytes (padded once, parser reused), in one run, for three batches:
// bench/data/updates100.json (the kinds and fields the first records read),
// bench/data/updates100-modern.json (today's service: \u escapes, entities,
// media groups, chat member, reaction, poll answer and join request updates) and
// bench/data/updates100-scripts.json (text of non-Latin scripts, every such
// character \u-escaped, with entities, replies, callback and inline queries).
// Prints the ratio of their times for each batch and the heap allocations one
// decode of each makes. The data files are found at LARKWIRE_DECODE_DATA,
// LARKWIRE_DECODE_DATA_MODERN and LARKWIRE_DECODE_DATA_SCRIPTS, else where the build put them.
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_count.hpp"
#include "answer_decode.hpp"
#include "bench_support.hpp"
#include "help.hpp"
#include "larkwire/updates_feed.hpp"

namespace {

// One answer body and where it came from.
struct Batch {
  const char* env;   // the variable naming another file
  const char* file;  // the file beside the benchmark's data otherwise
  std::string answer{};
};

Batch g_today{"LARKWIRE_DECODE_DATA", "updates100.json"};
Batch g_modern{"LARKWIRE_DECODE_DATA_MODERN", "updates100-modern.json"};
Batch g_scripts{"LARKWIRE_DECODE_DATA_SCRIPTS", "updates100-scripts.json"};

bool loadAnswer(Batch& batch) {
  const char* from_env = std::getenv(batch.env);
  const std::string path = from_env != nullptr ? from_env : std::string(LARKWIRE_BENCH_DATA "/") + batch.file;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // Grown piece by piece, as the HTTP client collects a body.
  const std::string whole = text.str();
  constexpr std::size_t kPiece = 16384;
  for (std::size_t at = 0; at < whole.size(); at += kPiece) batch.answer.append(whole, at, kPiece);
  if (!in || batch.answer.empty()) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  return true;
}

// The decode GetUpdates runs on an answer body: envelope and batch from one
// parse, the envelope's copy of the result's text not kept.
larkwire::Error decodeBatch(const std::string& answer, larkwire::detail::UpdateBatch& batch) {
  larkwire::APIResponse env;
  return larkwire::detail::decodeAnswer(answer, env, &batch, larkwire::detail::ResultText::Drop);
}

// Both sides are repeated; their fastest runs make the ratio: decoding is pure
// computation, and other load on the machine can only slow a run down.
void repeated(benchmark::internal::Benchmark* b) {
  larkwire::bench::withFastestRun(b->MinTime(0.2)->Repetitions(9)->ReportAggregatesOnly(true));
}

// Every update of the batch comes out, those of kinds the records lack too
// (with their id only).
void larkwireDecode(benchmark::State& state, const Batch* from) {
  for (auto _ : state) {
    larkwire::detail::UpdateBatch batch;
    larkwire::Error err = decodeBatch(from->answer, batch);
    if (err || batch.updates.size() != 100) {
      state.SkipWithError(err ? err.message().c_str() : "the batch does not hold 100 updates");
      return;
    }
    benchmark::DoNotOptimize(batch);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * from->answer.size()));
}

void rawSimdjsonParse(benchmark::State& state, const Batch* from) {
  simdjson::padded_string padded(from->answer);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(padded).get(root) != simdjson::SUCCESS) {
      state.SkipWithError("simdjson refused the answer");
      return;
    }
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * from->answer.size()));
}

void registerBenchmarks() {
  repeated(benchmark::RegisterBenchmark("BM_LarkwireDecode", larkwireDecode, &g_today));
  repeated(benchmark::RegisterBenchmark("BM_RawSimdjsonParse", rawSimdjsonParse, &g_today));
  repeated(benchmark::RegisterBenchmark("BM_LarkwireDecodeModern", larkwireDecode, &g_modern));
  repeated(benchmark::RegisterBenchmark("BM_RawSimdjsonParseModern", rawSimdjsonParse, &g_modern));
  repeated(benchmark::RegisterBenchmark("BM_LarkwireDecodeScripts", larkwireDecode, &g_scripts));
  repeated(benchmark::RegisterBenchmark("BM_RawSimdjsonParseScripts", rawSimdjsonParse, &g_scripts));
}

// The allocations of one decode on a warm thread, after an earlier batch was
// decoded and dropped, as in a poll loop: the same batch ten times before, and
// each other batch just before (what the kept stores hold depends on it).
std::uint64_t allocationsAfter(const Batch& from, const Batch& before_it, int warm) {
  for (int i = 0; i < warm; ++i) {
    larkwire::detail::UpdateBatch batch;
    static_cast<void>(decodeBatch(before_it.answer, batch));
  }
  larkwire::bench::setAllocCounting(true);
  std::uint64_t before = 0;
  std::uint64_t after = 0;
  {
    larkwire::detail::UpdateBatch batch;
    before = larkwire::bench::allocCount();
    static_cast<void>(decodeBatch(from.answer, batch));
    after = larkwire::bench::allocCount();
  }
  larkwire::bench::setAllocCounting(false);
  return after - before;
}

// The most allocations one decode of each batch made in a mixed run of them, as
// a poll loop meets batches of every shape one after another: the last of four
// rounds, once what the thread keeps has grown to what the three batches need.
std::array<std::uint64_t, 3> allocationsMixed() {
  const std::array<const Batch*, 3> batches{&g_today, &g_modern, &g_scripts};
  constexpr int kOrder[] = {1, 0, 2, 0, 1, 2, 2, 0, 1, 1, 0, 0, 2, 1, 0, 2};
  std::array<std::uint64_t, 3> most{};
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    for (const int b : kOrder) {
      const std::uint64_t n = allocationsAfter(*batches[static_cast<std::size_t>(b)], g_today, 0);
      if (round + 1 == kRounds) most[static_cast<std::size_t>(b)] = std::max(most[static_cast<std::size_t>(b)], n);
    }
  }
  return most;
}

void printAllocations(const Batch& from, const char* what, std::uint64_t mixed) {
  const std::uint64_t steady = allocationsAfter(from, from, 10);
  std::uint64_t most = steady;
  for (const Batch* other : {&g_today, &g_modern, &g_scripts}) most = std::max(most, allocationsAfter(from, *other, 1));
  std::printf(
      "allocations per decode of %zu bytes (100 %supdates): %llu after the same batch, at most %llu after "
      "another, at most %llu in a mixed run; body parsed in place: %s\n",
      from.answer.size(), what, static_cast<unsigned long long>(steady), static_cast<unsigned long long>(most),
      static_cast<unsigned long long>(mixed),
      from.answer.capacity() - from.answer.size() >= larkwire::detail::kParsePadding ? "yes" : "no");
}

// --decode-once=FILE [--posted]: decodes FILE once, as GetUpdates does (or, with
// --posted, as a webhook receiver does a posted update), and prints its size, the
// outcome, the CPU time taken and the process's peak resident memory.
int decodeOnce(const char* path, bool posted) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string answer = text.str();
  if (!in || answer.empty()) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return 1;
  }
  std::timespec t0{}, t1{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
  std::string outcome;
  std::size_t count = 0;
  if (posted) {
    larkwire::Error refused;
    auto update = larkwire::DecodeWebhookUpdate(answer, &refused);
    count = update ? 1 : 0;
    outcome = update ? "decoded" : refused.message();
  } else {
    larkwire::detail::UpdateBatch batch;
    larkwire::Error err = decodeBatch(answer, batch);
    count = batch.updates.size();
    outcome = err ? err.message() : "decoded";
  }
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double cpu = static_cast<double>(t1.tv_sec - t0.tv_sec) + static_cast<double>(t1.tv_nsec - t0.tv_nsec) * 1e-9;
  std::printf("%zu bytes, %zu updates, cpu %.3f s, peak rss %.1f MiB (%.1f times the text): %s\n", answer.size(), count,
              cpu, static_cast<double>(usage.ru_maxrss) / 1024.0,
              static_cast<double>(usage.ru_maxrss) * 1024.0 / static_cast<double>(answer.size()), outcome.c_str());
  return 0;
}

// --times=N BATCH [--raw]: decodes the batch (today, modern or scripts) N times, or
// parses it with simdjson alone with --raw, and prints nothing else: run under
// callgrind at two counts, the difference of their instructions is per decode.
int decodeTimes(long times, const char* which, bool raw) {
  Batch* from = std::strcmp(which, "modern") == 0    ? &g_modern
                : std::strcmp(which, "scripts") == 0 ? &g_scripts
                                                     : &g_today;
  if (!loadAnswer(*from)) return 1;
  simdjson::padded_string padded(from->answer);
  simdjson::dom::parser parser;
  for (long i = 0; i < times; ++i) {
    if (raw) {
      simdjson::dom::element root;
      if (parser.parse(padded).get(root) != simdjson::SUCCESS) return 1;
      benchmark::DoNotOptimize(root);
    } else {
      larkwire::detail::UpdateBatch batch;
      if (decodeBatch(from->answer, batch) || batch.updates.size() != 100) return 1;
      benchmark::DoNotOptimize(batch);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strncmp(argv[1], "--times=", 8) == 0) {
    return decodeTimes(std::atol(argv[1] + 8), argv[2], argc >= 4 && std::strcmp(argv[3], "--raw") == 0);
  }
  if (argc >= 2 && std::strncmp(argv[1], "--decode-once=", 14) == 0) {
    return decodeOnce(argv[1] + 14, argc >= 3 && std::strcmp(argv[2], "--posted") == 0);
  }
  if (larkwire::bench::answeredHelp(
          argc, argv,
          "usage: decode_bench [GOOGLE BENCHMARK FLAGS]\n\n"
          "Decodes a getUpdates answer of 100 updates into records, beside a raw simdjson parse of\n"
          "the same bytes, for three batches (the first records' kinds, today's service, and text of\n"
          "non-Latin scripts), and\n"
          "prints their ratios and the heap allocations of one decode.\n\n"
          "Settings, from the environment:\n"
          "  LARKWIRE_DECODE_DATA, LARKWIRE_DECODE_DATA_MODERN, LARKWIRE_DECODE_DATA_SCRIPTS\n"
          "      the three batches (default: the build's copies)\n\n"
          "decode_bench --decode-once=FILE [--posted] decodes FILE once, as GetUpdates does (as a\n"
          "webhook receiver does, with --posted), and prints the CPU time and peak resident memory.\n"
          "decode_bench --times=N today|modern|scripts [--raw] decodes (or, with --raw, only parses)\n"
          "the batch N times, for instruction counts under callgrind.\n")) {
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!loadAnswer(g_today) || !loadAnswer(g_modern) || !loadAnswer(g_scripts)) return 1;
  registerBenchmarks();
  using larkwire::bench::Ratio;
  larkwire::bench::RatioReporter reporter(
      {{"larkwire decode/raw simdjson parse per 100-update answer", "BM_LarkwireDecode", "BM_RawSimdjsonParse",
        " (target <= 1.5, fastest of 9 runs, CPU time)", Ratio::Clock::Cpu},
       {"larkwire decode/raw simdjson parse per 100-update modern answer", "BM_LarkwireDecodeModern",
        "BM_RawSimdjsonParseModern", " (target <= 1.5, fastest of 9 runs, CPU time)", Ratio::Clock::Cpu},
       {"larkwire decode/raw simdjson parse per 100-update scripts answer", "BM_LarkwireDecodeScripts",
        "BM_RawSimdjsonParseScripts", " (target <= 1.5, fastest of 9 runs, CPU time)", Ratio::Clock::Cpu}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const std::array<std::uint64_t, 3> mixed = allocationsMixed();
  printAllocations(g_today, "", mixed[0]);
  printAllocations(g_modern, "modern ", mixed[1]);
  printAllocations(g_scripts, "scripts ", mixed[2]);
  return 0;
}
