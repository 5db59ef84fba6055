// The methods that keep the chats, their members, invite links and topics, and the bot's
// profile (commands, names, descriptions, menu buttons, default rights) in the store.
#include <simdjson.h>

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "ascii.hpp"
#include "bad_request.hpp"
#include "json_writer.hpp"
#include "methods.hpp"
#include "schema.hpp"
#include "text.hpp"

namespace larkwire::standin::detail {
namespace {

// A JSON object's members without its braces.
std::string membersOf(std::string_view object) {
  // {"a":1} becomes "a":1, and {} becomes an empty string. The cut is by position, so the braces
  // must be the very first and last characters; the callers pass text fresh from a JsonWriter.
  return object.size() < 2 ? std::string() : std::string(object.substr(1, object.size() - 2));
}

// The object of `text` when it is one, else nullopt.
std::optional<std::string> objectText(const std::string* text) {
  // obj points into the parser's memory, which ends with this function. The minified string is an
  // independent copy, so callers that need the members again have to parse it again.
  simdjson::dom::parser parser;
  simdjson::dom::object obj;
  if (text == nullptr || parser.parse(*text).get(obj) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  return simdjson::minify(obj);
}

// The user `user_id` names; it must be one the store knows, which is looked up under the lock.
Result<std::int64_t> readUser(const Call& call) { return call.integer("user_id"); }

// Shared by getChatMember and changeMember so that both refuse an unknown id with the same words.
Error unknownUser() { return badRequest("user not found"); }

Answer getChat(State& state, const Call& call) {
  Params args(call);
  auto id = args.take(readChat(state, call, "chat_id"));
  // The id may be used only after this check. Past it, chats.at relies on readChat having accepted
  // the chat, since at() throws for a key that is missing.
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  const Store& store = state.store;
  const StoredChat& c = store.chats.at(id);
  JsonWriter w;
  w.beginObject().key("id").integer(c.id).key("type").string(c.type);
  // A private chat has no title or permissions of its own here; its name comes from the options.
  if (c.type == "private") {
    w.key("first_name").string(state.options.ChatFirstName);
  } else {
    w.key("title").string(c.title).key("permissions").raw(c.permissions_json);
    if (c.is_forum) {
      w.key("is_forum").boolean(true);
    }
  }
  w.key("accent_color_id").integer(0).key("max_reaction_count").integer(11);
  if (!c.description.empty()) {
    w.key("description").string(c.description);
  }
  // setChatPhoto sets both ids and deleteChatPhoto clears both, so testing the small one covers
  // the big one too. Setting only one of them elsewhere would make files.at throw here.
  if (!c.photo_small_id.empty()) {
    const StoredFile& small = store.files.at(c.photo_small_id);
    const StoredFile& big = store.files.at(c.photo_big_id);
    w.key("photo").beginObject().key("small_file_id").string(small.file_id);
    w.key("small_file_unique_id").string(small.unique_id).key("big_file_id").string(big.file_id);
    w.key("big_file_unique_id").string(big.unique_id).endObject();
  }
  // A revoked link is passed over even if it is still marked primary, which happens when
  // revokeChatInviteLink hits the primary link: that call sets is_revoked and leaves is_primary
  // alone. The chat then shows no invite_link until a new one is exported.
  const auto primary = std::find_if(c.links.begin(), c.links.end(),
                                    [](const StoredInviteLink& l) { return l.is_primary && !l.is_revoked; });
  if (primary != c.links.end()) {
    w.key("invite_link").string(primary->link);
  }
  if (!c.pinned.empty()) {
    // Only the last pinned id is shown. If its message is no longer stored, the field is left out,
    // and earlier pins are not tried.
    if (auto m = store.messages.find(c.pinned.back()); m != store.messages.end()) {
      writeMessage(w.key("pinned_message"), state.options, store, m->second);
    }
  }
  w.endObject();
  return Answer::ok(completeRecord(state, "ChatFullInfo", w.text()));
}

Answer getChatMember(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readChat(state, call, "chat_id"));
  // Unlike args.integer, this read runs even when the chat was refused, because the argument is
  // evaluated before take is entered. take then drops the second error, so the chat's error is the
  // one reported.
  auto user = args.take(readUser(call));
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  if (state.store.user(user) == nullptr) {
    return Answer::failure(unknownUser());
  }
  const StoredChat& c = state.store.chats.at(chat);
  const auto it = c.members.find(user);
  // A known user without a record in this chat is reported as "left". The record is local, so
  // asking about somebody does not add them to the members.
  const StoredMember left{.user_id = user, .status = "left"};
  return Answer::ok(memberJSON(state, state.store, it == c.members.end() ? left : it->second));
}

Answer getChatAdministrators(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readChat(state, call, "chat_id"));
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  JsonWriter w;
  w.beginArray();
  for (const auto& [id, m] : state.store.chats.at(chat).members) {
    // The bot is listed as well when its own record has one of these two statuses. A chat with
    // neither status present answers an empty array.
    if (m.status == "creator" || m.status == "administrator") {
      w.raw(memberJSON(state, state.store, m));
    }
  }
  w.endArray();
  return Answer::ok(w.text());
}

Answer getChatMemberCount(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readChat(state, call, "chat_id"));
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  const auto& members = state.store.chats.at(chat).members;
  const auto count = std::count_if(members.begin(), members.end(), [](const auto& m) {
    // A restricted member counts only with stored permissions, the same test memberJSON uses
    // before it writes is_member. With one creator, one member, one "left" and one "kicked" record
    // the count is 2.
    return m.second.status != "left" && m.second.status != "kicked" &&
           (m.second.status != "restricted" || !m.second.permissions_json.empty());
  });
  return Answer::ok(std::to_string(count));
}

