// BotAPI::Call: one road for every method config, and the typed reading of its result.
//
// A generated config goes as an application/json body written from its table, or, when it
// carries a new upload (a file parameter or an attachment), as one streamed multipart body
// holding every file. Today's configs go by Send's roads, byte for byte. Either way the
// answer's "result" is then read as the method's own result type, and a result that does
// not fit it is an error of kind BadResult.
#include "call.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ascii.hpp"
#include "engine.hpp"
#include "json_writer.hpp"
#include "method_tables.hpp"
#include "multipart.hpp"
#include "out_of_memory.hpp"
#include "poller.hpp"
#include "record_debug.hpp"
#include "record_decode.hpp"
#include "record_encode.hpp"
#include "text_forms.hpp"

namespace larkwire::detail {

// A stored file goes as its id, a URL as its text and an empty value as null, since the server can
// take each of these as a plain string or a missing value. A path, bytes or a stream gives an
// error of kind Encode, so a new upload that strays onto the JSON road fails there and is not sent
// as something else.
Error JsonCodec<FileValue>::encode(JsonWriter& w, const FileValue& file) {
  const auto& held = file.Value();
  if (const auto* stored = std::get_if<StoredFile>(&held)) {
    w.value(std::string_view(stored->FileID));
  } else if (const auto* url = std::get_if<larkwire::URL>(&held)) {
    w.value(std::string_view(url->String()));
  } else if (std::holds_alternative<std::monostate>(held)) {
    w.null();
  } else {
    return Error("json: a new upload has no JSON form; it is sent as a part of a multipart body", ErrorKind::Encode);
  }
  return {};
}

// Bytes and streams show their name alone, so the contents stay out of the debug text. FilePath
// "a.png" gives "path a.png".
void JsonCodec<FileValue>::debug(std::string& out, const FileValue& file) {
  struct Visitor {
    std::string& out;
    void operator()(std::monostate) const { out += "<nil>"; }
    void operator()(const FilePath& p) const { out += "path " + p.Path; }
    void operator()(const FileBytes& b) const { out += "bytes " + b.Name; }
    void operator()(const FileReader& r) const { out += "stream " + r.Name; }
    void operator()(const larkwire::URL& u) const { out += u.String(); }
    void operator()(const StoredFile& s) const { out += s.FileID; }
  };
  std::visit(Visitor{out}, file.Value());
}

// The lambda is instantiated once for each alternative, so kTypeOf<M> names the table of the type
// actually held. The cast to the variant base hands std::visit the plain variant inside Markup.
Error JsonCodec<Markup>::encode(JsonWriter& w, const Markup& markup) {
  return std::visit(
      [&w]<class M>(const M& held) -> Error {
        if constexpr (std::is_same_v<M, std::monostate>) {
          w.null();
          return {};
        } else {
          return encodeValue(w, kTypeOf<M>, &held);
        }
      },
      static_cast<const Markup::variant&>(markup));
}

void JsonCodec<Markup>::debug(std::string& out, const Markup& markup) {
  std::visit(
      [&out]<class M>(const M& held) {
        if constexpr (std::is_same_v<M, std::monostate>) {
          out += "<nil>";
        } else {
          debugValue(out, kTypeOf<M>, &held);
        }
      },
      static_cast<const Markup::variant&>(markup));
}

namespace {

constexpr std::string_view kJSONType = "application/json";

// A field counts as a file by the address of its type table. A type that wraps FileValue has a
// table of its own and is not a file here.
bool isFile(const FieldDesc& field) { return field.type == &kTypeOf<FileValue>; }

// m.attachments is a byte offset from the start of the config, and a negative one means the method
// has no attachment list. config must point at the very record m describes, as nothing here can
// check it.
const std::vector<Attachment>* attachmentsOf(const MethodInfo& m, const void* config) {
  if (m.attachments < 0) return nullptr;
  return reinterpret_cast<const std::vector<Attachment>*>(static_cast<const char*>(config) + m.attachments);
}

// An attachment's name becomes a part's name: plain letters, digits, "_" and "-", each
// name once, none the name of a parameter, and a new upload behind each.
Error checkAttachments(const RecordDesc& params, const std::vector<Attachment>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Attachment& a = list[i];
    // The limit of 64 counts bytes. The empty name is tested by itself, because all_of is true for
    // an empty range.
    const bool plain = !a.Name.empty() && a.Name.size() <= 64 && std::all_of(a.Name.begin(), a.Name.end(), [](char c) {
      return isAlnum(c) || c == '_' || c == '-';
    });
    if (!plain) {
      return Error("attachment " + std::to_string(i) + ": a name of 1 to 64 letters, digits, \"_\" or \"-\" is needed",
                   ErrorKind::Invalid);
    }
    // Each name is compared with those before it, so the later of two equals is reported: in "a",
    // "b", "a" the match is found at i = 2, j = 0.
    for (std::size_t j = 0; j < i; ++j) {
      if (list[j].Name == a.Name) return Error("attachment \"" + a.Name + "\" is given twice", ErrorKind::Invalid);
    }
    // Every key in the table counts, set or not, because parameters and attachments share the part
    // names of one body.
    for (std::uint32_t f = 0; f < params.count; ++f) {
      if (params.fields[f].key == a.Name) {
        return Error("attachment \"" + a.Name + "\" has the name of a parameter", ErrorKind::Invalid);
      }
    }
    if (!a.File.IsUpload()) {
      return Error("attachment \"" + a.Name + "\" is not a new upload (a path, bytes or a stream)", ErrorKind::Invalid);
    }
  }
  return {};
}

// A parameter as the text of a multipart part: texts as they are, everything else as its JSON.
Error appendPartText(std::string& out, const TypeDesc& type, const void* p) {
  // An optional is read through to its inner type, so an optional text goes out bare as a plain
  // one does.
  if (type.kind == MemberKind::Optional) return appendPartText(out, *type.inner, type.get(p));
  if (type.kind == MemberKind::String) {
    out += *static_cast<const std::string*>(p);
    return {};
  }
  // A chat given by name goes bare: @news, where its JSON would be "@news" with the quotes as part
  // of the value. A chat held in another form falls through to the JSON below.
  if (type.kind == MemberKind::ChatRef) {
    const auto& ref = *static_cast<const ChatRef*>(p);
    if (const auto* name = std::get_if<std::string>(&ref)) {
      out += *name;
      return {};
    }
  }
  // A stored file or a URL goes bare for the same reason. An upload would fall through to the
  // codec and be refused there, so both callers take upload fields out before they call this.
  if (&type == &kTypeOf<FileValue>) {
    const auto& held = static_cast<const FileValue*>(p)->Value();
    if (const auto* stored = std::get_if<StoredFile>(&held)) {
      out += stored->FileID;
      return {};
    }
    if (const auto* url = std::get_if<larkwire::URL>(&held)) {
      out += url->String();
      return {};
    }
  }
  // out is touched only after the encoding has succeeded, so a failure here adds no half-written
  // value to it.
  JsonWriter w;
  if (Error err = encodeValue(w, type, p)) return err;
  out += w.str();
  return {};
}

// Each set parameter of an Options base into a form of today's configs.
template <class Map>
Error addOptionsInto(const RecordDesc& desc, const void* options, Map& out, bool upload_road) {
  const char* const base = static_cast<const char*>(options);
  for (std::uint32_t i = 0; i < desc.count; ++i) {
    const FieldDesc& field = desc.fields[i];
    const void* member = base + field.offset;
    // Aliases and unset members give no field, so a config that sets no option sends the same
    // fields as before options are added.
    if (field.alias || absentOrZero(*field.type, member)) continue;
    if (isFile(field) && static_cast<const FileValue*>(member)->IsUpload()) {
      if (upload_road) continue;  // a file part of its own
      // The Values and FormFields roads hold text alone and have no place for a file's contents.
      // Failing here keeps the upload from being dropped without a word.
      return Error("parameter " + std::string(field.key) +
                       ": a new upload goes only with a new file; name a stored file or a URL here",
                   ErrorKind::Invalid);
    }
    std::string text;
    if (Error err = appendPartText(text, *field.type, member)) return err;
    // In Values and Params setField replaces an entry of the same name, so an option added here
    // wins over a field that was rendered earlier under its key.
    setField(out, field.key, std::move(text));
  }
  return {};
}

// Builds the body in the order of the parameter table, then the attachments, and hands it over for
// sending. Any error before the last line returns without posting anything.
Result<APIResponse> postMultipartConfig(const BotAPI& bot, const MethodInfo& m, const void* config,
                                        const std::vector<Attachment>* attachments) {
  // The checks that need no file come first, so a bad endpoint, a bot without a client or a bad
  // attachment name fails before any file is added to the body.
  if (Error err = checkEndpoint(m.method)) return {{}, err};
  if (!bot.Client) return {{}, Error("the client has no HttpClient", ErrorKind::Invalid)};
  if (attachments != nullptr) {
    if (Error err = checkAttachments(*m.params, *attachments)) return {{}, err};
  }
  auto [boundary, boundary_err] = randomBoundary();
  if (boundary_err) return {{}, boundary_err};
  // Every file opened from here on is closed with the body, on every way out.
  std::unique_ptr<MultipartBody> body = MultipartBody::start(boundary);
  const char* const base = static_cast<const char*>(config);
  std::string text;
  for (std::uint32_t i = 0; i < m.params->count; ++i) {
    const FieldDesc& field = m.params->fields[i];
    const void* member = base + field.offset;
    if (field.alias) continue;
    // A field marked Omit::Never goes out even at its zero value, so a required 0 or false is not
    // lost. A file field is the exception: with no file in it there is nothing to send, so it is
    // left out whatever its omit rule.
    if ((field.omit != Omit::Never || isFile(field)) && absentOrZero(*field.type, member)) continue;
    if (isFile(field) && static_cast<const FileValue*>(member)->IsUpload()) {
      if (Error err = body->addFile(field.key, *static_cast<const FileValue*>(member))) {
        // The key is put before the message to tell which file failed, while the kind is kept for
        // callers that branch on it.
        return {{}, Error("parameter " + std::string(field.key) + ": " + err.message(), err.kind())};
      }
      continue;
    }
    // One string serves all the parts and appendPartText appends to it. Without the clear, each
    // part would also carry the text of those before it.
    text.clear();
    if (Error err = appendPartText(text, *field.type, member)) return {{}, err};
    body->addText(field.key, text);
  }
  if (attachments != nullptr) {
    // These names cannot clash with the parts above, since checkAttachments has compared them with
    // the whole parameter table.
    for (const Attachment& a : *attachments) {
      if (Error err = body->addFile(a.Name, a.File)) {
        return {{}, Error("attachment \"" + a.Name + "\": " + err.message(), err.kind())};
      }
    }
  }
  // finish comes after the last part and before the body is given away, for postMultipart takes
  // over its ownership.
  if (Error err = body->finish()) return {{}, err};
  // With no Message and no progress callback given, the result stays raw text in the envelope, and
  // decodeResult reads it later.
  return postMultipart(bot, m.method, std::move(body), nullptr, nullptr);
}

bool hasUploads(const MethodInfo& m, const void* config) {
  const auto* attachments = attachmentsOf(m, config);
  if (attachments != nullptr && !attachments->empty()) return true;
  const char* const base = static_cast<const char*>(config);
  for (std::uint32_t i = 0; i < m.params->count; ++i) {
    const FieldDesc& field = m.params->fields[i];
    if (isFile(field) && reinterpret_cast<const FileValue*>(base + field.offset)->IsUpload()) return true;
  }
  return false;
}

// The encoder wants a TypeDesc, so a temporary one presents the parameter table as a record. The
// attachment list is not looked at, which is right only because callers have ruled out uploads
// through hasUploads.
Result<std::string> jsonBody(const MethodInfo& m, const void* config) {
  TypeDesc type;
  type.kind = MemberKind::Record;
  type.record = m.params;
  return encodeTyped(type, config);
}

// A method with its own post function goes there first, and this order matters: such a method has
// a null params table, which hasUploads would read through.
Result<APIResponse> postConfig(const BotAPI& bot, const MethodInfo& m, const void* config) {
  if (m.post != nullptr) return m.post(bot, config);
  if (hasUploads(m, config)) return postMultipartConfig(bot, m, config, attachmentsOf(m, config));
  auto [json, err] = jsonBody(m, config);
  if (err) return {{}, err};
  return decodeBodyRequest<APIResponse>(bot, m.method, kJSONType, json);
}

// For example "getFile: the result does not decode as File: the answer holds no result".
Error badResult(const MethodInfo& m, std::string_view why) {
  return Error(
      std::string(m.method) + ": the result does not decode as " + std::string(m.returns) + ": " + std::string(why),
      ErrorKind::BadResult);
}

Error decodeResult(const MethodInfo& m, std::string_view text, void* out) {
  // The test covers every result type, so no method can succeed with nothing to read. The texts
  // are compared exactly here and below, with no trimming.
  if (text.empty() || text == "null") return badResult(m, "the answer holds no result");
  // A null m.result marks a method that answers with a Message or a Boolean, and out must then
  // point at a MessageOrBool. The bare words true and false are the Boolean, and other text is
  // read as a Message.
  if (m.result == nullptr) {
    auto& value = *static_cast<MessageOrBool*>(out);
    if (text == "true" || text == "false") {
      value = text == "true";
      return {};
    }
    // The Message is built in place inside the variant, so a failure can leave it half filled. The
    // variant is then set back to its blank state.
    Error err = decodeTyped(text, kTypeOf<Message>, &value.emplace<Message>());
    if (!err) return {};
    value = MessageOrBool{};
    // Running out of memory says nothing about the answer, so that error passes through and is not
    // turned into BadResult.
    return err.kind() == ErrorKind::Memory ? err : badResult(m, err.message());
  }
  Error err = decodeTyped(text, *m.result, out);
  if (!err) return {};
  // The caller gets a blank result on failure, never one filled up to the point where the reading
  // stopped.
  m.result->reset(out);
  return err.kind() == ErrorKind::Memory ? err : badResult(m, err.message());
}

// A generated config with a JSON body, its answer read once: the envelope and the
// result come from one reading, the result straight into *result, which is blank.
// An answer that is not a plain success (or with Debug on, which logs it) is judged
// as the envelope road judges it, the result then read from the envelope's text, so
// that every failure reads the same either way.
Error callJson(const BotAPI& bot, const MethodInfo& m, const void* config, void* result) {
  auto [json, json_err] = jsonBody(m, config);
  if (json_err) return json_err;
  ThreadAnswer lease;
  HttpResponse& answer = *lease;
  if (Error err = postToMethod(bot, m.method, kJSONType, json, nullptr, answer)) return err;
  // Debug is a lone flag that guards no other data, so a relaxed load is enough.
  if (answer.Status == 200 && !bot.Debug.load(std::memory_order_relaxed)) {
    APIResponse env;
    // Reading in place needs kParsePadding spare bytes behind the text. A body of 1000 bytes with
    // a capacity of 1000 has 0 spare, so in_place is false. Capacity is never below size, so the
    // subtraction cannot wrap.
    const bool in_place = answer.Body.capacity() - answer.Body.size() >= kParsePadding;
    Error err = decodeAnswerTyped(answer.Body, env, m.result, result, ResultText::Keep, in_place, ResultInto::Blank);
    if (!err && env.Ok && !env.Result.empty() && env.Result != "null") return {};
    // The quick reading may have filled part of the result before it failed, and the road below
    // must start from a blank one.
    m.result->reset(result);
    // A memory failure ends the call here, as a second reading of the same answer would need
    // memory again.
    if (err.kind() == ErrorKind::Memory) return err;
  }
  Result<APIResponse> env;
  // Judges the answer already in hand. The request is not posted a second time, which matters for
  // methods that send something.
  judgeAnswer(bot, m.method, answer, 0, env);
  if (env.error) return env.error;
  return decodeResult(m, env.value.Result, result);
}

// Today's configs, by their own roads.
template <class C>
Result<APIResponse> postTodayConfig(const BotAPI& bot, const void* config) {
  // The pointer goes back to C first and only then converts to the Chattable base. A direct cast
  // from void to the base would be wrong wherever the base does not sit at the start of C.
  return postToday(bot, *static_cast<const C*>(config));
}

Result<APIResponse> postUpdates(const BotAPI& bot, const void* config) {
  const auto& c = *static_cast<const UpdateConfig*>(config);
  // The request gets a timeout worked out from the config by pollTimeout, unlike the other
  // decodeRequest calls here.
  return decodeRequest<APIResponse>(bot, "getUpdates", updateValues(c), nullptr, pollTimeout(bot, c));
}

Result<APIResponse> postWebhook(const BotAPI& bot, const void* config) {
  return bot.SetWebhook(*static_cast<const WebhookConfig*>(config));
}

Result<APIResponse> postFile(const BotAPI& bot, const void* config) {
  Values v;
  setField(v, "file_id", static_cast<const FileConfig*>(config)->FileID);
  return decodeRequest<APIResponse>(bot, "getFile", v);
}

Result<APIResponse> postProfilePhotos(const BotAPI& bot, const void* config) {
  const auto& c = *static_cast<const UserProfilePhotosConfig*>(config);
  Values v;
  // user_id goes out whatever its value, while a zero Offset or Limit is left out. UserID 7 with
  // Limit 5 gives user_id=7 and limit=5.
  setField(v, "user_id", integerForm(c.UserID));
  if (c.Offset != 0) setField(v, "offset", integerForm(c.Offset));
  if (c.Limit != 0) setField(v, "limit", integerForm(c.Limit));
  return decodeRequest<APIResponse>(bot, "getUserProfilePhotos", v);
}

}  // namespace

