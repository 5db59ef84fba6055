// examples/common/environment.hpp: how the examples take their settings.
//
// Every example reads the same environment: LARKWIRE_BOT_TOKEN (required),
// LARKWIRE_API_URL and LARKWIRE_CA_FILE to point it at another service (a local
// Bot API server or the stand-in), LARKWIRE_CHAT_ID for the examples that write
// first, and LARKWIRE_EXAMPLE_MAX_UPDATES to end a polling example after N updates.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include "larkwire/larkwire.hpp"

namespace example {

/// The bot that the environment names, verified with the service; null (after
/// saying why on standard error) when it cannot be made.
inline std::shared_ptr<larkwire::BotAPI> botFromEnvironment() {
  const char* token = std::getenv("LARKWIRE_BOT_TOKEN");
  if (token == nullptr) {
    std::cerr << "set LARKWIRE_BOT_TOKEN to the bot's token\n";
    return nullptr;
  }
  auto [options, env_err] = larkwire::HttpOptionsFromEnvironment();
  if (env_err) {
    std::cerr << env_err << '\n';
    return nullptr;
  }
  auto [bot, err] = larkwire::NewBotAPIWithClient(token, std::make_shared<larkwire::HttpClient>(options));
  if (err) std::cerr << "cannot start the bot: " << err << '\n';
  return bot;
}

/// A whole decimal number, or nothing.
inline std::optional<std::int64_t> parseNumber(std::string_view text) {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return n;
}

/// The chat in LARKWIRE_CHAT_ID; nothing (after saying why) when it is unset or not a number.
inline std::optional<std::int64_t> chatFromEnvironment() {
  const char* chat = std::getenv("LARKWIRE_CHAT_ID");
  auto id = chat != nullptr ? parseNumber(chat) : std::nullopt;
  if (!id) std::cerr << "set LARKWIRE_CHAT_ID to the chat to send to\n";
  return id;
}

/// LARKWIRE_EXAMPLE_MAX_UPDATES, or 0 (run until stopped) when unset or not a number.
inline std::int64_t maxUpdatesFromEnvironment() {
  const char* max = std::getenv("LARKWIRE_EXAMPLE_MAX_UPDATES");
  return max != nullptr ? parseNumber(max).value_or(0) : 0;
}

}  // namespace example