// A change of a group member other than the bot, under the lock; `change` may refuse.
template <class Change>
Answer changeMember(State& state, const Call& call, Change&& change) {
  // Every check runs before change is called: chat, known user, not the bot, not the owner.
  // Callers can therefore concentrate on their own status rules. Parameters a caller reads
  // beforehand, such as until_date, are judged earlier still, so their errors win over a wrong
  // chat_id.
  Params args(call);
  auto chat = args.take(readGroup(state, call, "chat_id"));
  auto user = args.take(readUser(call));
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  if (state.store.user(user) == nullptr) {
    return Answer::failure(unknownUser());
  }
  StoredChat& c = state.store.chats.at(chat);
  // Refused before the lookup below, so the bot's own record is never altered through this path;
  // leaveChat writes it directly.
  if (user == state.options.BotID) {
    return Answer::failure(badRequest("can't restrict self"));
  }
  // A user with no record starts as "left", so change sees one consistent type of input and needs
  // no case for a missing member. The existing record is kept when there is one.
  auto [it, fresh] = c.members.try_emplace(user, StoredMember{.user_id = user, .status = "left"});
  if (it->second.status == "creator") {
    return Answer::failure(badRequest("can't remove chat owner"));
  }
  // change works on the stored record itself, with the lock held. It must decide on refusal before
  // it writes, because only a record created just now is undone below; edits to an older record
  // would stay.
  if (Error err = change(it->second)) {
    if (fresh) {
      c.members.erase(it);
    }
    return Answer::failure(err);
  }
  return Answer::ok("true");
}

// An until_date: 0 (or under 30 seconds from now, or over 366 days) means forever.
std::int64_t untilDate(std::int64_t value) {
  const std::int64_t now = unixNow();
  // The two comparisons together form the condition of the conditional. With now at 1000, 1029
  // gives 0 and 1030 is kept; the default 0 also falls under the first comparison and stays 0.
  return value < now + 30 || value > now + 366 * 86400 ? 0 : value;
}

Answer banChatMember(State& state, const Call& call) {
  Params args(call);
  auto until = args.optionalInteger("until_date", 0);
  if (args.failed()) {
    return args.failure();
  }
  return changeMember(state, call, [&, &until = until](StoredMember& m) {
    // The whole record is replaced, so custom title, rights and permissions from the earlier
    // status disappear. The right side is built completely before it is assigned, which is why it
    // can still read m.user_id. A user who never joined can be banned too, since changeMember
    // supplies a "left" record.
    m = {.user_id = m.user_id, .status = "kicked", .until_date = untilDate(until)};
    return Error();
  });
}

Answer unbanChatMember(State& state, const Call& call) {
  // The error half is ignored because optionalFlag returns none; a missing or empty flag gives
  // false.
  const bool only_if_banned = call.optionalFlag("only_if_banned", false).value;
  return changeMember(state, call, [&](StoredMember& m) {
    // An unbanned user is not brought back; unbanning a member removes them, unless
    // only_if_banned says to leave members be.
    if (m.status == "kicked" || !only_if_banned) {
      // With only_if_banned set, an ordinary member is left as is and the call still answers true.
      // Without it, the same member ends up as "left".
      m = {.user_id = m.user_id, .status = "left"};
    }
    return Error();
  });
}

// The can_* members of a ChatPermissions object, without braces, for a restricted member:
// every permission of the record, false where the object does not grant it.
Result<std::string> readPermissions(const Call& call) {
  const std::optional<std::string> text = objectText(call.find("permissions"));
  if (!text) {
    return {{}, badRequest("can't parse permissions JSON object")};
  }
  // A second parse is needed because objectText hands back only text; its own parser and object
  // are gone by now.
  simdjson::dom::parser parser;
  simdjson::dom::object obj;
  if (parser.parse(*text).get(obj) != simdjson::SUCCESS) {
    return {{}, badRequest("can't parse permissions JSON object")};
  }
  JsonWriter w;
  w.beginObject();
  // The schema decides which names are written, so a key in the request that ChatPermissions does
  // not have is dropped. The record must exist in the schema, as its pointer is used directly.
  for (const SchemaField& f : Schema::get().type("ChatPermissions")->fields) {
    bool flag = false;
    // A permission that is absent and one that is not a boolean, such as "yes" or 1, end up the
    // same: false.
    if (obj[f.name].get(flag) != simdjson::SUCCESS) {
      flag = false;
    }
    w.key(f.name).boolean(flag);
  }
  // The text returned here keeps its braces. setChatPermissions stores it as a complete object,
  // which getChat inserts as a value, while restrictChatMember strips them before storing.
  return {w.endObject().take(), {}};
}

Answer restrictChatMember(State& state, const Call& call) {
  Params args(call);
  // Permissions and until_date are read before changeMember reads the chat and user, so with
  // several bad parameters a permissions error is reported first.
  auto permissions = args.take(readPermissions(call));
  auto until = args.optionalInteger("until_date", 0);
  if (args.failed()) {
    return args.failure();
  }
  return changeMember(state, call, [&, &permissions = permissions, &until = until](StoredMember& m) {
    if (m.status == "administrator") {
      return badRequest("can't restrict an administrator: demote them first");
    }
    // Only someone present can be restricted. This also catches a user seen for the first time,
    // whose new "left" record changeMember then removes again.
    if (m.status == "left" || m.status == "kicked") {
      return badRequest("user is not a member of the chat");
    }
    // permissions_json must be the bare members here, since memberJSON inserts them into an object
    // that is already open. An already restricted member gets the new set in full, not merged with
    // the old one.
    m = {.user_id = m.user_id,
         .status = "restricted",
         .permissions_json = membersOf(permissions),
         .until_date = untilDate(until)};
    return Error();
  });
}

Answer promoteChatMember(State& state, const Call& call) {
  // The flags are collected before the lock, from the call alone. Each field of the record is
  // written, true or false, so the stored text is complete and does not depend on what was granted
  // earlier.
  const SchemaType* rights = Schema::get().type("ChatAdministratorRights");
  JsonWriter w;
  w.beginObject().key("can_be_edited").boolean(true);
  bool any = false;
  for (const SchemaField& f : rights->fields) {
    const bool flag = call.optionalFlag(f.name, false).value;
    // is_anonymous is not counted as a right. A call with is_anonymous alone leaves any false and
    // demotes, while can_pin_messages set to true alone would promote if the record has that
    // field.
    any = any || (flag && f.name != "is_anonymous");
    w.key(f.name).boolean(flag);
  }
  const std::string granted = membersOf(w.endObject().text());
  return changeMember(state, call, [&](StoredMember& m) {
    if (m.status == "left" || m.status == "kicked") {
      return badRequest("user is not a member of the chat");
    }
    if (!any) {  // no right at all demotes
      if (m.status == "administrator") {
        // Only the id is carried over, so status returns to StoredMember's default and title and
        // rights are dropped. Someone who is not an administrator, for example a restricted
        // member, is left unchanged by the same call.
        m = {.user_id = m.user_id};
      }
      return Error();
    }
    // custom_title is copied over so that changing an administrator's rights does not lose the
    // title. Restrictions and an until_date are not copied and end with the promotion.
    m = {.user_id = m.user_id, .status = "administrator", .custom_title = m.custom_title, .rights_json = granted};
    return Error();
  });
}

