#include "generic.hpp"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string_view>
#include <vector>

#include "ascii.hpp"
#include "bad_request.hpp"
#include "json_writer.hpp"

namespace larkwire::standin::detail {
namespace {

bool acceptsFile(const SchemaField& f) {
  return std::any_of(f.types.begin(), f.types.end(),
                     [](const TypeRef& t) { return t.arrays == 0 && t.base == "InputFile"; });
}

// The refusal of a required parameter that is missing, in the service's words where known.
Error missing(const SchemaMethod& method, const SchemaField& f) {
  if (f.name == "text" &&
      std::any_of(method.returns.begin(), method.returns.end(), [](const TypeRef& t) { return t.base == "Message"; })) {
    return badRequest("message text is empty");
  }
  if (acceptsFile(f)) {
    return badRequest("there is no " + f.name + " in the request");
  }
  return badRequest(f.name + " is empty");
}

bool isNumber(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc{} && ptr == end && std::isfinite(value);
}

// "" when a parameter's text reads as `t`, else why not.
std::string readsAs(const Call& call, const SchemaField& f, const TypeRef& t, const std::string& text) {
  if (t.arrays == 0) {
    if (t.base == "Integer") {
      return Call("", {{f.name, text}}).integer(f.name).error ? "number" : "";
    }
    if (t.base == "Float") {
      return isNumber(text) ? "" : "number";
    }
    if (t.base == "Boolean") {
      return "";  // any text is a flag
    }
    if (t.base == "String") {
      return isValidUTF8(text) ? "" : "utf8";
    }
    if (t.base == "InputFile") {
      constexpr std::string_view kAttach = "attach://";
      if (text.starts_with(kAttach) && call.file(std::string_view(text).substr(kAttach.size())) == nullptr) {
        return "attach:" + text.substr(kAttach.size());
      }
      return isValidUTF8(text) ? "" : "utf8";
    }
  }
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (parser.parse(text).get(doc) != simdjson::SUCCESS) {
    return "json:not valid JSON";
  }
  const std::string why = checkJSON(Schema::get(), doc, {&t, 1});
  return why.empty() ? "" : "json:" + why;
}

Error refusal(const SchemaField& f, const std::string& why) {
  if (why == "number") {
    return badRequest(f.name + " must be a number");
  }
  if (why == "utf8") {
    return badRequest("strings must be encoded in UTF-8");
  }
  if (why.starts_with("attach:")) {
    return badRequest("file " + f.name + " must be uploaded as the part \"" + why.substr(7) + "\" of the request");
  }
  if (f.name == "reply_markup") {
    return badRequest("can't parse reply keyboard markup JSON object");
  }
  if (f.name == "reply_parameters") {
    return badRequest("can't parse reply parameters JSON object");
  }
  const bool array = !f.types.empty() && f.types.front().arrays > 0;
  // A fault at the top has no place to name: "...: must be an array, not a number".
  std::string_view what = std::string_view(why).substr(5);
  while (what.starts_with(' ')) {
    what.remove_prefix(1);
  }
  return badRequest("can't parse " + f.name + (array ? " JSON array: " : " JSON object: ") + std::string(what));
}

// The content field of a message a "send<Kind>" method stores: "sendDice" -> "dice".
std::string contentField(std::string_view method) {
  std::string out;
  if (!method.starts_with("send")) {
    return out;
  }
  for (const char c : method.substr(4)) {
    if (c >= 'A' && c <= 'Z') {
      if (!out.empty()) {
        out += '_';
      }
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// Fills what the stand-in holds: its users and chats.
Filler stateFiller(const State& state) {
  return [&state](JsonWriter& w, std::string_view type) {
    const Options& o = state.options;
    if (type == "User") {
      w.beginObject().key("id").integer(o.ChatID).key("is_bot").boolean(false);
      w.key("first_name").string(o.ChatFirstName).endObject();
      return true;
    }
    if (type == "Chat") {
      w.beginObject().key("id").integer(o.ChatID).key("type").string("private");
      w.key("first_name").string(o.ChatFirstName).endObject();
      return true;
    }
    return false;
  };
}

// A record of `type` whose scalar fields take the call's parameters of the same names
// (sendDice's emoji, sendPoll's question), the rest as the schema's sample.
std::string contentRecord(const State& state, const SchemaType& type, const Call& call) {
  const Schema& schema = Schema::get();
  JsonWriter w;
  w.beginObject();
  for (const SchemaField& f : type.fields) {
    const std::string* given = call.find(f.name);
    const TypeRef& t = f.types.front();
    if (given != nullptr && !given->empty() && t.arrays == 0 && isScalar(t.base) && f.constant.empty()) {
      w.key(f.name);
      if (t.base == "Integer") {
        w.integer(call.integer(f.name).value);
      } else if (t.base == "Float") {
        w.real(std::strtod(given->c_str(), nullptr));
      } else if (t.base == "Boolean") {
        w.boolean(readFlag(*given));
      } else {
        w.string(*given);
      }
    } else if (f.required) {
      w.key(f.name);
      if (!f.constant.empty()) {
        w.string(f.constant);
      } else {
        writeSample(w, schema, t, stateFiller(state), 1);
      }
    }
  }
  return w.endObject().take();
}

// Texts that name one of a few kinds, where the service refuses any other as it refuses an
// unknown chat action.
Error checkKind(const SchemaField& f, const std::string& text) {
  static const std::map<std::string_view, std::vector<std::string_view>> kKinds = {
      {"sticker_format", {"static", "animated", "video"}},
      {"sticker_type", {"regular", "mask", "custom_emoji"}},
  };
  const auto kinds = kKinds.find(f.name);
  if (kinds == kKinds.end() || std::find(kinds->second.begin(), kinds->second.end(), text) != kinds->second.end()) {
    return {};
  }
  return badRequest("wrong parameter " + f.name + " in request");
}

bool returns(const SchemaMethod& m, std::string_view text) {
  return m.returns.size() == 1 && typeText(m.returns.front()) == text;
}

}  // namespace

namespace {

// The types a field takes: its declared ones, and what the service takes besides (poll
// options as plain texts).
std::vector<TypeRef> acceptedTypes(const SchemaMethod& method, const SchemaField& f) {
  std::vector<TypeRef> types = f.types;
  if (method.name == "sendPoll" && f.name == "options") {
    types.push_back({1, "String"});
  }
  return types;
}

}  // namespace

Error checkCall(const SchemaMethod& method, const Call& call) {
  // A markup is any of the four kinds here; a method that takes only some says so itself.
  static const std::vector<TypeRef> kAnyMarkup = {
      {0, "InlineKeyboardMarkup"}, {0, "ReplyKeyboardMarkup"}, {0, "ReplyKeyboardRemove"}, {0, "ForceReply"}};
  for (const SchemaField& f : method.fields) {
    const std::string* v = call.find(f.name);
    const bool has_text = v != nullptr && !v->empty();
    // setWebhook without a url removes the webhook, as on the service.
    const bool required = f.required && !(method.name == "setWebhook" && f.name == "url");
    if (!has_text) {
      if (required && !(acceptsFile(f) && call.file(f.name) != nullptr)) {
        return missing(method, f);
      }
      continue;
    }
    std::string why;
    for (const TypeRef& t : f.name == "reply_markup" ? kAnyMarkup : acceptedTypes(method, f)) {
      why = readsAs(call, f, t, *v);
      if (why.empty()) {
        break;
      }
    }
    if (!why.empty()) {
      // The first type's failure says most: "Integer or String" is first a number.
      return refusal(f, readsAs(call, f, f.types.front(), *v));
    }
    if (Error err = checkKind(f, *v)) {
      return err;
    }
  }
  return {};
}

std::string completeRecord(const State& state, std::string_view type, std::string_view object_json) {
  const Schema& schema = Schema::get();
  simdjson::dom::parser parser;
  simdjson::dom::object given;
  const std::string_view text = object_json.empty() ? std::string_view("{}") : object_json;
  if (parser.parse(text.data(), text.size()).get(given) != simdjson::SUCCESS) {
    return "{}";
  }
  JsonWriter w;
  w.beginObject();
  for (auto [key, value] : given) {
    w.key(key).raw(simdjson::minify(value));
  }
  if (const SchemaType* record = schema.type(type)) {
    for (const SchemaField& f : record->fields) {
      simdjson::dom::element present;
      if (!f.required || given[f.name].get(present) == simdjson::SUCCESS) {
        continue;
      }
      w.key(f.name);
      if (!f.constant.empty()) {
        w.string(f.constant);
      } else {
        writeSample(w, schema, f.types.front(), stateFiller(state), 1);
      }
    }
  }
  return w.endObject().take();
}

// Keeps each file part of a call as a document, so getFile names it and its bytes can be
// downloaded; answers the ids in the order of the parts.
std::vector<std::string> keepUploads(State& state, const Call& call) {
  std::vector<std::string> ids;
  std::lock_guard lock(state.mutex);
  Store& store = state.store;
  for (const UploadedFile& part : call.files()) {
    if (part.bytes.empty()) {
      continue;
    }
    StoredFile f{.kind = FileKind::Document,
                 .bytes = std::make_shared<const std::string>(part.bytes),
                 .mime_type = part.content_type,
                 .file_name = part.filename};
    f.file_id = newFileID(store, FileKind::Document);
    f.unique_id = newUniqueID();
    const std::size_t held = heldBytes(f);  // its record too, not only its bytes
    if (store.file_bytes + held > state.options.MaxStoredFileBytes) {
      continue;
    }
    ids.push_back(f.file_id);
    store.file_bytes += held;
    store.files.emplace(f.file_id, std::move(f));
  }
  return ids;
}

Answer answerFromSchema(State& state, const SchemaMethod& method, const Call& call) {
  for (const char* name : {"chat_id", "from_chat_id"}) {
    const SchemaField* f = method.field(name);
    if (f != nullptr && call.find(name) != nullptr && f->types.size() == 2) {
      if (Error err = checkChat(state, call, name)) {
        return Answer::failure(err);
      }
    }
  }
  const Schema& schema = Schema::get();
  const std::vector<std::string> uploads = keepUploads(state, call);
  if (returns(method, "File") && !uploads.empty()) {  // uploadStickerFile: the file as stored
    JsonWriter w;
    w.beginObject().key("file_id").string(uploads.front());
    std::lock_guard lock(state.mutex);
    const StoredFile& f = state.store.files.at(uploads.front());
    w.key("file_unique_id").string(f.unique_id).key("file_size").integer(f.size()).endObject();
    return Answer::ok(w.text());
  }
  if (returns(method, "Message")) {
    std::string content;
    const std::string field = contentField(method.name);
    const SchemaType* message = schema.type("Message");
    const SchemaField* slot = message->field(field);
    if (slot != nullptr && slot->types.front().arrays == 0) {
      if (const SchemaType* type = schema.type(slot->types.front().base)) {
        JsonWriter w;
        w.beginObject().key(field).raw(contentRecord(state, *type, call));
        const std::string object = w.endObject().take();
        content = object.substr(1, object.size() - 2);
      }
    }
    return sendContent(state, call, std::move(content));
  }
  if (returns(method, "Message") || (method.returns.size() == 2 && method.returns.front().base == "Message")) {
    if (const std::string* inline_id = call.find("inline_message_id"); inline_id != nullptr && !inline_id->empty()) {
      return Answer::failure(badRequest("message to edit not found"));
    }
    return touchMessage(state, call);
  }
  if (returns(method, "Boolean")) {
    return Answer::ok("true");
  }
  JsonWriter w;
  writeSample(w, schema, method.returns.front(), stateFiller(state));
  return Answer::ok(w.text());
}

}  // namespace larkwire::standin::detail
