// Decoding one getUpdates answer of 100 mixed updates (bench/data/updates100.json)
// into Update records, through the same entry point GetUpdates uses, beside a raw
// simdjson DOM parse of the same bytes (padded once, parser reused), in one run.
// Prints the ratio of their times and the heap allocations one decode makes.
// The data file is found at LARKWIRE_DECODE_DATA, else where the build put it.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_count.hpp"
#include "answer_decode.hpp"
#include "bench_support.hpp"

namespace {

std::string g_answer;

bool loadAnswer() {
  const char* from_env = std::getenv("LARKWIRE_DECODE_DATA");
  const std::string path = from_env != nullptr ? from_env : LARKWIRE_BENCH_DATA "/updates100.json";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // Grown piece by piece, as the HTTP client collects a body.
  const std::string whole = text.str();
  constexpr std::size_t kPiece = 16384;
  for (std::size_t at = 0; at < whole.size(); at += kPiece) g_answer.append(whole, at, kPiece);
  if (!in || g_answer.empty()) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  return true;
}

// The decode GetUpdates runs on an answer body: envelope and batch from one
// parse, the envelope's copy of the result's text not kept.
larkwire::Error decodeBatch(larkwire::detail::UpdateBatch& batch) {
  larkwire::APIResponse env;
  return larkwire::detail::decodeAnswer(g_answer, env, &batch, larkwire::detail::ResultText::Drop);
}

// Both sides are repeated; their fastest runs make the ratio: decoding is pure
// computation, and other load on the machine can only slow a run down.
void repeated(benchmark::internal::Benchmark* b) {
  larkwire::bench::withFastestRun(b->MinTime(0.2)->Repetitions(9)->ReportAggregatesOnly(true));
}

void BM_LarkwireDecode(benchmark::State& state) {
  for (auto _ : state) {
    larkwire::detail::UpdateBatch batch;
    larkwire::Error err = decodeBatch(batch);
    if (err || batch.updates.size() != 100) {
      state.SkipWithError(err ? err.message().c_str() : "the batch does not hold 100 updates");
      return;
    }
    benchmark::DoNotOptimize(batch);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_answer.size()));
}
BENCHMARK(BM_LarkwireDecode)->Apply(repeated);

void BM_RawSimdjsonParse(benchmark::State& state) {
  simdjson::padded_string padded(g_answer);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(padded).get(root) != simdjson::SUCCESS) {
      state.SkipWithError("simdjson refused the answer");
      return;
    }
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_answer.size()));
}
BENCHMARK(BM_RawSimdjsonParse)->Apply(repeated);

// The allocations of one decode on a warm thread, after an earlier batch was
// decoded and dropped, as in a poll loop.
void printAllocations() {
  {
    larkwire::detail::UpdateBatch warm;
    static_cast<void>(decodeBatch(warm));
  }
  std::uint64_t before = 0;
  std::uint64_t after = 0;
  larkwire::bench::setAllocCounting(true);
  {
    larkwire::detail::UpdateBatch batch;
    before = larkwire::bench::allocCount();
    static_cast<void>(decodeBatch(batch));
    after = larkwire::bench::allocCount();
  }
  larkwire::bench::setAllocCounting(false);
  std::printf("allocations per decode of %zu bytes (100 updates): %llu; body parsed in place: %s\n", g_answer.size(),
              static_cast<unsigned long long>(after - before),
              g_answer.capacity() - g_answer.size() >= larkwire::detail::kParsePadding ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!loadAnswer()) return 1;
  larkwire::bench::RatioReporter reporter(
      {{"larkwire decode/raw simdjson parse per 100-update answer", "BM_LarkwireDecode", "BM_RawSimdjsonParse",
        " (target <= 2, fastest of 9 runs, CPU time)", larkwire::bench::Ratio::Clock::Cpu}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printAllocations();
  return 0;
}
