// Sends a large file as a document and draws its progress on standard error.
//
//   upload_progress PATH
//
// The token comes from LARKWIRE_BOT_TOKEN and the chat from LARKWIRE_CHAT_ID;
// LARKWIRE_API_URL and LARKWIRE_CA_FILE point the bot at another service (a
// local Bot API server or the stand-in).
#include <cstdint>
#include <iostream>
#include <string>

#include "common/environment.hpp"
#include "common/help.hpp"

int main(int argc, char** argv) {
  if (example::answeredHelp(argc, argv, "upload_progress PATH",
                            "Sends the file at PATH as a document and draws its progress on standard error.",
                            "  LARKWIRE_CHAT_ID     the chat to send to (required)\n")) {
    return 0;
  }
  if (argc != 2) {
    std::cerr << "usage: upload_progress PATH\n";
    return 2;
  }
  auto chat = example::chatFromEnvironment();
  if (!chat) return 2;
  auto bot = example::botFromEnvironment();
  if (!bot) return 1;
  const std::int64_t chat_id = *chat;

  auto document = larkwire::NewDocumentUpload(chat_id, argv[1]);
  int shown = -1;  // the percentage on screen, so the line is redrawn only when it changes
  document.Progress = [&shown](std::int64_t sent, std::int64_t total) {
    if (total <= 0) return;
    const int percent = static_cast<int>(sent * 100 / total);
    if (percent == shown) return;
    shown = percent;
    std::cerr << "\rsending: " << sent << " of " << total << " bytes (" << percent << "%)" << std::flush;
  };
  auto [message, send_err] = bot->Send(document);
  std::cerr << '\n';
  if (send_err) {
    std::cerr << "upload failed: " << send_err << '\n';
    return 1;
  }
  std::cout << "sent the file as message " << message.MessageID << '\n';
  return 0;
}
