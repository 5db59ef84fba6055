// larkwire/dispatch/conversation.hpp: a conversation with one user, kept in a StateStore.
//
// A conversation is a state (an enum, or a std::string naming it) and its data (a struct that
// lists its members, a text, a number). A handler loads where the update's conversation stands,
// reads and changes its data, and moves it to the next state; the move is a compare-and-set on
// the version it loaded, so of two handlers that loaded the same step only one moves it on:
//
//   enum class Signup { Name, Age };
//   struct Person {
//     std::string Name;
//     std::int64_t Age = 0;
//     static auto Fields() { return std::tuple{dispatch::Field("name", &Person::Name), dispatch::Field("age",
//     &Person::Age)}; }
//   };
//   dispatch::Conversation<Signup, Person> signup{store, "signup"};
//   auto [talk, err] = signup.Load(ctx.Update());
//   if (talk.Active() && talk.State() == Signup::Name) {
//     talk.Data().Name = text;
//     auto [moved, move_err] = talk.MoveTo(Signup::Age);  // false: another update moved it first
//   }
//
// The store holds it as JSON text: {"state":0,"data":{"name":"Ann","age":0}} (an enum state as its
// number, a named state as a string), readable by any store and any process.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "larkwire/dispatch/state.hpp"
#include "larkwire/error.hpp"
#include "larkwire/types.hpp"

namespace larkwire::dispatch {

/// One member of a conversation's data: its name in the stored JSON and the member it is.
template <class Record, class Member>
struct StateField {
  std::string_view Name;    ///< the member's name in the stored text
  Member Record::*Pointer;  ///< the member
};

/// Names a member of a conversation's data for its Fields() list: Field("age", &Person::Age).
template <class Record, class Member>
constexpr StateField<Record, Member> Field(std::string_view name, Member Record::*member) {
  return {name, member};
}

/// A struct that lists its members with a static Fields() giving a std::tuple of Field(...).
template <class T>
concept StateRecord = std::is_class_v<T> && requires {
  T::Fields();
};

namespace detail {

template <class T>
inline constexpr bool kIsStateOptional = false;
template <class T>
inline constexpr bool kIsStateOptional<std::optional<T>> = true;

/// A value the stored text can hold: a text, a number, a bool, an enum, an optional one of those,
/// a StateRecord (whose members are such values), or nothing (std::monostate).
template <class T>
concept StateScalar = std::same_as<T, std::string> || std::is_arithmetic_v<T> || std::is_enum_v<T>;
template <class T>
concept StateValue = StateScalar<T> || StateRecord<T> || std::same_as<T, std::monostate> ||
    (kIsStateOptional<T> && (StateScalar<typename T::value_type> || StateRecord<typename T::value_type>));

inline Error stateEncodeError(std::string_view what) {
  return Error("conversation data: " + std::string(what), ErrorKind::Encode);
}
inline Error stateDecodeError(std::string_view where, std::string_view what) {
  return Error("conversation data: " + std::string(where) + " " + std::string(what), ErrorKind::Decode);
}

template <class T>
Error writeStateValue(std::string& out, const T& value);
template <class T>
Error readStateValue(const StateJSON& json, std::string_view where, T& value);

// Each member listed in a Fields() must be one of the struct's own, of a kind the text holds.
template <class Record, class Owner, class Member>
constexpr void checkStateField(const StateField<Owner, Member>& /*field*/) {
  static_assert(std::is_same_v<Record, Owner>, "a Field listed in Fields() names a member of another struct");
  static_assert(StateValue<Member>,
                "a member listed in Fields() is a std::string, a number, a bool, an enum, an optional one of those, "
                "or a struct with its own Fields()");
}

template <class T>
Error writeStateValue(std::string& out, const T& value) {
  if constexpr (std::same_as<T, std::monostate>) {
    out += "null";
  } else if constexpr (std::same_as<T, std::string>) {
    AppendStateJSONString(out, value);
  } else if constexpr (std::same_as<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_enum_v<T>) {
    AppendStateJSONNumber(out, static_cast<std::int64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!AppendStateJSONNumber(out, static_cast<double>(value))) {
      return stateEncodeError("a number is not finite");
    }
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      if (value > static_cast<T>(std::numeric_limits<std::int64_t>::max())) {
        return stateEncodeError("a number is beyond 64-bit signed range");
      }
    }
    AppendStateJSONNumber(out, static_cast<std::int64_t>(value));
  } else if constexpr (kIsStateOptional<T>) {
    if (!value) {
      out += "null";
    } else {
      return writeStateValue(out, *value);
    }
  } else {
    out += '{';
    Error err;
    bool first = true;
    std::apply(
        [&](const auto&... field) {
          ((checkStateField<T>(field), err ? void() : [&] {
             if (!first) {
               out += ',';
             }
             first = false;
             AppendStateJSONString(out, field.Name);
             out += ':';
             err = writeStateValue(out, value.*(field.Pointer));
           }()),
           ...);
        },
        T::Fields());
    if (err) {
      return err;
    }
    out += '}';
  }
  return {};
}

template <class T>
Error readStateValue(const StateJSON& json, std::string_view where, T& value) {
  using Kind = StateJSON::Kind;
  if constexpr (std::same_as<T, std::monostate>) {
    return {};
  } else if constexpr (std::same_as<T, std::string>) {
    if (json.kind != Kind::String) {
      return stateDecodeError(where, "is not a text");
    }
    value = json.text;
  } else if constexpr (std::same_as<T, bool>) {
    if (json.kind != Kind::Bool) {
      return stateDecodeError(where, "is not true or false");
    }
    value = json.boolean;
  } else if constexpr (std::is_floating_point_v<T>) {
    double d = 0;
    if (!ReadStateJSONDouble(json, d)) {
      return stateDecodeError(where, "is not a number");
    }
    value = static_cast<T>(d);
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    std::int64_t n = 0;
    if (!ReadStateJSONInt(json, n)) {
      return stateDecodeError(where, "is not a whole number");
    }
    using Int = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
    if (!std::in_range<Int>(n)) {
      return stateDecodeError(where, "is out of range");
    }
    value = static_cast<T>(static_cast<Int>(n));
  } else if constexpr (kIsStateOptional<T>) {
    if (json.kind == Kind::Null) {
      value.reset();
      return {};
    }
    typename T::value_type inner{};
    if (auto err = readStateValue(json, where, inner)) {
      return err;
    }
    value = std::move(inner);
  } else {
    if (json.kind != Kind::Object) {
      return stateDecodeError(where, "is not an object");
    }
    Error err;
    // A member missing from the text keeps its default, so data written before a member was
    // added still reads; a member the struct no longer has is ignored.
    std::apply(
        [&](const auto&... field) {
          ((checkStateField<T>(field), err ? void() : [&] {
             if (const StateJSON* member = json.Member(field.Name)) {
               err = readStateValue(*member, std::string(where) + "." + std::string(field.Name), value.*(field.Pointer));
}
           }()),
           ...);
        },
        T::Fields());
    return err;
  }
  return {};
}

}  // namespace detail