Answer setChatAdministratorCustomTitle(State& state, const Call& call) {
  Params args(call);
  auto title = args.text("custom_title");
  if (args.failed()) {
    return args.failure();
  }
  // Length is measured in UTF-16 units, not bytes or characters: an emoji outside the basic plane
  // counts as 2, so eight of them fit and nine are refused.
  if (utf16Length(title) > 16) {
    return Answer::failure(badRequest("ADMIN_RANK_INVALID"));
  }
  return changeMember(state, call, [&, &title = title](StoredMember& m) {
    // The title is stored only for administrators; a later demotion or ban replaces the record and
    // the title goes with it.
    if (m.status != "administrator") {
      return badRequest("user is not an administrator");
    }
    m.custom_title = title;
    return Error();
  });
}

Answer setChatPermissions(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readGroup(state, call, "chat_id"));
  auto permissions = args.take(readPermissions(call));
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  // Replaces the chat's default set as a whole. Records of restricted members keep their own
  // permissions.
  state.store.chats.at(chat).permissions_json = permissions;
  return Answer::ok("true");
}

Answer setChatTitle(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readGroup(state, call, "chat_id"));
  auto title = args.text("title");
  if (args.failed()) {
    return args.failure();
  }
  if (utf16Length(title) > 128) {
    return Answer::failure(badRequest("chat title is too long"));
  }
  std::lock_guard lock(state.mutex);
  StoredChat& c = state.store.chats.at(chat);
  // Compared under the lock, against the title as it is at the moment of the change. An unchanged
  // title is an error, not a silent success.
  if (c.title == title) {
    return Answer::failure(badRequest("chat title is not modified"));
  }
  c.title = title;
  return Answer::ok("true");
}

Answer setChatDescription(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readGroup(state, call, "chat_id"));
  if (args.failed()) {
    return args.failure();
  }
  // The description is read with find, not args.text, because leaving it out or sending it empty
  // is allowed and clears it. That also means the UTF-8 check has to be made here by hand.
  const std::string* description = call.find("description");
  const std::string text = description == nullptr ? std::string() : *description;
  if (!isValidUTF8(text)) {
    return Answer::failure(badRequest("strings must be encoded in UTF-8"));
  }
  if (utf16Length(text) > 255) {
    return Answer::failure(badRequest("chat description is too long"));
  }
  std::lock_guard lock(state.mutex);
  StoredChat& c = state.store.chats.at(chat);
  // Clearing a description that is already empty falls under this rule too and is refused.
  if (c.description == text) {
    return Answer::failure(badRequest("chat description is not modified"));
  }
  c.description = text;
  return Answer::ok("true");
}

Answer setChatPhoto(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readGroup(state, call, "chat_id"));
  if (args.failed()) {
    return args.failure();
  }
  // Only an uploaded part counts. A "photo" sent as an ordinary field, such as a file id, is not
  // looked at and gives the error below.
  const UploadedFile* part = call.file("photo");
  if (part == nullptr) {
    return Answer::failure(badRequest("there is no photo in the request"));
  }
  if (part->bytes.empty()) {
    return Answer::failure(badRequest("file must be non-empty"));
  }
  std::lock_guard lock(state.mutex);
  Store& store = state.store;
  StoredChat& c = store.chats.at(chat);
  // The service makes a small and a big size; both are the uploaded picture here.
  // Both share the one copy of the bytes.
  const auto bytes = std::make_shared<const std::string>(part->bytes);
  // One pass per size gives each its own file_id and unique_id. The two ids in the chat must
  // always name files in the store, because getChat fetches them with at().
  for (std::string* id : {&c.photo_small_id, &c.photo_big_id}) {
    StoredFile f{.kind = FileKind::Photo, .bytes = bytes};
    f.file_id = newFileID(store, FileKind::Photo);
    f.unique_id = newUniqueID();
    *id = f.file_id;
    // The size has to be taken before the next line moves f into the map. file_bytes is the
    // running total for the stored files, so a file added without this step would be missing from
    // it.
    store.file_bytes += heldBytes(f);
    store.files.emplace(f.file_id, std::move(f));
  }
  return Answer::ok("true");
}

Answer deleteChatPhoto(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readGroup(state, call, "chat_id"));
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  StoredChat& c = state.store.chats.at(chat);
  if (c.photo_small_id.empty()) {
    return Answer::failure(badRequest("CHAT_NOT_MODIFIED"));
  }
  // Only the chat's references are cleared. The two stored files and the file_bytes total are not
  // touched.
  c.photo_small_id.clear();
  c.photo_big_id.clear();
  return Answer::ok("true");
}

Answer leaveChat(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readGroup(state, call, "chat_id"));
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  // The bot's record is overwritten with "left", not erased, and created if there was none. Any
  // rights the bot held go with the old record.
  state.store.chats.at(chat).members[state.options.BotID] = {.user_id = state.options.BotID, .status = "left"};
  state.left_group = true;
  return Answer::ok("true");
}

// ---- invite links and join requests ---------------------------------------------------

