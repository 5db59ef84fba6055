// larkwire/bot.hpp: the client object.
//
//   auto [bot, err] = larkwire::NewBotAPI(token);
//   if (err) return fail(err);
//   auto [me, err2] = bot->GetMe();
//
// A BotAPI is made only after the service accepted its token. Its operations
// block on the caller's thread and may run on many threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "larkwire/call_support.hpp"
#include "larkwire/configs.hpp"
#include "larkwire/error.hpp"
#include "larkwire/export.hpp"
#include "larkwire/http.hpp"
#include "larkwire/methods/all.hpp"
#include "larkwire/types.hpp"
#include "larkwire/updates.hpp"

namespace larkwire {

/// A bot client: the token, its settings and the HTTP client that carries its requests.
/// Set its fields before the client is shared with other threads or a poller; only
/// Debug may be flipped at any time, from any thread (`bot->Debug = true;`).
class LARKWIRE_EXPORT BotAPI : public std::enable_shared_from_this<BotAPI> {
 public:
  std::string Token;                   ///< the bot's access token
  std::atomic<bool> Debug{false};      ///< when true, requests and answers are logged
  std::int64_t Buffer = 100;           ///< capacity of the update queue
  User Self;                           ///< the bot's own account, from "getMe"
  std::shared_ptr<HttpClient> Client;  ///< the transport of every request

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

  /// Calls any method with its config and gives the method's own result: a generated config
  /// (larkwire/methods/) or one of larkwire/configs.hpp. A config without a new upload goes as
  /// a JSON body; one with uploads as one streamed multipart body holding every file. A
  /// result that is not of the method's result type is an error of kind BadResult.
  ///   auto [ok, err] = bot->Call(larkwire::AnswerCallbackQueryConfig{.CallbackQueryID = query.ID});
  template <class C>
  Result<ResultOf<C>> Call(const C& config) const {
    Result<ResultOf<C>> out;
    out.error = call(detail::methodOf<C>(), &config, &out.value);
    return out;
  }

  /// Fetches the pending updates once.
  Result<std::vector<Update>> GetUpdates(UpdateConfig config) const;

  /// Starts a background poller that feeds a queue of Buffer updates and returns
  /// its receiving side at once. The poller shares ownership of this client, so
  /// the client must be held by a std::shared_ptr (as NewBotAPI gives it).
  ///   auto [updates, err] = bot->GetUpdatesChan(NewUpdate(0));
  ///   while (auto u = updates.Receive()) handle(*u);
  Result<UpdatesChannel> GetUpdatesChan(UpdateConfig config) const;

  /// Registers a webhook; with a certificate it is sent as a multipart upload.
  Result<APIResponse> SetWebhook(WebhookConfig config) const;

  /// Removes the webhook.
  Result<APIResponse> RemoveWebhook() const;

  /// Resolves a stored file to its path on the service.
  Result<File> GetFile(FileConfig config) const;

  /// Lists a user's profile pictures.
  Result<UserProfilePhotos> GetUserProfilePhotos(UserProfilePhotosConfig config) const;

  /// Posts the method as multipart/form-data: params as text fields, then file
  /// as the part fieldname, streamed with an exact Content-Length; progress,
  /// when set, is told the bytes sent and the body's size as it goes out.
  Result<APIResponse> UploadFile(std::string_view endpoint, const Params& params, std::string_view fieldname,
                                 const FileValue& file, const ProgressCallback& progress = {}) const;

 private:
  Error call(const detail::MethodInfo& method, const void* config, void* result) const;
  template <class T>
  Result<T> decodeRequest(std::string_view endpoint, const Values& params) const;
  template <class T>
  void debugLog(std::string_view context, const Values* v, const T& message) const;
};

/// Makes a client with a new default HttpClient and verifies the token with "getMe".
LARKWIRE_EXPORT Result<std::shared_ptr<BotAPI>> NewBotAPI(std::string token);

/// Makes a client over the given HttpClient and verifies the token with "getMe".
LARKWIRE_EXPORT Result<std::shared_ptr<BotAPI>> NewBotAPIWithClient(std::string token,
                                                                    std::shared_ptr<HttpClient> client);

}  // namespace larkwire
