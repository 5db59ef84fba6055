// The benchmark programs' answer to -h and --help, given before benchmark::Initialize
// would take the flag (and, in some versions, start measuring).
#pragma once

#include <cstdio>
#include <string_view>

namespace larkwire::bench {

/// True, after printing `text` (usage, what is measured, settings) and the Google Benchmark
/// flags the program takes on standard output, when an argument is -h or --help.
inline bool answeredHelp(int argc, char** argv, const char* text) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(text, stdout);
      std::fputs(
          "\nGoogle Benchmark flags, among others:\n"
          "  --benchmark_filter=REGEX        run only the benchmarks whose name matches\n"
          "  --benchmark_list_tests          list the benchmarks and exit\n"
          "  --benchmark_repetitions=N       repeat each benchmark N times\n"
          "  --benchmark_min_time=SECONDS    run each benchmark at least this long\n"
          "  --benchmark_format=console|json|csv, --benchmark_out=FILE\n",
          stdout);
      return true;
    }
  }
  return false;
}

}  // namespace larkwire::bench