std::string linkJSON(const State& state, const StoredInviteLink& l) {
  // Reads the store for the creator, so callers hold the lock. The creator written is the bot for
  // every link.
  JsonWriter w;
  w.beginObject().key("invite_link").string(l.link).key("creator");
  writeUser(w, state.options, state.store, state.options.BotID);
  w.key("creates_join_request").boolean(l.creates_join_request).key("is_primary").boolean(l.is_primary);
  w.key("is_revoked").boolean(l.is_revoked);
  // An empty name and a 0 in expiry, limit or period stand for "not set", and the field is then
  // left out. The price is written only together with a period.
  if (!l.name.empty()) {
    w.key("name").string(l.name);
  }
  if (l.expire_date != 0) {
    w.key("expire_date").integer(l.expire_date);
  }
  if (l.member_limit != 0) {
    w.key("member_limit").integer(l.member_limit);
  }
  if (l.subscription_period != 0) {
    w.key("subscription_period").integer(l.subscription_period).key("subscription_price").integer(l.subscription_price);
  }
  w.endObject();
  return w.take();
}

// The counter makes each link distinct: at 7 the link ends in "standin7" and the counter moves to
// 8. Callers hold the lock, otherwise two calls could take the same number.
std::string newLink(Store& store) { return "https://t.me/+standin" + std::to_string(store.next_link_number++); }

// The optional settings of a link a call gives: name, expiry, member limit, join requests.
Error readLinkSettings(const Call& call, StoredInviteLink& l, bool subscription) {
  if (const std::string* name = call.find("name")) {
    if (utf16Length(*name) > 32) {
      return badRequest("invite link name is too long");
    }
    l.name = *name;
  }
  // For a subscription link the name is the only setting read here; expiry, limit and join
  // requests in the call are ignored.
  if (subscription) {
    return {};
  }
  // The link's present values serve as fallbacks, so an edit changes only what the call gives. For
  // a new link they are the record's defaults.
  auto [expire, expire_err] = call.optionalInteger("expire_date", l.expire_date);
  auto [limit, limit_err] = call.optionalInteger("member_limit", l.member_limit);
  if (expire_err || limit_err) {
    return expire_err ? expire_err : limit_err;
  }
  // 0 passes because it means no limit, although the error text names 1 as the lowest value.
  // Sending 0 is thus the way to remove a limit from an existing link.
  if (limit < 0 || limit > 99999) {
    return badRequest("member_limit must be between 1 and 99999");
  }
  l.expire_date = expire;
  l.member_limit = limit;
  l.creates_join_request = call.optionalFlag("creates_join_request", l.creates_join_request).value;
  // Tested on the merged values, not just on what the call sent. A link with limit 5 is refused
  // when only creates_join_request is turned on; sending member_limit 0 along with it works. By
  // now l has already been written to, so a caller with a stored link must pass a copy.
  if (l.creates_join_request && l.member_limit != 0) {
    return badRequest("member limit can't be specified for links requiring administrator approval");
  }
  return {};
}

Answer exportChatInviteLink(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readGroup(state, call, "chat_id"));
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  StoredChat& c = state.store.chats.at(chat);
  // Old links stay in the list as revoked, so changeLink can still find them. Clearing is_primary
  // keeps at most one primary link after the push below.
  for (StoredInviteLink& l : c.links) {
    if (l.is_primary) {
      l.is_primary = false;
      l.is_revoked = true;  // a new primary link revokes the old one
    }
  }
  c.links.push_back({.link = newLink(state.store), .is_primary = true});
  JsonWriter w;
  // string() writes the link as a quoted JSON string, which Answer::ok needs since it inserts its
  // argument raw.
  w.string(c.links.back().link);
  return Answer::ok(w.text());
}

Answer createLink(State& state, const Call& call, bool subscription) {
  Params args(call);
  auto chat = args.take(readGroup(state, call, "chat_id"));
  if (args.failed()) {
    return args.failure();
  }
  StoredInviteLink l;
  // l is a local record at this point, so a refusal after some fields were set leaves nothing
  // behind.
  args.keep(readLinkSettings(call, l, subscription));
  if (args.failed()) {
    return args.failure();
  }
  // Both values are required for a subscription, and the period's error is reported before the
  // price's. Price 1 and price 10000 are both accepted.
  if (subscription) {
    auto [period, period_err] = call.integer("subscription_period");
    auto [price, price_err] = call.integer("subscription_price");
    if (period_err || price_err) {
      return Answer::failure(period_err ? period_err : price_err);
    }
    if (period != 2592000) {
      return Answer::failure(badRequest("subscription_period must be 2592000"));
    }
    if (price < 1 || price > 10000) {
      return Answer::failure(badRequest("subscription_price must be 1 to 10000"));
    }
    l.subscription_period = period;
    l.subscription_price = price;
  }
  std::lock_guard lock(state.mutex);
  // The number is taken only after all checks have passed, so a refused call does not use one up.
  l.link = newLink(state.store);
  StoredChat& c = state.store.chats.at(chat);
  c.links.push_back(std::move(l));
  // l was moved into the list, so the answer is written from the stored link and not from l.
  return Answer::ok(linkJSON(state, c.links.back()));
}

Answer createChatInviteLink(State& state, const Call& call) { return createLink(state, call, false); }
Answer createChatSubscriptionInviteLink(State& state, const Call& call) { return createLink(state, call, true); }

// A change of a link the bot made in the group; `change` may refuse.
template <class Change>
Answer changeLink(State& state, const Call& call, Change&& change) {
  // Finds the link by its exact text in the given chat; a link belonging to another chat counts as
  // unknown. Revoked links are found as well. On success the answer is the full link as it stands
  // after the change.
  Params args(call);
  auto chat = args.take(readGroup(state, call, "chat_id"));
  auto link = args.text("invite_link");
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  StoredChat& c = state.store.chats.at(chat);
  const auto it = std::find_if(c.links.begin(), c.links.end(),
                               [&, &link = link](const StoredInviteLink& l) { return l.link == link; });
  if (it == c.links.end()) {
    return Answer::failure(badRequest("INVITE_HASH_EXPIRED"));
  }
  // change gets the stored link itself with the lock held. Nothing is rolled back on refusal, so
  // change must leave the link as it was when it returns an error.
  args.keep(change(*it));
  if (args.failed()) {
    return args.failure();
  }
  return Answer::ok(linkJSON(state, *it));
}

