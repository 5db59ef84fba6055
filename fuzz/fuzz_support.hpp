// Helpers shared by the fuzz targets: reading structured values out of the fuzzer's bytes
// and stopping loudly when an oracle fails.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace larkwire::fuzz {

/// Reads values from the front of the fuzzer's input; past the end every read gives 0 or "".
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return rest_.empty(); }
  std::size_t size() const { return rest_.size(); }

  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }

  /// A text of up to max_len bytes: its length comes first, as one byte.
  std::string text(std::size_t max_len = 255) {
    const std::size_t len = std::min<std::size_t>({byte(), max_len, rest_.size()});
    std::string out(rest_.substr(0, len));
    rest_.remove_prefix(len);
    return out;
  }

  /// Everything not read yet.
  std::string_view rest() {
    const std::string_view out = rest_;
    rest_ = {};
    return out;
  }

 private:
  std::string_view rest_;
};

/// Reports a broken property and aborts, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(std::string_view what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz oracle failed: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(std::min<std::size_t>(detail.size(), 4096)), detail.data());
  }
  std::abort();
}

/// Aborts with what when ok is false.
inline void check(bool ok, std::string_view what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

}  // namespace larkwire::fuzz
