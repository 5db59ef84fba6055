// Sends a run of messages and honours the service's flood limits: on "Too Many
// Requests" it waits exactly the "retry_after" the service named, then tries again.
//
//   flood_sender [COUNT]   (default 5)
//
// The token comes from LARKWIRE_BOT_TOKEN and the chat from LARKWIRE_CHAT_ID;
// LARKWIRE_API_URL and LARKWIRE_CA_FILE point the bot at another service.
#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>

#include "common/environment.hpp"
#include "common/help.hpp"

int main(int argc, char** argv) {
  if (example::answeredHelp(argc, argv, "flood_sender [COUNT]",
                            "Sends COUNT messages (default 5, at most 1000), waiting out the service's flood limits.",
                            "  LARKWIRE_CHAT_ID     the chat to send to (required)\n")) {
    return 0;
  }
  const auto count = argc == 2 ? example::parseNumber(argv[1]) : std::optional<std::int64_t>(5);
  if (argc > 2 || !count || *count < 1 || *count > 1000) {
    std::cerr << "usage: flood_sender [COUNT]   (1 to 1000 messages)\n";
    return 2;
  }
  auto chat = example::chatFromEnvironment();
  if (!chat) return 2;
  auto bot = example::botFromEnvironment();
  if (!bot) return 1;
  const std::int64_t chat_id = *chat;

  // At most a minute per wait and ten minutes in all for one message.
  larkwire::FloodRetry policy{.MaxWait = std::chrono::minutes{1}, .MaxTotalWait = std::chrono::minutes{10}};
  policy.OnWait = [](std::chrono::seconds wait, int next_attempt) {
    std::cout << "waiting " << wait.count() << " s (flood limit) before attempt " << next_attempt << std::endl;
  };
  for (std::int64_t i = 1; i <= *count; ++i) {
    const auto cfg = larkwire::NewMessage(chat_id, "message " + std::to_string(i) + " of " + std::to_string(*count));
    // An init-capture: older compilers cannot capture a structured binding.
    auto [message, send_err] = larkwire::RetryFloodLimits([&cfg, client = bot] { return client->Send(cfg); }, policy);
    if (send_err) {
      std::cerr << "message " << i << " failed: " << send_err << '\n';
      return 1;
    }
    std::cout << "sent message " << i << " as message " << message.MessageID << std::endl;
  }
  std::cout << "sent " << *count << " messages" << std::endl;
  return 0;
}