Error addOptions(const RecordDesc& desc, const void* options, Values& out) {
  return addOptionsInto(desc, options, out, false);
}
Error addOptions(const RecordDesc& desc, const void* options, FormFields& out) {
  return addOptionsInto(desc, options, out, false);
}
// Params travel beside an upload, so a new upload among the options is passed over here. The
// sender has to fetch it through optionUploads, or it goes missing.
Error addOptions(const RecordDesc& desc, const void* options, Params& out) {
  return addOptionsInto(desc, options, out, true);
}

// The pairs own nothing: the file pointers lead into options, which must outlive the list.
std::vector<std::pair<std::string_view, const FileValue*>> optionUploads(const RecordDesc& desc, const void* options) {
  std::vector<std::pair<std::string_view, const FileValue*>> out;
  const char* const base = static_cast<const char*>(options);
  for (std::uint32_t i = 0; i < desc.count; ++i) {
    const FieldDesc& field = desc.fields[i];
    const auto* file = reinterpret_cast<const FileValue*>(base + field.offset);
    // The pointer above is formed for every field but may be read only once isFile has said yes,
    // so the order of these tests matters.
    if (!field.alias && isFile(field) && file->IsUpload()) out.emplace_back(field.key, file);
  }
  return out;
}

}  // namespace larkwire::detail