/// A conversation kept in a StateStore, one per key of its scope (by default, each user in each
/// chat has their own). StateT is an enum or a std::string; DataT a StateRecord, a text, a number,
/// a bool, an enum, or std::monostate for none. Safe to share between threads: it holds no state
/// of its own beyond its settings.
template <class StateT, class DataT = std::monostate>
class Conversation {
  static_assert(std::is_enum_v<StateT> || std::same_as<StateT, std::string>,
                "a conversation's state is an enum or a std::string naming it");
  static_assert(detail::StateValue<DataT>,
                "a conversation's data is a std::string, a number, a bool, an enum, an optional one of those, "
                "std::monostate, or a struct listing its members with a static Fields() giving "
                "std::tuple{dispatch::Field(\"name\", &T::Member), ...}");

 public:
  /// Where one conversation stands, as loaded: its state, its data and the version they had.
  class Session {
   public:
    /// True when a state is stored: the conversation is under way.
    bool Active() const { return active_; }
    /// The state loaded or last moved to; meaningful only when Active().
    const StateT& State() const { return state_; }
    /// The data, to read and change before MoveTo writes it.
    DataT& Data() { return data_; }
    /// The data, read-only.
    const DataT& Data() const { return data_; }
    /// The store key the conversation lives under.
    const std::string& Key() const { return key_; }
    /// The version loaded or last written; 0 when nothing was stored.
    std::uint64_t Version() const { return version_; }

    /// Stores next and Data() if nothing changed the conversation since it was loaded (or last
    /// moved by this session). True when stored; false when another update moved it first, which
    /// leaves the store as that update made it (load again to see it).
    Result<bool> MoveTo(StateT next) {
      if (store_ == nullptr) {
        return {false, notLoaded()};
      }
      try {
        std::string text = "{\"state\":";
        if constexpr (std::is_enum_v<StateT>) {
          detail::AppendStateJSONNumber(text, static_cast<std::int64_t>(next));
        } else {
          detail::AppendStateJSONString(text, next);
        }
        text += ",\"data\":";
        if (auto err = detail::writeStateValue(text, data_)) {
          return {false, err};
        }
        text += '}';
        auto [swap, err] = store_->CompareAndSet(key_, version_, text, ttl_);
        if (err || !swap.Stored) {
          return {false, err};
        }
        version_ = swap.Version;
        state_ = std::move(next);
        active_ = true;
        return {true, {}};
      } catch (const std::bad_alloc&) {
        return {false, Error("conversation: out of memory", ErrorKind::Memory)};
      }
    }

