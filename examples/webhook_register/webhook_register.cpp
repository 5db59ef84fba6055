// Registers a webhook and removes it again, printing the service's answers.
//
// The token comes from LARKWIRE_BOT_TOKEN; LARKWIRE_API_URL and LARKWIRE_CA_FILE
// point the bot at another service (a local Bot API server or the stand-in).
// The webhook URL is LARKWIRE_WEBHOOK_URL, or https://LARKWIRE_WEBHOOK_HOST/larkwire-hook.
// Optional: LARKWIRE_WEBHOOK_CERT, the PEM certificate of a self-signed receiver, and
// LARKWIRE_WEBHOOK_SECRET, which the service sends back in a header of every delivery.
#include <cstdlib>
#include <iostream>
#include <string>

#include "common/environment.hpp"
#include "common/help.hpp"

namespace {

std::string setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void show(const char* what, const larkwire::APIResponse& response) {
  std::cout << what << ": ok=" << (response.Ok ? "true" : "false") << " result=" << response.Result;
  if (!response.Description.empty()) {
    std::cout << " (" << response.Description << ")";
  }
  std::cout << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  if (example::answeredHelp(
          argc, argv, "webhook_register", "Registers a webhook and removes it again, printing the service's answers.",
          "  LARKWIRE_WEBHOOK_URL   where updates should go (or LARKWIRE_WEBHOOK_HOST: https://HOST/larkwire-hook)\n"
          "  LARKWIRE_WEBHOOK_CERT  the PEM certificate of a self-signed receiver (optional)\n"
          "  LARKWIRE_WEBHOOK_SECRET  the secret the service sends back with every delivery (optional)\n")) {
    return 0;
  }
  std::string link = setting("LARKWIRE_WEBHOOK_URL");
  if (link.empty() && !setting("LARKWIRE_WEBHOOK_HOST").empty()) {
    link = "https://" + setting("LARKWIRE_WEBHOOK_HOST") + "/larkwire-hook";
  }
  if (link.empty()) {
    std::cerr << "set LARKWIRE_WEBHOOK_URL (or LARKWIRE_WEBHOOK_HOST) to where updates should go\n";
    return 2;
  }
  auto bot = example::botFromEnvironment();
  if (!bot) return 1;

  const std::string cert = setting("LARKWIRE_WEBHOOK_CERT");
  auto webhook =
      cert.empty() ? larkwire::NewWebhook(link) : larkwire::NewWebhookWithCert(link, larkwire::FilePath{cert});
  if (!webhook.URL) {
    std::cerr << "the webhook URL does not parse\n";  // not quoted: it may carry a secret path
    return 2;
  }
  webhook.SecretToken = setting("LARKWIRE_WEBHOOK_SECRET");
  auto [set, set_err] = bot->SetWebhook(webhook);
  if (set_err) {
    std::cerr << "setWebhook failed: " << set_err << '\n';
    return 1;
  }
  show("setWebhook", set);

  auto [removed, remove_err] = bot->RemoveWebhook();
  if (remove_err) {
    std::cerr << "removing the webhook failed: " << remove_err << '\n';
    return 1;
  }
  show("removeWebhook", removed);
  return 0;
}
