// Sends a run of messages and honours the service's flood limits: on "Too Many
// Requests" it waits exactly the "retry_after" the service named, then tries again.
//
//   flood_sender [COUNT]   (default 5)
//
// The token comes from LARKWIRE_BOT_TOKEN and the chat from LARKWIRE_CHAT_ID;
// LARKWIRE_API_URL and LARKWIRE_CA_FILE point the bot at another service.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "larkwire/larkwire.hpp"

namespace {

bool parseNumber(std::string_view text, std::int64_t& n) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t count = 5;
  if (argc > 2 || (argc == 2 && (!parseNumber(argv[1], count) || count < 1 || count > 1000))) {
    std::cerr << "usage: flood_sender [COUNT]   (1 to 1000 messages)\n";
    return 2;
  }
  const char* token = std::getenv("LARKWIRE_BOT_TOKEN");
  const char* chat = std::getenv("LARKWIRE_CHAT_ID");
  std::int64_t chat_id = 0;
  if (token == nullptr || chat == nullptr || !parseNumber(chat, chat_id)) {
    std::cerr << "set LARKWIRE_BOT_TOKEN to the bot's token and LARKWIRE_CHAT_ID to the chat to send to\n";
    return 2;
  }
  larkwire::HttpOptions options;
  if (const char* url = std::getenv("LARKWIRE_API_URL")) options.BaseURL = url;
  if (const char* ca = std::getenv("LARKWIRE_CA_FILE")) options.CAFile = ca;

  auto [bot, err] = larkwire::NewBotAPIWithClient(token, std::make_shared<larkwire::HttpClient>(options));
  if (err) {
    std::cerr << "cannot start the bot: " << err << '\n';
    return 1;
  }

  // At most a minute per wait and ten minutes in all for one message.
  larkwire::FloodRetry policy{.MaxWait = std::chrono::minutes{1}, .MaxTotalWait = std::chrono::minutes{10}};
  policy.OnWait = [](std::chrono::seconds wait, int next_attempt) {
    std::cout << "waiting " << wait.count() << " s (flood limit) before attempt " << next_attempt << std::endl;
  };
  for (std::int64_t i = 1; i <= count; ++i) {
    const auto cfg = larkwire::NewMessage(chat_id, "message " + std::to_string(i) + " of " + std::to_string(count));
    // An init-capture: older compilers cannot capture a structured binding.
    auto [message, send_err] = larkwire::RetryFloodLimits([&cfg, client = bot] { return client->Send(cfg); }, policy);
    if (send_err) {
      std::cerr << "message " << i << " failed: " << send_err << '\n';
      return 1;
    }
    std::cout << "sent message " << i << " as message " << message.MessageID << std::endl;
  }
  std::cout << "sent " << count << " messages" << std::endl;
  return 0;
}
