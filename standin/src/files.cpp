// Files: reading a file parameter (an upload, a URL or a file id), storing it, the file
// sending methods, InputMedia records, getFile and profile photos.
#include "files.hpp"

#include <simdjson.h>

#include <algorithm>
#include <optional>

#include "ascii.hpp"
#include "bad_request.hpp"
#include "json_writer.hpp"
#include "media.hpp"
#include "methods.hpp"
#include "sending.hpp"
#include "text.hpp"

namespace larkwire::standin::detail {

bool hasCaption(FileKind kind) { return kind != FileKind::Sticker && kind != FileKind::VideoNote; }

namespace {

// An http or https URL with a host and no spaces or control bytes; the service takes it
// without fetching it.
bool isHttpURL(std::string_view text) {
  const std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || text.size() > kMaxURL) {
    return false;
  }
  const std::string_view scheme = text.substr(0, scheme_end);
  if (!equalsNoCase(scheme, "http") && !equalsNoCase(scheme, "https")) {
    return false;
  }
  const std::string_view rest = text.substr(scheme_end + 3);
  const std::size_t host_end = rest.find_first_of("/?#");
  if (rest.substr(0, host_end).empty()) {
    return false;
  }
  return std::none_of(text.begin(), text.end(), [](char c) { return c == ' ' || isControl(c); });
}

}  // namespace

Result<FileSource> fileSource(const Call& call, std::string_view field) {
  constexpr std::string_view kAttach = "attach://";
  const std::string* text = call.find(field);
  auto count = [&](std::string_view name) {
    return std::count_if(call.files().begin(), call.files().end(),
                         [&](const UploadedFile& f) { return f.field == name; });
  };
  if (text != nullptr && text->starts_with(kAttach)) {
    const std::string_view name = std::string_view(*text).substr(kAttach.size());
    const UploadedFile* part = name.empty() ? nullptr : call.file(name);
    if (part == nullptr) {
      return {{},
              badRequest("file " + std::string(field) + " must be uploaded as the part \"" + std::string(name) +
                         "\" of the request")};
    }
    if (count(name) > 1) {
      return {{}, badRequest("more than one " + std::string(name) + " in the request")};
    }
    return {{.part = part}, {}};
  }
  const auto parts = count(field);
  if (parts > 1 || (parts == 1 && text != nullptr && !text->empty())) {
    return {{}, badRequest("more than one " + std::string(field) + " in the request")};
  }
  if (parts == 1) {
    return {{.part = call.file(field)}, {}};
  }
  if (text != nullptr && !text->empty()) {
    return {{.text = text}, {}};
  }
  return {};
}

