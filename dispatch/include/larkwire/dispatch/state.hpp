// larkwire/dispatch/state.hpp: state kept between updates, shared by the handlers of a bot.
//
// A StateStore keeps short texts under keys. Every write gives the value a new version, and a
// write can be made to depend on the version a handler read (compare-and-set), so two handlers
// that read the same value cannot both write after it: one of them is told it lost. The
// in-memory store serves one process; a networked store shared by many processes implements the
// same interface and reports what can go wrong on the way (a lost connection, a timeout) as errors.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "larkwire/error.hpp"
#include "larkwire/types.hpp"

namespace larkwire::dispatch {

/// A value read from a StateStore; Version 0 means the key holds nothing.
struct StateEntry {
  std::string Value{};        ///< the stored text; "" when the key holds nothing
  std::uint64_t Version = 0;  ///< the version of the stored text; 0 when the key holds nothing
};

/// What a compare-and-set did.
struct StateSwap {
  bool Stored = false;        ///< true when the value was written
  std::uint64_t Version = 0;  ///< the new version when stored; else the key's current one (0: it holds nothing)
};

/// The expected version that matches whatever a key holds, for an unconditional Delete.
inline constexpr std::uint64_t kAnyVersion = std::numeric_limits<std::uint64_t>::max();

/// Keeps texts under keys, each with a version and an expiry. Implementations are safe to use
/// from many threads at once. A store never gives one key the same version twice, so a value
/// deleted and written again is never taken for the one a handler read. Keys and values are any
/// bytes; a key is never empty. A write that fails on the way (a networked store's timeout) may
/// or may not have been made: read again to know.
class StateStore {
 public:
  virtual ~StateStore() = default;
  /// Reads the text under key with its version; Version 0 when the key holds nothing (or its
  /// value expired).
  virtual Result<StateEntry> Get(std::string_view key) = 0;
  /// Writes value under key if the key's version is still expected (0: only if it holds
  /// nothing); the value expires ttl after the write (0: never; a negative ttl is refused).
  /// Not writing because the version moved is a result (Stored false), not an error.
  virtual Result<StateSwap> CompareAndSet(std::string_view key, std::uint64_t expected, std::string_view value,
                                          std::chrono::milliseconds ttl) = 0;
  /// Removes the value under key if its version is expected (kAnyVersion: whatever it is);
  /// true when a value was removed.
  virtual Result<bool> Delete(std::string_view key, std::uint64_t expected) = 0;
};

/// The time a MemoryStateStore reads expiry against.
using StateClock = std::function<std::chrono::steady_clock::time_point()>;

/// How a MemoryStateStore is set up.
struct MemoryStateStoreOptions {
  StateClock Clock{};  ///< the time now; std::chrono::steady_clock::now when unset (tests set their own)
};

/// A StateStore in this process's memory, guarded by one mutex. Expired values are swept at every
/// call, so it holds only what is live.
class MemoryStateStore final : public StateStore {
 public:
  /// An empty store.
  explicit MemoryStateStore(MemoryStateStoreOptions options = {});
  /// Frees what it holds.
  ~MemoryStateStore() override;
  MemoryStateStore(const MemoryStateStore&) = delete;
  MemoryStateStore& operator=(const MemoryStateStore&) = delete;

  /// Reads the text under key with its version, as StateStore::Get says.
  Result<StateEntry> Get(std::string_view key) override;
  /// Writes value under key if its version is still expected, as StateStore::CompareAndSet says.
  Result<StateSwap> CompareAndSet(std::string_view key, std::uint64_t expected, std::string_view value,
                                  std::chrono::milliseconds ttl) override;
  /// Removes the value under key if its version is expected, as StateStore::Delete says.
  Result<bool> Delete(std::string_view key, std::uint64_t expected) override;
  /// The number of live values (expired ones are swept first).
  std::size_t Size();

 private:
  struct Entries;
  StateClock clock_;
  std::mutex mutex_;
  std::unique_ptr<Entries> entries_;
};

/// Whose state a key names.
enum class StateScope {
  Chat,        ///< the chat: everyone in a group shares it
  User,        ///< the user, in every chat
  UserInChat,  ///< the user in this chat (a conversation's usual scope)
  Topic,       ///< the forum topic of the chat (the chat's general thread when the message is in none)
};

/// The key of the update's chat, user, user in chat or topic: "chat:42", "user:7", "chat:42:user:7",
/// "chat:42:topic:5". Keys of different scopes never collide. Empty when the update names no chat
/// (or no user) the scope needs, as an inline query names no chat.
std::optional<std::string> StateKey(StateScope scope, const Update& update);

namespace detail {

/// A JSON value as read by ParseStateJSON: numbers keep their text, objects their members in order.
struct StateJSON {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;            ///< which value it is
  bool boolean = false;              ///< a Bool's value
  std::string text{};                ///< a String's value, a Number's text
  std::vector<StateJSON> items{};    ///< an Array's items
  std::vector<std::string> names{};  ///< an Object's member names, in order
  std::vector<StateJSON> members{};  ///< an Object's member values, beside their names
  /// The member named name, or null.
  const StateJSON* Member(std::string_view name) const;
};

/// Reads one JSON value (nesting at most 16 deep), refusing trailing bytes.
Result<StateJSON> ParseStateJSON(std::string_view text);
/// Appends text as a JSON string (quotes, backslashes and control bytes escaped).
void AppendStateJSONString(std::string& out, std::string_view text);
/// Appends a number as JSON; false for NaN and infinities, which JSON cannot hold.
void AppendStateJSONNumber(std::string& out, std::int64_t number);
bool AppendStateJSONNumber(std::string& out, double number);
/// Reads a whole JSON number as an integer, refusing fractions and overflow.
bool ReadStateJSONInt(const StateJSON& value, std::int64_t& out);
/// Reads a JSON number as a double.
bool ReadStateJSONDouble(const StateJSON& value, double& out);
/// The percent-escaped form of a conversation's name, so that it holds no ':'.
std::string EscapeStateName(std::string_view name);

}  // namespace detail

}  // namespace larkwire::dispatch