Answer editChatInviteLink(State& state, const Call& call) {
  return changeLink(state, call, [&](StoredInviteLink& l) {
    if (l.subscription_period != 0) {
      return badRequest("can't edit a subscription link's settings other than its name");
    }
    // The copy is needed because readLinkSettings can fail after it has set some fields. Assigning
    // it back only on success makes the edit all or nothing.
    StoredInviteLink edited = l;
    if (Error err = readLinkSettings(call, edited, false)) {
      return err;
    }
    l = std::move(edited);
    return Error();
  });
}

Answer editChatSubscriptionInviteLink(State& state, const Call& call) {
  return changeLink(state, call, [&](StoredInviteLink& l) {
    if (l.subscription_period == 0) {
      return badRequest("the link is not a subscription link");
    }
    // Working directly on the stored link is fine in this mode: the one possible error, a name
    // that is too long, is returned before anything is written.
    return readLinkSettings(call, l, true);
  });
}

Answer revokeChatInviteLink(State& state, const Call& call) {
  return changeLink(state, call, [](StoredInviteLink& l) {
    // Revoking twice succeeds both times. is_primary stays set, and getChat skips the link because
    // it tests both flags.
    l.is_revoked = true;
    return Error();
  });
}

// A join request the chat holds (from a chat_join_request update), approved or declined.
Answer answerJoinRequest(State& state, const Call& call, bool approve) {
  Params args(call);
  auto chat = args.take(readGroup(state, call, "chat_id"));
  auto user = args.integer("user_id");
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  StoredChat& c = state.store.chats.at(chat);
  // erase both tests for the request and uses it up, so a second approval or decline of the same
  // user is refused.
  if (c.join_requests.erase(user) == 0) {
    return Answer::failure(badRequest("HIDE_REQUESTER_MISSING"));
  }
  if (approve) {
    // Approval replaces any earlier record, for example "left", with a new one in StoredMember's
    // default status. A decline only removes the request and leaves the members alone.
    c.members[user] = {.user_id = user};
  }
  return Answer::ok("true");
}

Answer approveChatJoinRequest(State& state, const Call& call) { return answerJoinRequest(state, call, true); }
Answer declineChatJoinRequest(State& state, const Call& call) { return answerJoinRequest(state, call, false); }

// ---- forum topics ---------------------------------------------------------------------

// The forum group and a topic of it under the lock; `change` may refuse.
template <class Change>
Answer changeTopic(State& state, const Call& call, Change&& change) {
  // A topic is looked up by message_thread_id within its own chat, so the same id in another group
  // does not match. The answer is a plain true, not the topic.
  Params args(call);
  auto chat = args.take(readGroup(state, call, "chat_id"));
  auto thread = args.integer("message_thread_id");
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  StoredChat& c = state.store.chats.at(chat);
  const auto it = c.topics.find(thread);
  if (it == c.topics.end()) {
    return Answer::failure(badRequest("message thread not found"));
  }
  // The topic may be gone after this call, since deleteForumTopic erases it from inside change.
  // Neither it nor it->second may be used from here on.
  args.keep(change(c, it->second));
  if (args.failed()) {
    return args.failure();
  }
  return Answer::ok("true");
}

Answer createForumTopic(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(readGroup(state, call, "chat_id"));
  auto name = args.text("name");
  if (args.failed()) {
    return args.failure();
  }
  if (utf16Length(name) > 128) {
    return Answer::failure(badRequest("TOPIC_TITLE_INVALID"));
  }
  // Read only after the name has been checked, so a name that is too long is reported ahead of a
  // malformed color. The default is the first entry of the table below and always passes it.
  auto color = args.optionalInteger("icon_color", 7322096);
  if (args.failed()) {
    return args.failure();
  }
  static constexpr std::int64_t kColors[] = {7322096, 16766590, 13338331, 9367192, 16749490, 16478047};
  if (std::find(std::begin(kColors), std::end(kColors), color) == std::end(kColors)) {
    return Answer::failure(badRequest("TOPIC_COLOR_INVALID"));
  }
  std::lock_guard lock(state.mutex);
  Store& store = state.store;
  // A topic is named by the id of the service message that opens it.
  StoredTopic topic{.id = store.next_message_id++, .name = name, .icon_color = color};
  if (const std::string* emoji = call.find("icon_custom_emoji_id")) {
    topic.icon_custom_emoji_id = *emoji;
  }
  StoredChat& c = store.chats.at(chat);
  // The answer is written before the topic is moved into the map, because its name and emoji
  // strings are no longer usable afterwards.
  JsonWriter w;
  w.beginObject().key("message_thread_id").integer(topic.id).key("name").string(topic.name);
  w.key("icon_color").integer(topic.icon_color);
  if (!topic.icon_custom_emoji_id.empty()) {
    w.key("icon_custom_emoji_id").string(topic.icon_custom_emoji_id);
  }
  w.endObject();
  c.topics.emplace(topic.id, std::move(topic));
  return Answer::ok(w.text());
}

Answer editForumTopic(State& state, const Call& call) {
  const std::string* name = call.find("name");
  const std::string* emoji = call.find("icon_custom_emoji_id");
  // Checked before the chat and the topic are looked up, so this error comes first even when the
  // topic does not exist.
  if (name != nullptr && utf16Length(*name) > 128) {
    return Answer::failure(badRequest("TOPIC_TITLE_INVALID"));
  }
  return changeTopic(state, call, [&](StoredChat&, StoredTopic& t) {
    const StoredTopic before = t;
    // An empty name means "keep the name", whereas an empty icon_custom_emoji_id below is taken
    // literally and removes the icon.
    if (name != nullptr && !name->empty()) {
      t.name = *name;
    }
    if (emoji != nullptr) {
      t.icon_custom_emoji_id = *emoji;
    }
    // Sending the values the topic already has counts as no change. When this refuses, both fields
    // equal the copy, so there is nothing to undo.
    if (t.name == before.name && t.icon_custom_emoji_id == before.icon_custom_emoji_id) {
      return badRequest("TOPIC_NOT_MODIFIED");
    }
    return Error();
  });
}

Answer closeForumTopic(State& state, const Call& call) {
  return changeTopic(state, call, [](StoredChat&, StoredTopic& t) {
    // Closing is not repeatable: a topic that is already closed is refused, and reopenForumTopic
    // mirrors this for an open one.
    if (t.closed) {
      return badRequest("TOPIC_NOT_MODIFIED");
    }
    t.closed = true;
    return Error();
  });
}