namespace {

// A declared MIME type of the form type/subtype, else "".
std::string declaredMimeType(const Call& call) {
  const std::string* v = call.find("mime_type");
  if (v == nullptr) {
    return "";
  }
  const std::size_t slash = v->find('/');
  const bool shaped =
      slash != std::string::npos && slash > 0 && slash + 1 < v->size() && v->size() <= 255 &&
      std::all_of(
          v->begin(), v->end(),
          [](char c) { return isAlnum(c) || std::string_view("/!#$&^_.+-").find(c) != std::string_view::npos; }) &&
      std::count(v->begin(), v->end(), '/') == 1;
  return shaped ? *v : "";
}

// The last path segment of a sent file name: clients send "tests/image.jpg" as it was given.
std::string baseName(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

}  // namespace

Result<Given> readGiven(const Call& call, FileKind kind) {
  Given g;
  auto number = [&](std::string_view name, std::int64_t& out) {
    auto [v, err] = call.optionalInteger(name, 0);
    out = std::max<std::int64_t>(v, 0);  // a negative size or duration states nothing
    return err;
  };
  if (kind == FileKind::Audio || kind == FileKind::Video || kind == FileKind::VideoNote || kind == FileKind::Voice ||
      kind == FileKind::Animation) {
    if (Error err = number("duration", g.duration)) {
      return {{}, err};
    }
  }
  if (kind == FileKind::Video || kind == FileKind::Animation) {
    if (Error err = number("width", g.width)) {
      return {{}, err};
    }
    if (Error err = number("height", g.height)) {
      return {{}, err};
    }
  }
  if (kind == FileKind::VideoNote) {
    if (Error err = number("length", g.length)) {
      return {{}, err};
    }
  }
  if (kind == FileKind::Audio) {
    auto [performer, performer_err] = optionalText(call, "performer");
    if (performer_err) {
      return {{}, performer_err};
    }
    auto [title, title_err] = optionalText(call, "title");
    if (title_err) {
      return {{}, title_err};
    }
    g.performer = std::move(performer);
    g.title = std::move(title);
  }
  g.mime_type = declaredMimeType(call);
  return {std::move(g), {}};
}

namespace {

// The default MIME type of a kind's record, "" for kinds whose record has none.
std::string_view defaultMimeType(FileKind kind) {
  switch (kind) {
    case FileKind::Audio:
      return "audio/mpeg";
    case FileKind::Voice:
      return "audio/ogg";
    case FileKind::Video:
    case FileKind::Animation:
      return "video/mp4";
    case FileKind::Document:
      return "application/octet-stream";
    default:
      return "";
  }
}

// A new file from an uploaded part, checked the way the service checks its kind.
Result<StoredFile> fromUpload(FileKind kind, const UploadedFile& part, const Given& given) {
  const std::string_view bytes = part.bytes;
  if (bytes.empty()) {
    return {{}, badRequest("file must be non-empty")};
  }
  if (bytes.size() > (kind == FileKind::Photo ? kMaxPhotoBytes : kMaxFileBytes)) {
    return {{}, badRequest("file is too big")};
  }
  StoredFile f{.kind = kind, .bytes = std::make_shared<const std::string>(part.bytes)};
  if (kind == FileKind::Photo || kind == FileKind::Sticker) {
    if (!isImage(bytes)) {
      return {{}, badRequest("IMAGE_PROCESS_FAILED")};
    }
    const Dimensions d = imageDimensions(bytes).value_or(Dimensions{});
    f.width = d.width;
    f.height = d.height;
  }
  if (kind == FileKind::Video || kind == FileKind::VideoNote || kind == FileKind::Animation) {
    if (const auto mp4 = readMp4(bytes)) {
      if (kind == FileKind::VideoNote && mp4->video && mp4->video->width != mp4->video->height) {
        return {{}, badRequest("video note must be square")};
      }
      f.duration = mp4->duration_seconds;
      if (mp4->video) {
        f.width = mp4->video->width;
        f.height = mp4->video->height;
        f.length = mp4->video->width;
      }
    }
  }
  if (!defaultMimeType(kind).empty() && kind != FileKind::VideoNote) {
    const std::string_view sniffed = sniffMimeType(bytes);
    if (!given.mime_type.empty()) {
      f.mime_type = given.mime_type;
    } else if (!sniffed.empty()) {
      f.mime_type = std::string(sniffed);
    } else if (!part.content_type.empty() && !equalsNoCase(part.content_type, "application/octet-stream")) {
      f.mime_type = part.content_type;
    } else {
      f.mime_type = std::string(defaultMimeType(kind));
    }
  }
  if (kind == FileKind::Document || kind == FileKind::Animation) {
    f.file_name = baseName(part.filename);
  }
  return {std::move(f), {}};
}

}  // namespace

// The file as the message shows it: what the call states wins over what the file shows.
StoredFile withGiven(StoredFile f, const Given& g) {
  if (g.duration > 0) {
    f.duration = g.duration;
  }
  if (g.width > 0) {
    f.width = g.width;
  }
  if (g.height > 0) {
    f.height = g.height;
  }
  if (g.length > 0) {
    f.length = g.length;
  }
  if (!g.performer.empty()) {
    f.performer = g.performer;
  }
  if (!g.title.empty()) {
    f.title = g.title;
  }
  return f;
}

Result<PendingFile> readFile(FileKind kind, const FileSource& source, const Given& given, std::string_view field) {
  PendingFile p;
  if (source.part != nullptr) {
    auto [file, file_err] = fromUpload(kind, *source.part, given);
    if (file_err) {
      return {{}, file_err};
    }
    p.fresh = std::move(file);
  } else if (source.text != nullptr) {
    const std::string& text = *source.text;
    if (text.find(':') != std::string::npos) {  // file ids hold no ":", so this is meant as a URL
      if (!isHttpURL(text)) {
        return {{}, badRequest("wrong file identifier/HTTP URL specified")};
      }
      p.fresh = StoredFile{.kind = kind, .url = text, .mime_type = std::string(defaultMimeType(kind))};
      if (kind == FileKind::VideoNote) {
        p.fresh->mime_type.clear();
      }
    } else {
      p.share_id = text;
    }
  } else {
    return {{}, badRequest("there is no " + std::string(field) + " in the request")};
  }
  return {std::move(p), {}};
}

// Stores a new file (uploads stay in memory for later shares; past the cap the service
// refuses more) or finds a stored one of the same kind; under the lock.
Result<const StoredFile*> keepFile(Store& store, std::size_t cap, FileKind kind, PendingFile& p) {
  if (p.fresh) {
    p.fresh->file_id = newFileID(store, kind);
    p.fresh->unique_id = newUniqueID();
    const std::size_t held = heldBytes(*p.fresh);
    if (store.file_bytes + held > cap) {
      return {nullptr, badRequest("the stand-in's file store is full")};
    }
    store.file_bytes += held;
    const std::string id = p.fresh->file_id;
    return {&store.files.emplace(id, std::move(*p.fresh)).first->second, {}};
  }
  const auto it = store.files.find(p.share_id);
  if (it == store.files.end()) {
    return {nullptr, badRequest("wrong file identifier/HTTP URL specified")};
  }
  if (it->second.kind != kind) {
    return {nullptr, badRequest("can't use file of type " + std::string(kindName(it->second.kind)) + " as " +
                                std::string(kindName(kind)))};
  }
  return {&it->second, {}};
}

namespace {

// The file kind of an InputMedia's "type".
std::optional<FileKind> mediaKind(std::string_view type) {
  static constexpr std::pair<std::string_view, FileKind> kKinds[] = {{"photo", FileKind::Photo},
                                                                     {"video", FileKind::Video},
                                                                     {"document", FileKind::Document},
                                                                     {"audio", FileKind::Audio},
                                                                     {"animation", FileKind::Animation}};
  for (const auto& [name, kind] : kKinds) {
    if (type == name) {
      return kind;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<MediaItem> readMediaItem(const Call& call, simdjson::dom::element item) {
  std::string_view type, media;
  if (item["type"].get(type) != simdjson::SUCCESS || item["media"].get(media) != simdjson::SUCCESS) {
    return {{}, badRequest("can't parse InputMedia JSON object")};
  }
  const std::optional<FileKind> kind = mediaKind(type);
  if (!kind) {
    return {{}, badRequest("unsupported media type \"" + std::string(type) + "\"")};
  }
  MediaItem out{.kind = *kind};
  const std::string text(media);
  FileSource source;
  constexpr std::string_view kAttach = "attach://";
  if (text.starts_with(kAttach)) {
    source.part = call.file(std::string_view(text).substr(kAttach.size()));
    if (source.part == nullptr) {
      return {{},
              badRequest("file must be uploaded as the part \"" + text.substr(kAttach.size()) + "\" of the request")};
    }
  } else {
    source.text = &text;
  }
  auto [file, file_err] = readFile(*kind, source, Given{}, "media");
  if (file_err) {
    return {{}, file_err};
  }
  out.file = std::move(file);
  std::string_view caption;
  if (item["caption"].get(caption) == simdjson::SUCCESS && !caption.empty()) {
    std::string_view mode;
    if (item["parse_mode"].get(mode) != simdjson::SUCCESS) {
      mode = {};
    }
    auto formatted = formatText(caption, mode);
    if (formatted.error) {
      return {{}, formatted.error};
    }
    if (utf16Length(formatted.value.text) > kMaxCaptionLength) {
      return {{}, badRequest("message caption is too long")};
    }
    out.caption = std::move(formatted.value);
  }
  return {std::move(out), {}};
}

// Fills `m` with the media item's file (stored now) and caption; under the lock.
Error fillMedia(Store& store, std::size_t cap, StoredMessage& m, MediaItem& item) {
  auto [file, err] = keepFile(store, cap, item.kind, item.file);
  if (err) {
    return err;
  }
  const StoredFile shown = *file;
  m.content_json = members([&](JsonWriter& w) { writeFileRecord(w.key(fieldName(item.kind)), shown); });
  m.caption = item.caption.text;
  m.caption_entities_json = entitiesJSON(item.caption.entities);
  m.takes_caption = true;
  return {};
}

namespace {

Answer sendFile(State& state, const Call& call, FileKind kind) {
  Params args(call);
  auto out = args.take(readOutgoing(state, call));
  if (args.failed()) {
    return args.failure();
  }
  const std::string field(fieldName(kind));
  FormattedText caption;
  if (hasCaption(kind)) {
    auto formatted = args.take(readFormatted(call, "caption", kMaxCaptionLength, "message caption is too long"));
    if (args.failed()) {
      return args.failure();
    }
    caption = std::move(formatted);
  }
  const Given given = args.take(readGiven(call, kind));
  if (args.failed()) {
    return args.failure();
  }

  auto source = args.take(fileSource(call, field));
  auto pending = args.take(readFile(kind, source, given, field));
  if (args.failed()) {
    return args.failure();
  }
  return commit(state, out, {}, [&, &pending = pending](Store& store, StoredMessage& m) {
    auto [file, file_err] = keepFile(store, state.options.MaxStoredFileBytes, kind, pending);
    if (file_err) {
      return file_err;
    }
    const StoredFile shown = withGiven(*file, given);
    m.content_json = members([&](JsonWriter& w) { writeFileRecord(w.key(field), shown); });
    m.caption = std::move(caption.text);
    m.takes_caption = hasCaption(kind);
    m.caption_entities_json = entitiesJSON(caption.entities);
    return Error();
  });
}

template <FileKind kKind>
Answer sendFileOf(State& state, const Call& call) {
  return sendFile(state, call, kKind);
}

std::string_view fileDirectory(FileKind kind) {
  switch (kind) {
    case FileKind::Photo:
      return "photos";
    case FileKind::Audio:
      return "music";
    case FileKind::Document:
      return "documents";
    case FileKind::Sticker:
      return "stickers";
    case FileKind::Video:
      return "videos";
    case FileKind::VideoNote:
      return "video_notes";
    case FileKind::Voice:
      return "voice";
    case FileKind::Animation:
      return "animations";
  }
  return "files";
}

// The extension of a file's link path: a document's own when it is short letters and digits,
// else the one its bytes show, else none.
std::string fileExtension(const StoredFile& f) {
  if (f.kind == FileKind::Document) {
    const std::size_t dot = f.file_name.find_last_of('.');
    const std::string_view ext =
        dot == std::string::npos ? std::string_view{} : std::string_view(f.file_name).substr(dot + 1);
    if (!ext.empty() && ext.size() <= 8 && std::all_of(ext.begin(), ext.end(), isAlnum)) {
      return "." + std::string(ext);
    }
  }
  struct Row {
    std::string_view mime, ext;
  };
  static constexpr Row kExtensions[] = {
      {"image/jpeg", ".jpg"}, {"image/png", ".png"}, {"image/gif", ".gif"}, {"image/webp", ".webp"},
      {"audio/mpeg", ".mp3"}, {"audio/ogg", ".oga"}, {"video/mp4", ".mp4"}, {"application/pdf", ".pdf"},
  };
  const std::string_view sniffed = f.bytes ? sniffMimeType(*f.bytes) : std::string_view{};
  for (const Row& r : kExtensions) {
    if (r.mime == sniffed) {
      return std::string(r.ext);
    }
  }
  return "";
}

Answer getFile(State& state, const Call& call) {
  Params args(call);
  auto file_id = args.text("file_id");
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  Store& store = state.store;
  const auto it = store.files.find(file_id);
  if (it == store.files.end()) {
    return Answer::failure(badRequest("invalid file_id"));
  }
  StoredFile& f = it->second;
  if (f.size() > kMaxDownloadBytes) {
    return Answer::failure(badRequest("file is too big"));
  }
  // The path is named on the first query, as the service does; a file known only by its URL
  // was never fetched, so it has no size and no path.
  if (f.bytes && f.path.empty()) {
    f.path =
        std::string(fileDirectory(f.kind)) + "/file_" + std::to_string(store.next_file_number++) + fileExtension(f);
    store.file_paths.emplace(f.path, f.file_id);
  }
  JsonWriter w;
  w.beginObject().key("file_id").string(f.file_id).key("file_unique_id").string(f.unique_id);
  if (f.bytes) {
    w.key("file_size").integer(f.size()).key("file_path").string(f.path);
  }
  w.endObject();
  return Answer::ok(w.text());
}

Answer getUserProfilePhotos(State& state, const Call& call) {
  Params args(call);
  auto user = args.integer("user_id");
  auto offset = args.optionalInteger("offset", 0);
  auto limit = args.optionalInteger("limit", 100);
  if (args.failed()) {
    return args.failure();
  }
  std::lock_guard lock(state.mutex);
  const Store& store = state.store;
  if (store.user(user) == nullptr) {
    return Answer::failure(badRequest("user not found"));
  }
  static const std::vector<std::vector<std::string>> kNone;
  // Only the chat's user has pictures; the bot and the users updates brought have none.
  const auto& pictures = user == state.options.ChatID ? store.profile_photos : kNone;
  const auto first =
      static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(pictures.size())));
  const std::size_t end =
      std::min(pictures.size(), first + static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 1, 100)));
  JsonWriter w;
  w.beginObject().key("total_count").integer(static_cast<std::int64_t>(pictures.size())).key("photos").beginArray();
  for (std::size_t i = first; i < end; ++i) {
    w.beginArray();
    for (const std::string& id : pictures[i]) {
      const auto it = store.files.find(id);
      if (it == store.files.end()) {
        continue;
      }
      const StoredFile& f = it->second;
      w.beginObject().key("file_id").string(f.file_id).key("file_unique_id").string(f.unique_id);
      w.key("file_size").integer(f.size()).key("width").integer(f.width).key("height").integer(f.height).endObject();
    }
    w.endArray();
  }
  w.endArray().endObject();
  return Answer::ok(w.text());
}

constexpr Method kFileMethods[] = {
    {"sendPhoto", &sendFileOf<FileKind::Photo>},
    {"sendAudio", &sendFileOf<FileKind::Audio>},
    {"sendDocument", &sendFileOf<FileKind::Document>},
    {"sendSticker", &sendFileOf<FileKind::Sticker>},
    {"sendVideo", &sendFileOf<FileKind::Video>},
    {"sendVideoNote", &sendFileOf<FileKind::VideoNote>},
    {"sendVoice", &sendFileOf<FileKind::Voice>},
    {"sendAnimation", &sendFileOf<FileKind::Animation>},
    {"getFile", &getFile},
    {"getUserProfilePhotos", &getUserProfilePhotos},
};

}  // namespace

std::span<const Method> fileMethods() { return kFileMethods; }

}  // namespace larkwire::standin::detail
