// larkwire/bot.hpp: the client object.
//
//   auto [bot, err] = larkwire::NewBotAPI(token);
//   if (err) return fail(err);
//   auto [me, err2] = bot->GetMe();
//
// A BotAPI is made only after the service accepted its token. Its operations
// block on the caller's thread and may run on many threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "larkwire/configs.hpp"
#include "larkwire/error.hpp"
#include "larkwire/http.hpp"
#include "larkwire/types.hpp"

namespace larkwire {

/// A bot client: the token, its settings and the HTTP client that carries its requests.
class BotAPI {
 public:
  std::string Token;                    ///< the bot's access token
  bool Debug = false;                   ///< when true, requests and answers are logged
  std::int64_t Buffer = 100;            ///< capacity of the update queue
  User Self;                            ///< the bot's own account, from "getMe"
  std::shared_ptr<HttpClient> Client;   ///< the transport of every request

  /// Makes an unverified client; prefer NewBotAPI, which also checks the token.
  BotAPI(std::string token, std::shared_ptr<HttpClient> client);
  ~BotAPI();
  BotAPI(const BotAPI&) = delete;
  BotAPI& operator=(const BotAPI&) = delete;

  /// Posts the method with form values and decodes the answer's envelope.
  /// An "ok" false answer gives its envelope beside the error.
  Result<APIResponse> MakeRequest(std::string_view endpoint, const Values& params = {}) const;

  /// Asks the service for the bot's own account.
  Result<User> GetMe() const;

  /// Sends any config and returns the message the service answered with:
  /// form-encoded, or as a multipart upload when it carries a new file.
  ///   auto [msg, err] = bot->Send(NewMessage(chat_id, "hello"));
  Result<Message> Send(const Chattable& c) const;

  /// Posts the method as multipart/form-data: params as text fields, then file
  /// as the part fieldname, streamed with an exact Content-Length.
  Result<APIResponse> UploadFile(std::string_view endpoint, const Params& params, std::string_view fieldname,
                                 const FileValue& file) const;

 private:
  template <class T>
  Result<T> decodeRequest(std::string_view endpoint, const Values& params) const;
  template <class T>
  void debugLog(std::string_view context, const Values* v, const T& message) const;
};

/// Makes a client with a new default HttpClient and verifies the token with "getMe".
Result<std::shared_ptr<BotAPI>> NewBotAPI(std::string token);

/// Makes a client over the given HttpClient and verifies the token with "getMe".
Result<std::shared_ptr<BotAPI>> NewBotAPIWithClient(std::string token, std::shared_ptr<HttpClient> client);

}  // namespace larkwire
