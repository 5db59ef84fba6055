// Sends a large file as a document and draws its progress on standard error.
//
//   upload_progress PATH
//
// The token comes from LARKWIRE_BOT_TOKEN and the chat from LARKWIRE_CHAT_ID;
// LARKWIRE_API_URL and LARKWIRE_CA_FILE point the bot at another service (a
// local Bot API server or the stand-in).
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string_view>

#include "larkwire/larkwire.hpp"

namespace {

bool parseChatID(std::string_view text, std::int64_t& id) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: upload_progress PATH\n";
    return 2;
  }
  const char* token = std::getenv("LARKWIRE_BOT_TOKEN");
  const char* chat = std::getenv("LARKWIRE_CHAT_ID");
  std::int64_t chat_id = 0;
  if (token == nullptr || chat == nullptr || !parseChatID(chat, chat_id)) {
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

  auto document = larkwire::NewDocumentUpload(chat_id, std::string(argv[1]));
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
