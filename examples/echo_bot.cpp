// Answers every text message with the same text, as a reply.
//
// The token comes from LARKWIRE_BOT_TOKEN; LARKWIRE_API_URL and LARKWIRE_CA_FILE
// point the bot at another service (a local Bot API server or the stand-in).
// LARKWIRE_EXAMPLE_MAX_UPDATES=N ends it after N updates; otherwise stop it with Ctrl-C.
#include <cstdint>
#include <iostream>

#include "common/environment.hpp"
#include "common/help.hpp"

int main(int argc, char** argv) {
  if (example::answeredHelp(
          argc, argv, "echo_bot",
          "Answers every text message with the same text, as a reply, on the background poller.",
          "  LARKWIRE_EXAMPLE_MAX_UPDATES  end after this many updates (default: run until Ctrl-C)\n")) {
    return 0;
  }
  auto bot = example::botFromEnvironment();
  if (!bot) return 1;
  const std::int64_t max_updates = example::maxUpdatesFromEnvironment();
  std::cout << "running as " << bot->Self.String() << '\n';

  auto config = larkwire::NewUpdate(0);
  config.Timeout = 60;  // long poll: the service answers as soon as something arrives
  auto [updates, poll_err] = bot->GetUpdatesChan(config);
  if (poll_err) {
    std::cerr << "cannot start polling: " << poll_err << '\n';
    return 1;
  }
  std::int64_t handled = 0;
  while (auto update = updates.Receive()) {
    if (const auto& message = update->Message; message && message->Chat && !message->Text.empty()) {
      auto reply = larkwire::NewMessage(message->Chat->ID, message->Text);
      reply.ReplyParameters = larkwire::ReplyParameters{.MessageID = message->MessageID};
      if (auto [sent, send_err] = bot->Send(reply); send_err) {
        std::cerr << "send failed: " << send_err << '\n';
      } else {
        std::cout << "echoed message " << message->MessageID << std::endl;
      }
    }
    if (max_updates > 0 && ++handled >= max_updates) {
      break;
    }
  }
  updates.Stop();
  return 0;
}
