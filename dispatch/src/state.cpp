// The in-memory state store, the keys of state scopes, and the small JSON reader and writer
// conversations keep their steps in.
#include "larkwire/dispatch/state.hpp"

#include <charconv>
#include <cmath>
#include <map>
#include <new>
#include <string>
#include <unordered_map>

#include "larkwire/dispatch/update_parts.hpp"

namespace larkwire::dispatch {

namespace {

using Clock = std::chrono::steady_clock;

Error outOfMemory() { return Error("state store: out of memory", ErrorKind::Memory); }

// Lets the map be searched with a string_view without building a std::string for each lookup. That
// takes is_transparent here and std::equal_to<> in the map together, and works because equal text
// hashes the same as a string and as a string_view.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

}  // namespace

// Values by key, and their expiry times in order, so a sweep takes only what is due.
struct MemoryStateStore::Entries {
  struct Entry;
  using Expiry = std::multimap<Clock::time_point, const std::string*>;
  // A version of 0 marks an entry that CompareAndSet has inserted but not yet stored. The expiry
  // iterator points at this entry's own node in the time-ordered map, and is empty for a value
  // that does not expire.
  struct Entry {
    std::string value;
    std::uint64_t version = 0;
    std::optional<Expiry::iterator> expiry;
  };
  // The expiry map points at the key strings held here. A rehash keeps the nodes in place, so
  // those pointers stay good until the entry itself is erased.
  std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>> values;
  Expiry expiry;
  // Shared by all keys and not lowered by a delete, so a key removed and stored again gets a new
  // version and an old one no longer matches. The first version given is 1, which leaves 0 to mean
  // "no entry".
  std::uint64_t last_version = 0;