Answer reopenForumTopic(State& state, const Call& call) {
  return changeTopic(state, call, [](StoredChat&, StoredTopic& t) {
    if (!t.closed) {
      return badRequest("TOPIC_NOT_MODIFIED");
    }
    t.closed = false;
    return Error();
  });
}

// deleteForumTopic: the topic goes with its messages.
Answer deleteForumTopic(State& state, const Call& call) {
  return changeTopic(state, call, [&](StoredChat& c, StoredTopic& t) {
    // Copied because t lives inside c.topics and ends with the erase below.
    const std::int64_t id = t.id;
    std::erase_if(state.store.messages,
                  [&](const auto& m) { return m.second.chat_id == c.id && m.second.thread_id == id; });
    // Must follow the removal of the messages, since it drops each pinned id that no longer has
    // one. In the other order the topic's pins would survive and point at nothing.
    std::erase_if(c.pinned, [&](std::int64_t m) { return !state.store.messages.contains(m); });
    c.topics.erase(id);
    return Error();
  });
}

Answer unpinAllForumTopicMessages(State& state, const Call& call) {
  return changeTopic(state, call, [&](StoredChat& c, StoredTopic& t) {
    std::erase_if(c.pinned, [&](std::int64_t m) {
      const auto it = state.store.messages.find(m);
      // The message has to be looked up to learn its topic. A pinned id whose message is not
      // stored cannot be assigned to this topic and stays in the list.
      return it != state.store.messages.end() && it->second.thread_id == t.id;
    });
    return Error();
  });
}

// ---- the bot's profile ----------------------------------------------------------------