    /// Ends the conversation (removes it from the store) if nothing changed it since it was
    /// loaded; Data() stays as it was, for the last reply. True when it is over as this session
    /// saw it; false when another update moved it first.
    Result<bool> Finish() {
      if (store_ == nullptr) {
        return {false, notLoaded()};
      }
      if (version_ == 0) {
        active_ = false;
        return {true, {}};
      }
      auto [removed, err] = store_->Delete(key_, version_);
      if (err || !removed) {
        return {false, err};
      }
      version_ = 0;
      active_ = false;
      return {true, {}};
    }

   private:
    static Error notLoaded() { return Error("conversation: the session did not load"); }

    friend class Conversation;
    StateStore* store_ = nullptr;
    std::chrono::milliseconds ttl_{};
    std::string key_;
    std::uint64_t version_ = 0;
    bool active_ = false;
    StateT state_{};
    DataT data_{};
  };

  /// A conversation named name (its keys are "conv:<name>:<scope key>"), kept in store, which must
  /// outlive it; each stored step expires ttl after it was written (0: never).
  Conversation(StateStore& store, std::string_view name, StateScope scope = StateScope::UserInChat,
               std::chrono::milliseconds ttl = std::chrono::hours{24})
      : store_(&store), prefix_("conv:" + detail::EscapeStateName(name) + ":"), scope_(scope), ttl_(ttl) {}

  /// Loads where the update's conversation stands. Fails when the update names no chat or user
  /// the scope needs, when the store fails, or when the stored text cannot be read (the session
  /// then comes with the error, not active, and its MoveTo replaces what was stored).
  Result<Session> Load(const Update& update) const {
    try {
      auto key = StateKey(scope_, update);
      if (!key) {
        return {{}, Error("conversation: the update names no " + std::string(scopeNeeds()))};
      }
      return load(prefix_ + *key);
    } catch (const std::bad_alloc&) {
      return {{}, Error("conversation: out of memory", ErrorKind::Memory)};
    }
  }

  /// Starts the update's conversation at first with data, replacing whatever step is stored (an
  /// unreadable one too). True when stored; false when another update changed it in between.
  Result<bool> Begin(const Update& update, StateT first, DataT data = {}) const {
    auto [session, err] = Load(update);
    if (err && err.kind() != ErrorKind::Decode) {
      return {false, err};
    }
    session.data_ = std::move(data);
    return session.MoveTo(std::move(first));
  }

  /// Loads the conversation stored under a full key (as Session::Key() gives it).
  Result<Session> LoadKey(std::string key) const {
    try {
      return load(std::move(key));
    } catch (const std::bad_alloc&) {
      return {{}, Error("conversation: out of memory", ErrorKind::Memory)};
    }
  }

 private:
  Result<Session> load(std::string key) const {
    Session s;
    s.store_ = store_;
    s.ttl_ = ttl_;
    s.key_ = std::move(key);
    auto [entry, err] = store_->Get(s.key_);
    if (err) {
      return {{}, err};
    }
    if (entry.Version == 0) {
      return {std::move(s), {}};
    }
    s.version_ = entry.Version;
    if (auto read_err = read(entry.Value, s)) {
      s.state_ = StateT{};
      s.data_ = DataT{};
      return {std::move(s), read_err};
    }
    s.active_ = true;
    return {std::move(s), {}};
  }

  const char* scopeNeeds() const {
    switch (scope_) {
      case StateScope::User:
        return "user";
      case StateScope::UserInChat:
        return "chat and user";
      default:
        return "chat";
    }
  }

  static Error read(std::string_view text, Session& s) {
    auto [json, err] = detail::ParseStateJSON(text);
    if (err) {
      return Error("conversation data: stored text is not JSON: " + err.message(), ErrorKind::Decode);
    }
    const auto* state = json.Member("state");
    if (json.kind != detail::StateJSON::Kind::Object || !state) {
      return detail::stateDecodeError("stored text", "has no state");
    }
    if constexpr (std::is_enum_v<StateT>) {
      if (auto state_err = detail::readStateValue(*state, "state", s.state_)) {
        return state_err;
      }
    } else {
      if (state->kind != detail::StateJSON::Kind::String) {
        return detail::stateDecodeError("state", "is not a text");
      }
      s.state_ = state->text;
    }
    if (const auto* data = json.Member("data")) {
      return detail::readStateValue(*data, "data", s.data_);
    }
    return {};
  }

  StateStore* store_;
  std::string prefix_;
  StateScope scope_;
  std::chrono::milliseconds ttl_;
};

}  // namespace larkwire::dispatch