  // Runs with the store's mutex held, before each lookup or count, so callers meet no entry that
  // is due. A value whose time equals now is already gone.
  void sweep(Clock::time_point now) {
    while (!expiry.empty() && expiry.begin()->first <= now) {
      // The order matters: the key is read through the expiry node before that node goes, and the
      // value goes last because it owns the key string.
      auto it = values.find(std::string_view(*expiry.begin()->second));
      expiry.erase(expiry.begin());
      values.erase(it);
    }
  }
  // Removes the value with its expiry node. Erasing the value alone would leave a pointer to a
  // dead key for a later sweep to read.
  void erase(decltype(values)::iterator it) {
    if (it->second.expiry) {
      expiry.erase(*it->second.expiry);
    }
    values.erase(it);
  }
};

MemoryStateStore::MemoryStateStore(MemoryStateStoreOptions options)
    : clock_(options.Clock ? std::move(options.Clock) : StateClock([] { return Clock::now(); })),
      entries_(std::make_unique<Entries>()) {}

MemoryStateStore::~MemoryStateStore() = default;

Result<StateEntry> MemoryStateStore::Get(std::string_view key) {
  if (key.empty()) {
    return {{}, Error("state store: the key is empty")};
  }
  try {
    std::lock_guard lock(mutex_);
    entries_->sweep(clock_());
    auto it = entries_->values.find(key);
    if (it == entries_->values.end()) {
      return {{}, {}};
    }
    return {{.Value = it->second.value, .Version = it->second.version}, {}};
  } catch (const std::bad_alloc&) {
    return {{}, outOfMemory()};
  }
}

// Stores only if the key's current version is the expected one, where 0 expects no entry. On a new
// store, expecting 0 stores version 1; expecting 0 again gives Stored false with Version 1, and
// expecting 1 stores version 2. A ttl of 0 means no expiry, also for a key that had one.
Result<StateSwap> MemoryStateStore::CompareAndSet(std::string_view key, std::uint64_t expected, std::string_view value,
                                                  std::chrono::milliseconds ttl) {
  if (key.empty()) {
    return {{}, Error("state store: the key is empty")};
  }
  if (ttl.count() < 0) {
    return {{}, Error("state store: the expiry is negative")};
  }
  try {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    entries_->sweep(now);
    auto it = entries_->values.find(key);
    const std::uint64_t current = it == entries_->values.end() ? 0 : it->second.version;
    if (current != expected) {
      return {{.Stored = false, .Version = current}, {}};
    }
    // The entry has to exist before its expiry is set, since the expiry map points at the key
    // inside it. Its version stays 0 until the write is complete.
    if (it == entries_->values.end()) {
      it = entries_->values.try_emplace(std::string(key)).first;
    }
    Entries::Entry& entry = it->second;
    // Everything that can fail to allocate goes first, so a failure leaves the old value whole.
    std::optional<Entries::Expiry::iterator> when;
    try {
      std::string copy(value);
      if (ttl.count() > 0) {
        when = entries_->expiry.emplace(now + ttl, &it->first);
      }
      // Moving the string does not allocate, so past this point nothing can fail halfway.
      entry.value = std::move(copy);
    } catch (const std::bad_alloc&) {
      // Version 0 means this call inserted the entry, so it is taken out again; otherwise Get
      // would find an empty value nobody stored. It has no expiry node yet, so erasing the value
      // is enough.
      if (entry.version == 0) {
        entries_->values.erase(it);
      }
      throw;
    }
    // The former deadline must go, or a sweep would remove the renewed value at the old time.
    if (entry.expiry) {
      entries_->expiry.erase(*entry.expiry);
    }
    entry.expiry = when;
    entry.version = ++entries_->last_version;
    return {{.Stored = true, .Version = entry.version}, {}};
  } catch (const std::bad_alloc&) {
    return {{}, outOfMemory()};
  }
}

// An absent key, an expired one and a version mismatch all give false without an error.
// kAnyVersion skips the version check.
Result<bool> MemoryStateStore::Delete(std::string_view key, std::uint64_t expected) {
  if (key.empty()) {
    return {false, Error("state store: the key is empty")};
  }
  try {
    std::lock_guard lock(mutex_);
    entries_->sweep(clock_());
    auto it = entries_->values.find(key);
    if (it == entries_->values.end()) {
      return {false, {}};
    }
    if (expected != kAnyVersion && it->second.version != expected) {
      return {false, {}};
    }
    entries_->erase(it);
    return {true, {}};
  } catch (const std::bad_alloc&) {
    return {false, outOfMemory()};
  }
}

std::size_t MemoryStateStore::Size() {
  std::lock_guard lock(mutex_);
  entries_->sweep(clock_());
  return entries_->values.size();
}

// Gives nullopt when the update lacks the chat or user the scope needs. Chat 5 and user 7 give
// "chat:5", "user:7", "chat:5:user:7" and, outside a topic, "chat:5:topic:0".
std::optional<std::string> StateKey(StateScope scope, const Update& update) {
  const Chat* chat = ChatOf(update);
  const User* user = UserOf(update);
  switch (scope) {
    case StateScope::Chat:
      if (!chat) {
        return std::nullopt;
      }
      return "chat:" + std::to_string(chat->ID);
    case StateScope::User:
      if (!user) {
        return std::nullopt;
      }
      return "user:" + std::to_string(user->ID);
    case StateScope::UserInChat:
      if (!chat || !user) {
        return std::nullopt;
      }
      return "chat:" + std::to_string(chat->ID) + ":user:" + std::to_string(user->ID);
    case StateScope::Topic: {
      if (!chat) {
        return std::nullopt;
      }
      const Message* m = MessageOf(update);
      // The thread id counts only when the message is marked as a topic message; everything else
      // in the chat shares topic 0.
      const std::int64_t thread = m && m->IsTopicMessage ? m->MessageThreadID : 0;
      return "chat:" + std::to_string(chat->ID) + ":topic:" + std::to_string(thread);
    }
  }
  return std::nullopt;
}

namespace detail {

// names and members run in parallel, so the index of a name is the index of its value. The reader
// keeps repeated names, and the first one wins here.
const StateJSON* StateJSON::Member(std::string_view name) const {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      return &members[i];
    }
  }
  return nullptr;
}