// A language code: "" or two lower-case letters.
Result<std::string> readLanguage(const Call& call) {
  const std::string* v = call.find("language_code");
  if (v == nullptr || v->empty()) {
    // Absent and empty both mean "all languages", and the empty code becomes the last part of the
    // storage keys.
    return {"", {}};
  }
  // "en" passes; "EN", "eng" and "e1" are refused. The form alone is tested, not whether such a
  // language exists.
  if (v->size() != 2 || !std::all_of(v->begin(), v->end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
    return {"", badRequest("language code is invalid")};
  }
  return {*v, {}};
}

// The key of a command scope: its type, with the chat and user it names.
Result<std::string> scopeKey(const State& state, const Call& call) {
  const std::string* v = call.find("scope");
  if (v == nullptr || v->empty()) {
    return {"default", {}};
  }
  // Examples of the keys built here: no scope gives "default", a chat scope for chat 5 gives
  // "chat:5", and a chat_member scope for user 7 in it gives "chat_member:5:7". The chats and
  // users are read from the state, so callers hold the lock.
  simdjson::dom::parser parser;
  simdjson::dom::object scope;
  std::string_view type;
  if (parser.parse(*v).get(scope) != simdjson::SUCCESS || scope["type"].get(type) != simdjson::SUCCESS) {
    return {"", badRequest("can't parse BotCommandScope JSON object")};
  }
  std::string key(type);
  if (type == "chat" || type == "chat_administrators" || type == "chat_member") {
    std::int64_t chat = 0;
    if (scope["chat_id"].get(chat) != simdjson::SUCCESS || !state.hasChat(chat)) {
      return {"", badRequest("chat not found")};
    }
    // Only the plain "chat" scope may name the private chat; the other two depend on
    // administrators or members.
    if (type != "chat" && chat == state.options.ChatID) {
      return {"", badRequest("can't use this scope in a private chat")};
    }
    key += ":" + std::to_string(chat);
  }
  if (type == "chat_member") {
    std::int64_t user = 0;
    if (scope["user_id"].get(user) != simdjson::SUCCESS || state.store.user(user) == nullptr) {
      return {"", badRequest("user not found")};
    }
    key += ":" + std::to_string(user);
  }
  // A type outside the three chat-bound ones is its own key, without ids.
  return {key, {}};
}

Result<std::string> commandsKey(const State& state, const Call& call) {
  // Scope and language are joined with "/", so the default scope gives "default/" for all
  // languages and "default/en" for English. The scope's error is reported before the language's.
  auto [scope, scope_err] = scopeKey(state, call);
  if (scope_err) {
    return {"", scope_err};
  }
  auto [language, language_err] = readLanguage(call);
  return {scope + "/" + language, language_err};
}

Answer setMyCommands(State& state, const Call& call) {
  Params args(call);
  simdjson::dom::parser parser;
  // list and the string views taken from it point into parser, so parser has to live until the
  // function ends.
  simdjson::dom::array list;
  const std::string* v = call.find("commands");
  if (v == nullptr || parser.parse(*v).get(list) != simdjson::SUCCESS) {
    return Answer::failure(badRequest("can't parse commands JSON array"));
  }
  if (list.size() > 100) {
    return Answer::failure(badRequest("too many commands"));
  }
  JsonWriter w;
  w.beginArray();
  // Catches a command named twice in one call, which is refused with the same error as a badly
  // formed name. Nothing is stored until the whole list has passed.
  std::unordered_set<std::string> seen;
  for (simdjson::dom::element c : list) {
    std::string_view command, description;
    if (c["command"].get(command) != simdjson::SUCCESS || c["description"].get(description) != simdjson::SUCCESS) {
      return Answer::failure(badRequest("can't parse commands JSON array"));
    }
    const bool shaped =
        !command.empty() && command.size() <= 32 && std::all_of(command.begin(), command.end(), [](char ch) {
          return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
        });
    // "start_2" is accepted; "Start", "/start" and a name of 33 characters are not.
    if (!shaped || !seen.emplace(command).second) {
      return Answer::failure(badRequest("BOT_COMMAND_INVALID"));
    }
    if (description.empty() || utf16Length(description) > 256) {
      return Answer::failure(badRequest("BOT_COMMAND_DESCRIPTION_INVALID"));
    }
    // The stored text is built anew from these two values, so other members of the request's
    // objects are not kept.
    w.beginObject().key("command").string(command).key("description").string(description).endObject();
  }
  w.endArray();
  // The lock is taken before commandsKey, which reads chats and users. Scope and language are thus
  // judged last, after the list itself.
  std::lock_guard lock(state.mutex);
  auto key = args.take(commandsKey(state, call));
  if (args.failed()) {
    return args.failure();
  }
  // An empty list deletes the entry, just as deleteMyCommands does.
  if (list.size() == 0) {
    state.store.commands.erase(key);
  } else {
    state.store.commands[key] = w.take();
  }
  return Answer::ok("true");
}

Answer getMyCommands(State& state, const Call& call) {
  Params args(call);
  std::lock_guard lock(state.mutex);
  auto key = args.take(commandsKey(state, call));
  if (args.failed()) {
    return args.failure();
  }
  const auto it = state.store.commands.find(key);
  // Looks up exactly this scope and language. There is no fallback to another language or to the
  // default scope, in contrast to getBotText.
  return Answer::ok(it == state.store.commands.end() ? "[]" : it->second);
}

Answer deleteMyCommands(State& state, const Call& call) {
  Params args(call);
  std::lock_guard lock(state.mutex);
  auto key = args.take(commandsKey(state, call));
  if (args.failed()) {
    return args.failure();
  }
  // Erasing a key that was never set is no error, so the call can be repeated.
  state.store.commands.erase(key);
  return Answer::ok("true");
}

// setMyName, setMyDescription, setMyShortDescription: one text per language, "" removes it.
Answer setBotText(State& state, const Call& call, std::string_view field, std::int64_t limit) {
  Params args(call);
  auto language = args.take(readLanguage(call));
  if (args.failed()) {
    return args.failure();
  }
  // A missing field is treated like an empty one and removes the text for that language.
  const std::string* v = call.find(field);
  const std::string text = v == nullptr ? std::string() : *v;
  if (!isValidUTF8(text)) {
    return Answer::failure(badRequest("strings must be encoded in UTF-8"));
  }
  if (utf16Length(text) > limit) {
    return Answer::failure(badRequest(std::string(field) + " is too long"));
  }
  std::lock_guard lock(state.mutex);
  // All three kinds of text share one map, kept apart by the field: "name/en" is the English name,
  // "name/" the one for all languages. getBotText builds its keys the same way, so both must
  // change together.
  const std::string key = std::string(field) + "/" + language;
  if (text.empty()) {
    state.store.bot_texts.erase(key);
  } else {
    state.store.bot_texts[key] = text;
  }
  return Answer::ok("true");
}

// The text for the language, else the one for all languages, else `fallback`.
Answer getBotText(State& state, const Call& call, std::string_view field, const std::string& fallback) {
  Params args(call);
  auto language = args.take(readLanguage(call));
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  const auto& texts = state.store.bot_texts;
  auto it = texts.find(std::string(field) + "/" + language);
  // With only "name/" stored, a request for "de" misses "name/de" and gets the general text. Since
  // setBotText never stores an empty text, removing the German one brings the general one back.
  if (it == texts.end()) {
    it = texts.find(std::string(field) + "/");
  }
  JsonWriter w;
  // The field name doubles as the key of the answer, so for getMyName the result is an object with
  // "name".
  w.beginObject().key(field).string(it == texts.end() ? fallback : it->second).endObject();
  return Answer::ok(w.text());
}

Answer setMyName(State& state, const Call& call) { return setBotText(state, call, "name", 64); }
Answer getMyName(State& state, const Call& call) { return getBotText(state, call, "name", state.options.BotFirstName); }
Answer setMyDescription(State& state, const Call& call) { return setBotText(state, call, "description", 512); }
Answer getMyDescription(State& state, const Call& call) { return getBotText(state, call, "description", ""); }
Answer setMyShortDescription(State& state, const Call& call) {
  return setBotText(state, call, "short_description", 120);
}
Answer getMyShortDescription(State& state, const Call& call) {
  return getBotText(state, call, "short_description", "");
}

// The private chat the menu button call names, 0 for the default button.
Result<std::int64_t> menuChat(const State& state, const Call& call) {
  // Uses only the options, which is why it is called without the lock. A chat_id of 0 is the same
  // as none.
  auto [chat, err] = call.optionalInteger("chat_id", 0);
  if (err) {
    return {0, err};
  }
  // Buttons exist only for the configured private chat; a group's id is refused as not found.
  if (chat != 0 && chat != state.options.ChatID) {
    return {0, badRequest("chat not found")};
  }
  return {chat, {}};
}

Answer setChatMenuButton(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(menuChat(state, call));
  if (args.failed()) {
    return args.failure();
  }
  // Stays empty when no button is given. Storing the empty text removes the setting, so that
  // getChatMenuButton goes on to the next one in line.
  std::string button;
  if (const std::string* v = call.find("menu_button"); v != nullptr && !v->empty()) {
    const std::optional<std::string> obj = objectText(v);
    if (!obj) {
      return Answer::failure(badRequest("can't parse menu button JSON object"));
    }
    button = *obj;
  }
  // One assignment serves both cases, as the conditional picks which stored string is written.
  // chats.at is reached only for the private chat that menuChat let through.
  std::lock_guard lock(state.mutex);
  (chat == 0 ? state.store.default_menu_button_json : state.store.chats.at(chat).menu_button_json) = button;
  return Answer::ok("true");
}

// getChatMenuButton: the chat's own button, else the default one, else the commands list.
Answer getChatMenuButton(State& state, const Call& call) {
  Params args(call);
  auto chat = args.take(menuChat(state, call));
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  const Store& store = state.store;
  // Taken as a copy so that the default can replace it without changing the chat's stored button.
  std::string button = chat == 0 ? "" : store.chats.at(chat).menu_button_json;
  if (button.empty()) {
    button = store.default_menu_button_json;
  }
  return Answer::ok(button.empty() ? R"({"type":"commands"})" : button);
}

Answer setMyDefaultAdministratorRights(State& state, const Call& call) {
  const bool channels = call.optionalFlag("for_channels", false).value;
  // Left empty when the call gives no rights, which resets the stored default. Group and channel
  // rights are kept separately, and for_channels selects which of them is written.
  std::string rights;
  if (const std::string* v = call.find("rights"); v != nullptr && !v->empty()) {
    const std::optional<std::string> obj = objectText(v);
    if (!obj) {
      return Answer::failure(badRequest("can't parse rights JSON object"));
    }
    rights = *obj;
  }
  std::lock_guard lock(state.mutex);
  (channels ? state.store.default_channel_rights_json : state.store.default_rights_json) = rights;
  return Answer::ok("true");
}

Answer getMyDefaultAdministratorRights(State& state, const Call& call) {
  const bool channels = call.optionalFlag("for_channels", false).value;
  std::lock_guard lock(state.mutex);
  // The reference points into the store, so the lock must be held as long as it is used.
  const std::string& rights = channels ? state.store.default_channel_rights_json : state.store.default_rights_json;
  // Rights never set are all false; the record's required flags are filled in.
  const std::string given = rights.empty() ? "{}" : rights;
  simdjson::dom::parser parser;
  simdjson::dom::object obj;
  if (parser.parse(given).get(obj) != simdjson::SUCCESS) {
    return Answer::failure(500, "Internal Server Error");
  }
  JsonWriter w;
  w.beginObject();
  for (const SchemaField& f : Schema::get().type("ChatAdministratorRights")->fields) {
    bool flag = false;
    // A right that was stored as a boolean is written as given. One that was not is written as
    // false if the record requires it and left out if it is optional.
    if (obj[f.name].get(flag) == simdjson::SUCCESS || f.required) {
      w.key(f.name).boolean(flag);
    }
  }
  w.endObject();
  return Answer::ok(w.text());
}

// answerCall looks handlers up by the schema's spelling, so each name must match it exactly. A
// method without a handler is not refused but answered by answerFromSchema, so a forgotten row
// shows up as a generic answer, not as an error.
constexpr Method kChatMethods[] = {
    {"getChat", &getChat},
    {"getChatMember", &getChatMember},
    {"getChatAdministrators", &getChatAdministrators},
    {"getChatMemberCount", &getChatMemberCount},
    {"banChatMember", &banChatMember},
    {"unbanChatMember", &unbanChatMember},
    {"restrictChatMember", &restrictChatMember},
    {"promoteChatMember", &promoteChatMember},
    {"setChatAdministratorCustomTitle", &setChatAdministratorCustomTitle},
    {"setChatPermissions", &setChatPermissions},
    {"setChatTitle", &setChatTitle},
    {"setChatDescription", &setChatDescription},
    {"setChatPhoto", &setChatPhoto},
    {"deleteChatPhoto", &deleteChatPhoto},
    {"leaveChat", &leaveChat},
    {"exportChatInviteLink", &exportChatInviteLink},
    {"createChatInviteLink", &createChatInviteLink},
    {"createChatSubscriptionInviteLink", &createChatSubscriptionInviteLink},
    {"editChatInviteLink", &editChatInviteLink},
    {"editChatSubscriptionInviteLink", &editChatSubscriptionInviteLink},
    {"revokeChatInviteLink", &revokeChatInviteLink},
    {"approveChatJoinRequest", &approveChatJoinRequest},
    {"declineChatJoinRequest", &declineChatJoinRequest},
    {"createForumTopic", &createForumTopic},
    {"editForumTopic", &editForumTopic},
    {"closeForumTopic", &closeForumTopic},
    {"reopenForumTopic", &reopenForumTopic},
    {"deleteForumTopic", &deleteForumTopic},
    {"unpinAllForumTopicMessages", &unpinAllForumTopicMessages},
    {"setMyCommands", &setMyCommands},
    {"getMyCommands", &getMyCommands},
    {"deleteMyCommands", &deleteMyCommands},
    {"setMyName", &setMyName},
    {"getMyName", &getMyName},
    {"setMyDescription", &setMyDescription},
    {"getMyDescription", &getMyDescription},
    {"setMyShortDescription", &setMyShortDescription},
    {"getMyShortDescription", &getMyShortDescription},
    {"setChatMenuButton", &setChatMenuButton},
    {"getChatMenuButton", &getChatMenuButton},
    {"setMyDefaultAdministratorRights", &setMyDefaultAdministratorRights},
    {"getMyDefaultAdministratorRights", &getMyDefaultAdministratorRights},
};

}  // namespace

