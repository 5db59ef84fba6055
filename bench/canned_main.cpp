// larkwire-canned METHOD=FILE...: serves each METHOD's fixed JSON answer on
// loopback for the benchmarks and prints its base URL as the first line.
// The token comes from LARKWIRE_BENCH_TOKEN; LARKWIRE_BENCH_SECONDS bounds the
// run (default 600) and LARKWIRE_BENCH_WORKERS sets the epoll threads (default 4).
// SIGINT or SIGTERM stops it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "canned_server.hpp"

namespace {

long envNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  return (*end == '\0' && value > 0) ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help")) {
    std::printf(
        "usage: LARKWIRE_BENCH_TOKEN=... larkwire-canned METHOD=FILE...\n\n"
        "Serves each METHOD's fixed JSON answer (the content of FILE) on loopback, for the\n"
        "benchmarks, and prints its base URL as the first line. SIGINT or SIGTERM stops it.\n\n"
        "Settings, from the environment:\n"
        "  LARKWIRE_BENCH_TOKEN    the bot token it accepts (required)\n"
        "  LARKWIRE_BENCH_SECONDS  the longest it runs (default 600)\n"
        "  LARKWIRE_BENCH_WORKERS  its epoll threads (default 4)\n");
    return 0;
  }
  const char* token = std::getenv("LARKWIRE_BENCH_TOKEN");
  if (token == nullptr || *token == '\0' || argc < 2) {
    std::fprintf(stderr, "usage: LARKWIRE_BENCH_TOKEN=... larkwire-canned METHOD=FILE...\n");
    return 2;
  }
  larkwire::bench::CannedServer::Options options;
  options.token = token;
  options.workers = static_cast<int>(envNumber("LARKWIRE_BENCH_WORKERS", 4));
  options.max_run = std::chrono::seconds{envNumber("LARKWIRE_BENCH_SECONDS", 600)};
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto eq = arg.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      std::fprintf(stderr, "larkwire-canned: expected METHOD=FILE, got %s\n", argv[i]);
      return 2;
    }
    std::string path(arg.substr(eq + 1));
    std::string body;
    if (!larkwire::bench::readWholeFile(path, body)) {
      std::fprintf(stderr, "larkwire-canned: cannot read %s\n", path.c_str());
      return 2;
    }
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
    options.answers[std::string(arg.substr(0, eq))] = std::move(body);
  }

  // Blocked before the workers start, so that only the wait below takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::string error;
  auto server = larkwire::bench::CannedServer::start(std::move(options), &error);
  if (!server) {
    std::fprintf(stderr, "larkwire-canned: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", server->baseURL().c_str());
  std::fflush(stdout);
  while (server->running()) {
    timespec tick{1, 0};
    if (sigtimedwait(&stop_signals, nullptr, &tick) > 0) break;
  }
  server->stop();
  return 0;
}
