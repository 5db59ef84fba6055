// Send and its two roads, and the multipart upload.
//
// The plain road and a stored file post form values through the engine; a new
// file goes as a streamed multipart body. A config's operations are asked at
// most once per send, in a fixed order, and any error they give stops the send
// before a byte goes out.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "call.hpp"
#include "engine.hpp"
#include "larkwire/bot.hpp"
#include "log.hpp"
#include "multipart.hpp"
#include "out_of_memory.hpp"
#include "text_forms.hpp"

namespace larkwire {
namespace detail {

Result<APIResponse> postMultipart(const BotAPI& bot, std::string_view endpoint, std::unique_ptr<MultipartBody> body,
                                  Message* message, const ProgressCallback* progress) {
  ThreadAnswer lease;
  HttpResponse& answer = *lease;
  Error err = postToMethod(bot, endpoint, body->contentType(), {}, body.get(), answer, nullptr, {}, progress);
  body.reset();  // the files are closed as soon as the exchange ends
  if (err) return {{}, err};

  if (bot.Debug.load(std::memory_order_relaxed)) Log(LogLevel::Debug, escapeControlBytes(answer.Body));

  APIResponse env;
  Error decode_err = message != nullptr ? decodeAnswer(answer.Body, env, message) : decodeAnswer(answer.Body, env);
  // A mismatch inside the result is not an upload failure; judge the envelope alone.
  if (decode_err && message != nullptr) decode_err = decodeAnswer(answer.Body, env);
  if (decode_err || !env.Ok) {
    if (message != nullptr) *message = Message{};
    // The verdict is the envelope's whatever the status, but the error keeps the status
    // (a 429 page must still read as a flood limit), and says why it could not be read.
    if (decode_err) {
      return {
          {},
          withEnvelope(decode_err, answer.Status, env, bot.Token).withReason(answerReason(answer.Body, decode_err))};
    }
    Error refused = withEnvelope(Error(env.Description, ErrorKind::Service), answer.Status, env, bot.Token);
    if (env.Description.empty()) {
      refused = refused.withReason(std::string(kNoDescription));
    }
    return {{}, refused};
  }
  return {std::move(env), {}};
}

}  // namespace detail

namespace {

// Posts the multipart body and judges the answer by its envelope alone, the
// status aside. With message given, its "result" is decoded from the same parse;
// a result that does not fit a Message is not reported.
using ExtraFiles = std::vector<std::pair<std::string_view, const FileValue*>>;

// Posts the multipart body and judges the answer by its envelope alone, the
// status aside. With message given, its "result" is decoded from the same parse;
// a result that does not fit a Message is not reported. Extra files (a config's
// thumbnail or cover) follow the file part, each under its own name.
Result<APIResponse> upload(const BotAPI& bot, std::string_view endpoint, const Params& params,
                           std::string_view fieldname, const FileValue& file, Message* message,
                           const ProgressCallback* progress, const ExtraFiles& extra = {}) {
  // Refused before a file is opened or a stream read.
  if (auto err = detail::checkEndpoint(endpoint)) return {{}, err};
  if (!bot.Client) return {{}, Error("the client has no HttpClient", ErrorKind::Invalid)};

  auto [boundary, boundary_err] = detail::randomBoundary();
  if (boundary_err) return {{}, boundary_err};
  auto [body, body_err] = detail::MultipartBody::make(params, fieldname, file, boundary, extra);
  if (body_err) return {{}, body_err};
  return detail::postMultipart(bot, endpoint, std::move(body), message, progress);
}

Result<Message> makeMessageRequest(const BotAPI& bot, std::string_view endpoint, const Values& params) {
  auto result = detail::decodeRequest<Message>(bot, endpoint, params);
  if (result.error) return {{}, result.error};
  detail::debugLog(bot, endpoint, &params, result.value);
  return result;
}

Result<Message> sendExisting(const BotAPI& bot, const std::string& method, const Fileable& config) {
  auto [values, err] = config.values();
  if (err) return {{}, err};
  return makeMessageRequest(bot, method, values);
}

Result<Message> uploadAndSend(const BotAPI& bot, const std::string& method, const Fileable& config) {
  auto [params, err] = config.params();
  if (err) return {{}, err};
  // Kept alive here: the body borrows the bytes or the stream it holds.
  FileValue file = config.getFile();
  std::string fieldname = config.name();
  // The file configs keep their progress callback in BaseFile, beside the Fileable side.
  const auto* base = dynamic_cast<const BaseFile*>(&config);
  const ProgressCallback* progress = base != nullptr && base->Progress ? &base->Progress : nullptr;
  Message message;
  auto [env, upload_err] =
      upload(bot, method, params, fieldname, file, &message, progress, detail::fileOptionUploads(config));
  if (upload_err) return {{}, upload_err};
  detail::debugLog(bot, method, nullptr, message);
  return {std::move(message), {}};
}

Result<Message> sendFile(const BotAPI& bot, const Fileable& config) {
  if (config.useExistingFile()) return sendExisting(bot, config.method(), config);
  return uploadAndSend(bot, config.method(), config);
}

// The form of one of this library's own chat, edit and delete configs, written
// without building Values first; nullopt for any other config, and with Debug on,
// whose request line prints the Values.
std::optional<Result<std::string>> ownForm(const BotAPI& bot, const Chattable& config) {
  if (bot.Debug.load(std::memory_order_relaxed)) return std::nullopt;
  auto form = detail::chatConfigForm(config);
  return form ? form : detail::editConfigForm(config);
}

Result<Message> sendChattable(const BotAPI& bot, const Chattable& config) {
  auto [values, err] = config.values();
  if (err) return {{}, err};
  return makeMessageRequest(bot, config.method(), values);
}

}  // namespace

namespace detail {

Result<APIResponse> postToday(const BotAPI& bot, const Chattable& c) {
  if (auto form = ownForm(bot, c)) {
    if (form->error) return {{}, form->error};
    return decodeFormRequest<APIResponse>(bot, c.method(), form->value);
  }
  const auto* file_config = dynamic_cast<const Fileable*>(&c);
  if (file_config != nullptr && !file_config->useExistingFile()) {
    auto [params, err] = file_config->params();
    if (err) return {{}, err};
    FileValue file = file_config->getFile();
    std::string fieldname = file_config->name();
    const auto* base = dynamic_cast<const BaseFile*>(file_config);
    const ProgressCallback* progress = base != nullptr && base->Progress ? &base->Progress : nullptr;
    return upload(bot, c.method(), params, fieldname, file, nullptr, progress, fileOptionUploads(c));
  }
  auto [values, err] = c.values();
  if (err) return {{}, err};
  return decodeRequest<APIResponse>(bot, c.method(), values);
}

}  // namespace detail

Result<Message> BotAPI::Send(const Chattable& c) const {
  return detail::guardMemory([&]() -> Result<Message> {
    if (auto form = ownForm(*this, c)) {
      if (form->error) return {{}, form->error};
      return detail::decodeFormRequest<Message>(*this, c.method(), form->value);
    }
    if (const auto* file_config = dynamic_cast<const Fileable*>(&c)) return sendFile(*this, *file_config);
    return sendChattable(*this, c);
  });
}

Result<APIResponse> BotAPI::UploadFile(std::string_view endpoint, const Params& params, std::string_view fieldname,
                                       const FileValue& file, const ProgressCallback& progress) const {
  return detail::guardMemory(
      [&] { return upload(*this, endpoint, params, fieldname, file, nullptr, progress ? &progress : nullptr); });
}

}  // namespace larkwire