// The span refers to a constexpr array at namespace scope, so it stays valid for the whole run.
std::span<const Method> chatMethods() { return kChatMethods; }

// Reads the user from the store, so the caller holds the lock. The record is built from what is
// stored and then handed to completeRecord under the type that fits the status.
std::string memberJSON(const State& state, const Store& store, const StoredMember& m) {
  JsonWriter w;
  w.beginObject().key("status").string(m.status).key("user");
  writeUser(w, state.options, store, m.user_id);
  // Rights and permissions are stored as bare members and go straight into the open object. Text
  // that still had its braces would break the JSON here.
  if (!m.rights_json.empty()) {
    w.raw(m.rights_json);
  }
  if (!m.permissions_json.empty()) {
    w.raw(m.permissions_json);
    // Written only alongside stored permissions, in line with getChatMemberCount, which counts a
    // restricted user only when there are some.
    w.key("is_member").boolean(true);
  }
  if (!m.custom_title.empty()) {
    w.key("custom_title").string(m.custom_title);
  }
  // Banned and restricted members get the field even when it is 0, meaning forever; for other
  // statuses it appears only when set.
  if (m.status == "kicked" || m.status == "restricted" || m.until_date != 0) {
    w.key("until_date").integer(m.until_date);
  }
  w.endObject();
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"creator", "ChatMemberOwner"}, {"administrator", "ChatMemberAdministrator"},
      {"member", "ChatMemberMember"}, {"restricted", "ChatMemberRestricted"},
      {"left", "ChatMemberLeft"},     {"kicked", "ChatMemberBanned"},
  };
  // The starting value stays in place for a status the table does not list, so there is always a
  // type to complete the record with.
  std::string_view type = "ChatMemberMember";
  for (const auto& [status, name] : kTypes) {
    if (status == m.status) {
      type = name;
    }
  }
  return completeRecord(state, type, w.text());
}

}  // namespace larkwire::standin::detail
