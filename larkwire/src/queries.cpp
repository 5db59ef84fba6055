// Queries that answer with records other than messages (stored files, profile
// pictures) and the webhook registration.
//
// They build their own form fields and go through the engine; a webhook with a
// certificate goes through UploadFile as a multipart body instead.
#include <string>
#include <utility>

#include "engine.hpp"
#include "larkwire/bot.hpp"
#include "larkwire/helpers.hpp"
#include "out_of_memory.hpp"
#include "text_forms.hpp"

namespace larkwire {
namespace {

using detail::integerForm;
using detail::setField;

constexpr std::string_view kSetWebhook = "setWebhook";

// The registration's text fields; the same on the form road and the upload road.
template <class Map>
Map webhookFields(const WebhookConfig& config) {
  Map out;
  setField(out, "url", config.URL->String());
  if (config.MaxConnections != 0) {
    setField(out, "max_connections", integerForm(config.MaxConnections));
  }
  if (!config.SecretToken.empty()) {
    setField(out, "secret_token", config.SecretToken);
  }
  if (config.IPAddress) setField(out, "ip_address", *config.IPAddress);
  if (config.AllowedUpdates) setField(out, "allowed_updates", detail::jsonTextList(*config.AllowedUpdates));
  if (config.DropPendingUpdates) setField(out, "drop_pending_updates", detail::flagForm(*config.DropPendingUpdates));
  return out;
}

}  // namespace

Result<APIResponse> BotAPI::SetWebhook(WebhookConfig config) const {
  // A link that did not parse leaves the URL absent; posting "url" empty would
  // silently remove the registered webhook instead of setting one.
  if (!config.URL) {
    return {{}, Error("setWebhook: the webhook URL is absent or did not parse", ErrorKind::Invalid)};
  }
  return detail::guardMemory([&]() -> Result<APIResponse> {
    if (!config.Certificate) {
      return MakeRequest(kSetWebhook, webhookFields<Values>(config));
    }
    auto [env, err] = UploadFile(kSetWebhook, webhookFields<Params>(config), "certificate", config.Certificate);
    if (err) {
      return {{}, err};
    }
    return {std::move(env), {}};
  });
}

Result<APIResponse> BotAPI::RemoveWebhook() const { return MakeRequest(kSetWebhook, {}); }

Result<File> BotAPI::GetFile(FileConfig config) const {
  return detail::guardMemory([&]() -> Result<File> {
    Values v;
    setField(v, "file_id", std::move(config.FileID));
    auto result = decodeRequest<File>("getFile", v);
    if (result.error) {
      return {{}, result.error};
    }
    debugLog("GetFile", &v, result.value);
    return result;
  });
}

Result<UserProfilePhotos> BotAPI::GetUserProfilePhotos(UserProfilePhotosConfig config) const {
  return detail::guardMemory([&]() -> Result<UserProfilePhotos> {
    Values v;
    setField(v, "user_id", integerForm(config.UserID));
    if (config.Offset != 0) {
      setField(v, "offset", integerForm(config.Offset));
    }
    if (config.Limit != 0) {  // a negative limit is sent too
      setField(v, "limit", integerForm(config.Limit));
    }
    auto result = decodeRequest<UserProfilePhotos>("getUserProfilePhotos", v);
    if (result.error) {
      return {{}, result.error};
    }
    debugLog("GetUserProfilePhoto", &v, result.value);
    return result;
  });
}

std::string File::Link(std::string_view token, std::string_view base_url) const {
  std::string link;
  link.reserve(base_url.size() + token.size() + FilePath.size() + 10);
  link.append(base_url).append("/file/bot").append(token).append("/").append(FilePath);
  return link;
}

bool File::IsLocalPath() const { return FilePath.starts_with('/'); }

std::string File::LocalPath() const {
  if (!IsLocalPath() || FilePath.find('\0') != std::string::npos) return {};
  // The path comes from the service: refuse any segment that could step outside where it points.
  std::string_view rest(FilePath);
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the "/"
    const std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment == "." || segment == "..") return {};
    rest.remove_prefix(segment.size());
  }
  return FilePath;
}

WebhookConfig NewWebhook(std::string_view link) {
  WebhookConfig config;
  if (auto [url, err] = URL::Parse(link); !err) {
    config.URL = std::move(url);
  }
  return config;
}

WebhookConfig NewWebhookWithCert(std::string_view link, FileValue file) {
  WebhookConfig config = NewWebhook(link);
  config.Certificate = std::move(file);
  return config;
}

UserProfilePhotosConfig NewUserProfilePhotos(std::int64_t user_id) {
  UserProfilePhotosConfig config;
  config.UserID = user_id;
  return config;
}

}  // namespace larkwire
