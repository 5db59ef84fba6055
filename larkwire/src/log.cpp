#include "log.hpp"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ascii.hpp"
#include "larkwire/log.hpp"

namespace larkwire {
namespace {

class Logger {
 public:
  void setSink(LevelLogSink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
  }

  void setLevel(LogLevel level) { level_.store(level, std::memory_order_relaxed); }
  LogLevel level() const { return level_.load(std::memory_order_relaxed); }

  void addSecret(const std::string& secret) {
    if (secret.empty()) return;
    std::lock_guard lock(mutex_);
    secrets_.push_back(secret);
  }

  void removeSecret(const std::string& secret) {
    std::lock_guard lock(mutex_);
    for (auto it = secrets_.begin(); it != secrets_.end(); ++it) {
      if (*it == secret) {
        secrets_.erase(it);
        return;
      }
    }
  }

  void write(LogLevel level, std::string_view message) {
    // Checked before any formatting, so a silenced logger costs one load.
    const LogLevel least = this->level();
    if (least == LogLevel::Off || level < least) return;
    std::string line = timestamp();
    line += ' ';
    line += message;
    if (line.back() != '\n') line += '\n';
    std::lock_guard lock(mutex_);
    for (const auto& secret : secrets_) {
      if (line.find(secret) != std::string::npos) line = detail::redact(line, secret);
    }
    if (sink_) {
      sink_(level, line);
    } else {
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    }
  }

 private:
  static std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &local);
    return {buf, n};
  }

  std::mutex mutex_;
  std::atomic<LogLevel> level_{LogLevel::Debug};
  LevelLogSink sink_;
  std::vector<std::string> secrets_;  // a multiset: each live client registers its token once
};

// Never destroyed, so that a thread still logging while the process exits
// cannot touch a dead logger.
Logger& logger() {
  static auto* instance = new Logger;
  return *instance;
}

}  // namespace

void SetLogSink(LogSink sink) {
  if (!sink) {
    logger().setSink({});
    return;
  }
  logger().setSink([sink = std::move(sink)](LogLevel, std::string_view line) { sink(line); });
}

void SetLevelLogSink(LevelLogSink sink) { logger().setSink(std::move(sink)); }

void SetLogLevel(LogLevel level) { logger().setLevel(level); }

LogLevel GetLogLevel() { return logger().level(); }

void Log(std::string_view message) { logger().write(LogLevel::Info, message); }

void Log(LogLevel level, std::string_view message) { logger().write(level, message); }

namespace detail {

void addLogSecret(const std::string& secret) { logger().addSecret(secret); }

void removeLogSecret(const std::string& secret) { logger().removeSecret(secret); }

std::string redact(std::string_view text, std::string_view secret) {
  if (secret.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(secret, pos)) != std::string_view::npos; pos = hit + secret.size()) {
    out.append(text, pos, hit - pos);
    out += kRedacted;
  }
  out.append(text, pos);
  return out;
}

std::string escapeControlBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!isControl(c)) {
      out += c;
      continue;
    }
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\x";
        out += kHexDigits[byte >> 4];
        out += kHexDigits[byte & 0xf];
    }
  }
  return out;
}

}  // namespace detail
}  // namespace larkwire