namespace {

// Bounds the recursion from value through object or array and back. The outermost value is at
// depth 0, so 16 nested arrays are read if the innermost is empty, while even a plain number
// inside them is refused.
constexpr int kMaxDepth = 16;

// Reads the text once from left to right, with pos_ as the shared position. The first error ends
// the reading and may leave the output partly filled; ParseStateJSON then drops it.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Chooses by the first byte after blanks; whatever fits nothing else goes to number, which
  // reports it. out must be fresh, because false does not write the flag and null writes nothing.
  Error value(StateJSON& out, int depth) {
    if (depth >= kMaxDepth) {
      return fail("nesting deeper than 16 levels");
    }
    space();
    if (pos_ >= text_.size()) {
      return fail("the text ends early");
    }
    const char c = text_[pos_];
    if (c == '{') {
      return object(out, depth);
    }
    if (c == '[') {
      return array(out, depth);
    }
    if (c == '"') {
      out.kind = StateJSON::Kind::String;
      return string(out.text);
    }
    // What follows the word is not looked at here: in "truex" the x is left over and refused by
    // end or by the enclosing object or array.
    if (literal("true")) {
      out.kind = StateJSON::Kind::Bool;
      out.boolean = true;
      return {};
    }
    if (literal("false")) {
      out.kind = StateJSON::Kind::Bool;
      return {};
    }
    if (literal("null")) {
      return {};
    }
    return number(out);
  }

  Error end() {
    space();
    if (pos_ != text_.size()) {
      return fail("trailing bytes after the value");
    }
    return {};
  }

 private:
  // The position counts from 0 and is where reading stopped, which can be one past the offending
  // byte: a control byte at 3 is reported at byte 4.
  Error fail(std::string_view what) const {
    return Error(std::string(what) + " at byte " + std::to_string(pos_), ErrorKind::Decode);
  }
  void space() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  // Moves on only after a full match. substr shortens itself near the end of the text, so a
  // cut-off word simply does not match.
  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) {
      return false;
    }
    pos_ += word.size();
    return true;
  }
  bool take(char c) {
    space();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // An empty object is accepted only straight after the brace. After a comma a name must follow,
  // so {"a":1,} is refused.
  Error object(StateJSON& out, int depth) {
    out.kind = StateJSON::Kind::Object;
    ++pos_;
    if (take('}')) {
      return {};
    }
    for (;;) {
      space();
      if (pos_ >= text_.size() || text_[pos_] != '"') {
        return fail("a member name was expected");
      }
      std::string name;
      if (auto err = string(name)) {
        return err;
      }
      if (!take(':')) {
        return fail("':' was expected");
      }
      StateJSON member;
      if (auto err = value(member, depth + 1)) {
        return err;
      }
      // Both are added only once the member has been read whole, which keeps the two lists aligned
      // for Member.
      out.names.push_back(std::move(name));
      out.members.push_back(std::move(member));
      if (take('}')) {
        return {};
      }
      if (!take(',')) {
        return fail("',' or '}' was expected");
      }
    }
  }

  // After a comma another value must follow: in [1,] the closing bracket reaches number and fails
  // as a missing value.
  Error array(StateJSON& out, int depth) {
    out.kind = StateJSON::Kind::Array;
    ++pos_;
    if (take(']')) {
      return {};
    }
    for (;;) {
      StateJSON item;
      if (auto err = value(item, depth + 1)) {
        return err;
      }
      out.items.push_back(std::move(item));
      if (take(']')) {
        return {};
      }
      if (!take(',')) {
        return fail("',' or ']' was expected");
      }
    }
  }

  // Builds the number four bits a digit, so "00e9" gives 0xE9. On false, out may hold a partial
  // number and pos_ may have moved, so callers give up.
  bool hex4(std::uint32_t& out) {
    if (pos_ + 4 > text_.size()) {
      return false;
    }
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        out |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        out |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  // Writes one to four bytes by the size of the code point: 0xE9 becomes C3 A9, and 0x20AC becomes
  // E2 82 AC. Surrogates are refused by the caller before this.
  static void appendUTF8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Starts on the opening quote and appends to out, so out should be empty. Bytes from 0x80 up are
  // copied as they come.
  Error string(std::string& out) {
    ++pos_;  // the opening quote
    for (;;) {
      if (pos_ >= text_.size()) {
        return fail("a text is not closed");
      }
      const char c = text_[pos_++];
      if (c == '"') {
        return {};
      }
      // Without the cast, a signed char would make the bytes of non-ASCII text negative and they
      // would be refused as control bytes.
      if (static_cast<unsigned char>(c) < 0x20) {
        return fail("a control byte inside a text");
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) {
        return fail("a text is not closed");
      }
      switch (text_[pos_++]) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) {
            return fail("a bad \\u escape");
          }
          if (cp >= 0xD800 && cp < 0xDC00) {
            std::uint32_t low = 0;
            if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low >= 0xE000) {
              return fail("a lone surrogate");
            }
            // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            return fail("a lone surrogate");
          }
          appendUTF8(out, cp);
          break;
        }
        default:
          return fail("a bad escape");
      }
    }
  }

  // Moves past a run of decimal digits; how many there were.
  std::size_t skipDigits() {
    const std::size_t from = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      ++pos_;
    }
    return pos_ - from;
  }

  // Checks only the form and keeps the digits as text, so a large 64-bit id is not rounded through
  // a double. Range is left to the ReadStateJSON functions: 1e999 is accepted here.
  Error number(StateJSON& out) {
    const std::size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') {
      ++pos_;
    }
    // Taken after the minus sign, so the leading-zero check treats -01 like 01, while 0, -0 and
    // 0.5 pass.
    const std::size_t digits = pos_;
    if (skipDigits() == 0) {
      return fail("a value was expected");
    }
    if (text_[digits] == '0' && pos_ - digits > 1) {
      return fail("a number with a leading zero");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (skipDigits() == 0) {
        return fail("a number without digits after '.'");
      }
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
        ++pos_;
      }
      if (skipDigits() == 0) {
        return fail("a number without digits in its exponent");
      }
    }
    out.kind = StateJSON::Kind::Number;
    out.text = std::string(text_.substr(start, pos_ - start));
    return {};
  }

  // Only a view: the caller's text must outlive the reader. Names, strings and numbers are copied
  // out of it.
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// The text must hold exactly one value, with nothing but blanks around it.
Result<StateJSON> ParseStateJSON(std::string_view text) {
  try {
    Reader reader(text);
    StateJSON value;
    if (auto err = reader.value(value, 0)) {
      return {{}, err};
    }
    if (auto err = reader.end()) {
      return {{}, err};
    }
    return {std::move(value), {}};
  } catch (const std::bad_alloc&) {
    return {{}, Error("state text: out of memory", ErrorKind::Memory)};
  }
}

