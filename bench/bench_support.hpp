// What the benchmark programs share: a made-up token, a plain-HTTP stand-in,
// the raw libcurl baseline client, and a console reporter that also prints ratios of benchmarks measured in the
// same run (the machine is shared and noisy, so a ratio to a baseline is the
// figure, not an absolute time).
#pragma once

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "larkwire/standin/server.hpp"

namespace larkwire::bench {

/// A token of the real shape, made up for this run only.
inline std::string madeUpToken() {
  std::random_device rd;
  return std::to_string(100000000 + rd() % 900000000) + ":bench-token-made-up-for-this-run-only";
}

/// A plain-HTTP stand-in on loopback for token; null (with a message on stderr) when it cannot start.
inline std::unique_ptr<standin::Server> startStandin(const std::string& token) {
  standin::Options options;
  options.Token = token;
  options.TLS = false;
  auto [server, err] = standin::Server::Start(options);
  if (err) std::fprintf(stderr, "cannot start the stand-in: %s\n", err.message().c_str());
  return std::move(server);
}

/// The baseline client: raw libcurl on one kept-alive connection, posting one
/// fixed form body to one URL with its content type.
class RawPoster {
 public:
  RawPoster(std::string url, std::string form) : url_(std::move(url)), form_(std::move(form)) {
    headers_ = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    headers_ = curl_slist_append(headers_, "Expect:");
    curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, form_.c_str());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form_.size()));
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &RawPoster::collect);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body_);
    curl_easy_setopt(curl_, CURLOPT_TCP_NODELAY, 1L);
  }
  ~RawPoster() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
  }
  RawPoster(const RawPoster&) = delete;
  RawPoster& operator=(const RawPoster&) = delete;

  /// Posts once; true when the answer came with status 200.
  bool post() {
    body_.clear();
    long status = 0;
    return curl_easy_perform(curl_) == CURLE_OK &&
           curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
  }
  /// The body of the last answer.
  const std::string& body() const { return body_; }

 private:
  static std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
  }

  std::string url_;
  std::string form_;
  std::string body_;
  CURL* curl_ = curl_easy_init();
  curl_slist* headers_ = nullptr;
};

/// One printed figure: the time per iteration of `ours` divided by that of `baseline`.
struct Ratio {
  /// Which time a ratio compares.
  enum class Clock {
    Real,  ///< wall time, for work that waits on the network
    Cpu,   ///< the thread's CPU time, for pure computation (a preempted thread does not count)
  };
  std::string label;          ///< what the figure says, e.g. "larkwire/raw-curl per getMe round trip"
  std::string ours;           ///< the function name, e.g. "BM_LarkwireGetMe", or with "/threads:N"
  std::string baseline;       ///< the baseline's function name
  std::string note{};         ///< printed after the figure, e.g. " (target <= 1.15)"
  Clock clock = Clock::Real;  ///< the time compared
  /// The statistic of repeated runs compared (one the benchmarks compute):
  /// "min" by default, the fastest run, since other load only slows runs down.
  std::string statistic = "min";
};

/// Adds the "min" statistic to a repeated benchmark: the fastest of its runs,
/// for ratios that compare the fastest runs of both sides (load from elsewhere
/// on a shared machine only ever slows a run down).
inline benchmark::internal::Benchmark* withFastestRun(benchmark::internal::Benchmark* b) {
  return b->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); });
}

/// Reports like the console and then prints each ratio from the statistic each
/// ratio names, or from the single run of a benchmark that is not repeated (run
/// with --benchmark_enable_random_interleaving=true so that load which comes
/// and goes falls on both sides alike).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      const auto& name = run.run_name.function_name;
      // Known by the function name (first instance) and by the name with the
      // thread count ("BM_X/threads:16"), so that one instance can be picked.
      const std::string full = name + "/threads:" + std::to_string(run.threads);
      // A statistic's time is its own for real time; for CPU time a statistic
      // other than the mean needs the CPU times' own figure, which Google
      // Benchmark computes alike.
      const std::string statistic = run.run_type == Run::RT_Aggregate ? run.aggregate_name : "";
      const Times times{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      for (const std::string& key : {full, name}) {
        auto& by_statistic = times_[key];
        if (!statistic.empty() || !by_statistic.contains("")) by_statistic[statistic] = times;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& r : ratios_) {
      const Times* ours = find(r.ours, r.statistic);
      const Times* base = find(r.baseline, r.statistic);
      if (ours == nullptr || base == nullptr) continue;
      const bool cpu = r.clock == Ratio::Clock::Cpu;
      const double mine = cpu ? ours->cpu : ours->real;
      const double theirs = cpu ? base->cpu : base->real;
      if (theirs > 0) std::printf("ratio %s: %.3f%s\n", r.label.c_str(), mine / theirs, r.note.c_str());
    }
  }

 private:
  struct Times {
    double real;
    double cpu;
  };

  // The times of a benchmark for a statistic, else for its single run.
  const Times* find(const std::string& name, const std::string& statistic) const {
    auto by_name = times_.find(name);
    if (by_name == times_.end()) return nullptr;
    for (const std::string& key : {statistic, std::string()}) {
      auto it = by_name->second.find(key);
      if (it != by_name->second.end()) return &it->second;
    }
    return nullptr;
  }

  std::vector<Ratio> ratios_;
  std::map<std::string, std::map<std::string, Times>> times_;
};

}  // namespace larkwire::bench
