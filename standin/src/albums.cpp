// Albums: sendMediaGroup.
#include <simdjson.h>

#include <algorithm>

#include "bad_request.hpp"
#include "files.hpp"
#include "json_writer.hpp"
#include "media.hpp"
#include "methods.hpp"
#include "sending.hpp"

namespace larkwire::standin::detail {

namespace {

// 2 to 10 photos and videos, or documents, or audio files; the messages share a media_group_id.
Answer sendMediaGroup(State& state, const Call& call) {
  Params args(call);
  auto out = args.take(readOutgoing(state, call));
  if (args.failed()) {
    return args.failure();
  }
  // The parser owns the memory that list and its elements point into, so it must outlive them and
  // must not parse anything else while they are in use.
  simdjson::dom::parser parser;
  simdjson::dom::array list;
  const std::string* media = call.find("media");
  if (media == nullptr || parser.parse(*media).get(list) != simdjson::SUCCESS) {
    return Answer::failure(badRequest("can't parse media JSON array"));
  }
  if (list.size() < 2 || list.size() > 10) {
    return Answer::failure(badRequest("wrong number of media in the album: it must hold 2 to 10"));
  }
  // Every item is read before the lock is taken, so a malformed one is refused without touching
  // the store.
  std::vector<MediaItem> items;
  for (simdjson::dom::element item : list) {
    auto read = args.take(readMediaItem(call, item));
    if (args.failed()) {
      return args.failure();
    }
    items.push_back(std::move(read));
  }
  // True when the album holds the kind next to any other: two documents give false, a document and
  // a photo give true. An animation is refused even among its own kind.
  const auto mixes = [&](FileKind kind) {
    return std::any_of(items.begin(), items.end(), [&](const MediaItem& i) { return i.kind == kind; }) &&
           std::any_of(items.begin(), items.end(), [&](const MediaItem& i) { return i.kind != kind; });
  };
  if (mixes(FileKind::Document) || mixes(FileKind::Audio) ||
      std::any_of(items.begin(), items.end(), [](const MediaItem& i) { return i.kind == FileKind::Animation; })) {
    return Answer::failure(
        badRequest("documents and audio files can be only grouped with their own kind; "
                   "photos only with videos"));
  }
  // Held until the return, so the checks, the new ids and the stored messages all see the same
  // state.
  std::lock_guard lock(state.mutex);
  Store& store = state.store;
  args.keep(checkThread(store, out.chat, out.thread));
  if (args.failed()) {
    return args.failure();
  }
  // With reply_anyway set, a missing target is no error; the loop below then leaves reply_to
  // unset.
  if (out.reply_to != 0 && store.message(out.chat, out.reply_to) == nullptr && !out.reply_anyway) {
    return Answer::failure(badRequest("message to be replied not found"));
  }
  // With the counter at 5 the id is "13000000000000005", shared by every message of this album.
  const std::string group = std::to_string(13000000000000000 + store.next_media_group++);
  // Messages collect here without ids, and enter the store only once all are filled, so a failing
  // item leaves no partial album among the messages.
  std::vector<StoredMessage> made;
  for (MediaItem& item : items) {
    StoredMessage m{.chat_id = out.chat, .thread_id = out.thread, .media_group_id = group};
    if (out.reply_to != 0 && store.message(out.chat, out.reply_to) != nullptr) {
      m.reply_to = out.reply_to;
    }
    args.keep(fillMedia(store, state.options.MaxStoredFileBytes, m, item));
    if (args.failed()) {
      return args.failure();
    }
    made.push_back(std::move(m));
  }
  JsonWriter w;
  w.beginArray();
  for (StoredMessage& m : made) {
    m.id = store.next_message_id++;
    m.date = unixNow();
    // m is moved into the map, so the answer is written from the stored message that emplace
    // returns, not from m.
    writeMessage(w, state.options, store, store.messages.emplace(m.id, std::move(m)).first->second);
  }
  w.endArray();
  return Answer::ok(w.text());
}

constexpr Method kAlbumMethods[] = {
    {"sendMediaGroup", &sendMediaGroup},
};

}  // namespace

std::span<const Method> albumMethods() { return kAlbumMethods; }

}  // namespace larkwire::standin::detail