namespace larkwire {

Error BotAPI::call(const detail::MethodInfo& m, const void* config, void* result) const {
  return detail::guardMemory([&]() -> Error {
    // Call hands in a blank result; a Message-or-Boolean result is told apart by its text.
    if (m.post == nullptr && m.result != nullptr && !detail::hasUploads(m, config)) {
      return detail::callJson(*this, m, config, result);
    }
    // Uploads, today's configs and Message-or-Boolean results come this way. The envelope is read
    // first and its result text is then decoded separately.
    auto [env, err] = detail::postConfig(*this, m, config);
    if (err) return err;
    return detail::decodeResult(m, env.Result, result);
  });
}

}  // namespace larkwire

// The methods of today's configs.
namespace larkwire::detail {

// Must be used inside namespace larkwire::detail. It closes that namespace for the explicit
// instantiation, which uses fully qualified names, and opens it again for what follows. The
// specialization comes first because the instantiation needs it. The entry has no parameter table
// and an attachment offset of -1, so it can be sent only through post.
#define LARKWIRE_TODAY(C, name, returns, post)                                                                         \
  template <>                                                                                                          \
  struct MethodInfoOf<::larkwire::C> {                                                                                 \
    static consteval MethodInfo make() {                                                                               \
      return MethodInfo{name, returns, nullptr, resultType<::larkwire::C>(), -1, post};                                \
    }                                                                                                                  \
  };                                                                                                                   \
  }                                                                                                                    \
  template LARKWIRE_EXPORT const ::larkwire::detail::MethodInfo& larkwire::detail::methodOf<::larkwire::C>() noexcept; \
  namespace larkwire::detail {
// Each config gets its own postTodayConfig, which is how the type lost in the void pointer is
// found again.
#define LARKWIRE_TODAY_CHAT(C, name, returns) LARKWIRE_TODAY(C, name, returns, &postTodayConfig<::larkwire::C>)

// The last text is used in the message of badResult. The decoding goes by resultType of the
// config, so the two must be kept in step by hand.
LARKWIRE_TODAY_CHAT(MessageConfig, "sendMessage", "Message")
LARKWIRE_TODAY_CHAT(ForwardConfig, "forwardMessage", "Message")
LARKWIRE_TODAY_CHAT(LocationConfig, "sendLocation", "Message")
LARKWIRE_TODAY_CHAT(VenueConfig, "sendVenue", "Message")
LARKWIRE_TODAY_CHAT(ContactConfig, "sendContact", "Message")
LARKWIRE_TODAY_CHAT(ChatActionConfig, "sendChatAction", "Boolean")
LARKWIRE_TODAY_CHAT(PhotoConfig, "sendPhoto", "Message")
LARKWIRE_TODAY_CHAT(AudioConfig, "sendAudio", "Message")
LARKWIRE_TODAY_CHAT(DocumentConfig, "sendDocument", "Message")
LARKWIRE_TODAY_CHAT(StickerConfig, "sendSticker", "Message")
LARKWIRE_TODAY_CHAT(VideoConfig, "sendVideo", "Message")
LARKWIRE_TODAY_CHAT(VideoNoteConfig, "sendVideoNote", "Message")
LARKWIRE_TODAY_CHAT(VoiceConfig, "sendVoice", "Message")
LARKWIRE_TODAY_CHAT(EditMessageTextConfig, "editMessageText", "Message or Boolean")
LARKWIRE_TODAY_CHAT(EditMessageCaptionConfig, "editMessageCaption", "Message or Boolean")
LARKWIRE_TODAY_CHAT(EditMessageReplyMarkupConfig, "editMessageReplyMarkup", "Message or Boolean")
LARKWIRE_TODAY_CHAT(DeleteMessageConfig, "deleteMessage", "Boolean")
LARKWIRE_TODAY(UpdateConfig, "getUpdates", "Array of Update", &postUpdates)
LARKWIRE_TODAY(WebhookConfig, "setWebhook", "Boolean", &postWebhook)
LARKWIRE_TODAY(FileConfig, "getFile", "File", &postFile)
LARKWIRE_TODAY(UserProfilePhotosConfig, "getUserProfilePhotos", "UserProfilePhotos", &postProfilePhotos)

#undef LARKWIRE_TODAY_CHAT
#undef LARKWIRE_TODAY

}  // namespace larkwire::detail