void AppendStateJSONString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

void AppendStateJSONNumber(std::string& out, std::int64_t number) {
  // The longest value, the lowest int64, takes 20 characters. to_chars writes no terminating zero,
  // hence the append up to end.
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, number).ptr;
  out.append(buf, end);
}

// Returns false and leaves out untouched for infinity and NaN, which JSON cannot write. Otherwise
// it writes the shortest form that reads back as the same double.
bool AppendStateJSONNumber(std::string& out, double number) {
  if (!std::isfinite(number)) {
    return false;
  }
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, number).ptr;
  out.append(buf, end);
  return true;
}

// The whole text must be an integer in range, so 1.0 and 1e3 give false. out may have changed even
// then: 1.5 stores 1 before the leftover ".5" is noticed.
bool ReadStateJSONInt(const StateJSON& value, std::int64_t& out) {
  if (value.kind != StateJSON::Kind::Number) {
    return false;
  }
  const char* first = value.text.data();
  const char* last = first + value.text.size();
  const auto [ptr, ec] = std::from_chars(first, last, out);
  return ec == std::errc{} && ptr == last;
}

// Gives false for a number the reader accepted but a double cannot hold, such as 1e999.
bool ReadStateJSONDouble(const StateJSON& value, double& out) {
  if (value.kind != StateJSON::Kind::Number) {
    return false;
  }
  const char* first = value.text.data();
  const char* last = first + value.text.size();
  const auto [ptr, ec] = std::from_chars(first, last, out);
  return ec == std::errc{} && ptr == last;
}

// Works byte by byte, so "a:b" becomes "a%3Ab". The percent sign is escaped too, so different
// names cannot end up the same, and the result holds no colon, the separator in the keys StateKey
// builds.
std::string EscapeStateName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : name) {
    // The shift below indexes kHex, which needs an unsigned byte; a negative char would index
    // before the table.
    const auto b = static_cast<unsigned char>(c);
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

}  // namespace detail

}  // namespace larkwire::dispatch
