// The scenarios that drive the library against the service, and getBot, through
// which every one of them but the first gets its client.
#include <memory>
#include <string>
#include <utility>

#include "larkwire/bot.hpp"
#include "runner.hpp"
#include "settings.hpp"
#include "table.hpp"

namespace larkwire::scenarios {
namespace {

// A new client for one scenario, from the token setting and the HTTP settings,
// with its debug log on. Every failure is recorded on t, which fails it.
[[maybe_unused]] Result<std::shared_ptr<BotAPI>> getBot(Context& t) {
  auto [token, token_err] = textSetting(kBotToken);
  if (token_err) {
    t.reportError(token_err);
    t.markFailed();
    return {nullptr, token_err};
  }
  auto [options, options_err] = httpOptions();
  if (options_err) {
    t.reportError(options_err);
    t.markFailed();
    return {nullptr, options_err};
  }
  auto [bot, err] = NewBotAPIWithClient(std::move(token), std::make_shared<HttpClient>(std::move(options)));
  if (err) {
    t.reportError(err);
    t.markFailed();
    return {nullptr, err};
  }
  bot->Debug = true;
  return {std::move(bot), {}};
}

// The service must refuse an empty token. The client is made the way getBot
// makes one, so that it talks to the configured service, but with debug off.
void TestNewBotAPI_notoken(Context& t) {
  auto [options, options_err] = httpOptions();
  if (options_err) {
    t.reportError(options_err);
    t.markFailed();
    return;
  }
  auto [bot, err] = NewBotAPIWithClient("", std::make_shared<HttpClient>(std::move(options)));
  if (!err) {
    t.reportError(err);
    t.markFailed();
  }
}

}  // namespace

std::span<const Scenario> botScenarios() {
  static constexpr Scenario kTable[] = {
      {"TestNewBotAPI_notoken", &TestNewBotAPI_notoken},
  };
  return kTable;
}

}  // namespace larkwire::scenarios
