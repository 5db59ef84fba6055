"""The dispatch layer's view of updates: the 26 kinds of Update with their records, what each kind is about (its
chat, user, message, business connection) and what a message holds, all read from the model:
  dispatch/include/larkwire/dispatch/generated/kinds.hpp     enum class Kind, KindTraits<K>, the kind names
  dispatch/include/larkwire/dispatch/generated/content.hpp   enum class Content: the members a Message may hold
  dispatch/include/larkwire/dispatch/generated/on_kinds.hpp  one On<Name> registration per kind, for the router
  dispatch/src/generated/update_parts.cpp                     KindOf, ChatOf, UserOf, MessageOf, MessageIDOf,
                                                              BusinessConnectionOf, and Has
"""

from .errors import fail
from .text import banner

# The member naming a kind's business connection when it is not "business_connection_id".
BUSINESS_CONNECTION_KEYS = {"BusinessConnection": "id"}
# The keys naming the user an update comes from or concerns, in order of preference.
USER_KEYS = ("from", "user")


def kinds(api):
    """(key, member, type) for each kind of Update, in the schema's order."""
    update = api.types["Update"]
    out = []
    for f in update.fields:
        if f.key == "update_id":
            continue
        ty = f.schema["types"] if f.schema else []
        if len(ty) != 1 or ty[0] not in api.types or api.types[ty[0]].union is not None:
            fail(f"Update.{f.key} is not a record, which the dispatch layer cannot name")
        out.append((f.key, f.member, api.types[ty[0]]))
    return out


def field(t, key, schema_type):
    """t's member for key when it holds schema_type, else None."""
    for f in t.fields:
        if f.key == key and f.schema and f.schema["types"] == [schema_type]:
            return f
    return None


def pointer(expr, f):
    """A const pointer to the record member f of the record expr points at (null while absent)."""
    if f.kind.startswith("std::shared_ptr<"):
        return f"{expr}->{f.member}.get()"
    if f.kind.startswith("larkwire::"):
        return f"&{expr}->{f.member}"
    fail(f"the dispatch layer cannot point at {f.member} of kind {f.kind}")


def message_field(t):
    """The member of t holding the message it is about (a button's message), or None."""
    for f in t.fields:
        if f.key == "message" and f.schema and f.schema["types"][0] in ("Message", "MaybeInaccessibleMessage"):
            if f.kind != "std::shared_ptr<const larkwire::Message>":
                fail(f"{t.struct}.{f.member} is {f.kind}: the dispatch layer reads a message through a pointer")
            return f
    return None


def parts(api, t, expr):
    """C++ expressions for what an update of record type t (pointed at by expr) is about."""
    message = api.types["Message"]
    is_message = t.name == "Message"
    via = message_field(t)
    own_message = f"{expr}.get()" if is_message else (pointer(expr, via) if via else None)

    def through_message(key, schema_type):
        f = field(message, key, schema_type)
        if via and f:
            m = pointer(expr, via)
            return f"({m} ? {pointer(m, f)} : nullptr)"
        return None

    chat = field(t, "chat", "Chat")
    chat = pointer(expr, chat) if chat else through_message("chat", "Chat")
    user = next((field(t, k, "User") for k in USER_KEYS if field(t, k, "User")), None)
    user = pointer(expr, user) if user else None
    key = BUSINESS_CONNECTION_KEYS.get(t.name, "business_connection_id")
    conn = field(t, key, "String")
    if conn:
        conn = f"{expr}->{conn.member}"
    elif via:
        m = pointer(expr, via)
        conn = f"({m} ? std::string_view{{{m}->BusinessConnectionID}} : std::string_view{{}})"
    if is_message:
        message_id = f"{expr}->{field(message, 'message_id', 'Integer').member}"
    elif field(t, "message_id", "Integer"):
        message_id = f"{expr}->{field(t, 'message_id', 'Integer').member}"
    elif via:
        m = pointer(expr, via)
        message_id = f"({m} ? {m}->{field(message, 'message_id', 'Integer').member} : 0)"
    else:
        message_id = None
    return {"message_id": message_id or "0", "chat": chat or "nullptr", "user": user or "nullptr", "message": own_message or "nullptr",
            "connection": conn or "std::string_view{}"}


def contents(api):
    """The members of Message a message may or may not hold, with the test that it holds one."""
    out = []
    for f in api.types["Message"].fields:
        if f.schema is None or f.schema.get("required"):
            continue
        k, m = f.kind, f"m.{f.member}"
        if k.startswith("std::shared_ptr<"):
            test = f"{m} != nullptr"
        elif k.startswith("std::optional<std::vector<"):
            test = f"{m} && !{m}->empty()"
        elif k.startswith("std::vector<") or k == "std::string":
            test = f"!{m}.empty()"
        elif k == "std::int64_t":
            test = f"{m} != 0"
        elif k == "bool":
            test = m
        else:
            fail(f"Message.{f.member} is {k}, which no content test reads")
        out.append((f.key, f.member, test))
    return out


def kinds_header(api):
    ks = kinds(api)
    out = [banner(api),
           "// larkwire/dispatch/generated/kinds.hpp: the kinds of update, each with its record and its name as",
           "// allowed_updates spells it.",
           "#pragma once", "", "#include <array>", "#include <cstddef>", "#include <cstdint>", "#include <string_view>", "",
           '#include "larkwire/types.hpp"', "", "namespace larkwire::dispatch {", "", "// clang-format off",
           "/// A kind of update: which one of Update's parts it holds.", "enum class Kind {"]
    out += [f"  {member},  ///< \"{key}\"" for key, member, _ in ks]
    out += ["};", "", f"/// How many kinds of update there are.", f"inline constexpr std::size_t kKindCount = {len(ks)};",
            "", "/// Each kind's name as allowed_updates spells it, in the order of Kind.",
            "inline constexpr std::array<std::string_view, kKindCount> kKindNames = {"]
    out += [f'    "{key}",' for key, _, _ in ks]
    out += ["};", "",
            "/// A set of kinds: bit k for Kind k, and bit kKindCount for updates of a kind this version does not",
            "/// model.",
            "using KindSet = std::uint64_t;", "",
            "/// The set of the one kind.",
            "constexpr KindSet KindBit(Kind kind) noexcept { return KindSet{1} << static_cast<unsigned>(kind); }",
            "/// The updates of a kind this version does not model.",
            "inline constexpr KindSet kUnknownKind = KindSet{1} << kKindCount;",
            "/// Every kind, modelled or not.",
            "inline constexpr KindSet kEveryKind = (kUnknownKind << 1) - 1;"]
    if len(ks) >= 63:
        fail("more kinds of update than a KindSet holds")
    sets = [("kMessageKinds", "the kinds whose record is a Message", lambda p, t: t.name == "Message"),
            ("kKindsWithMessage", "the kinds that may carry a message (MessageOf)", lambda p, t: p["message"] != "nullptr"),
            ("kKindsWithChat", "the kinds that may name a chat (ChatOf)", lambda p, t: p["chat"] != "nullptr"),
            ("kKindsWithUser", "the kinds that may name a user (UserOf)", lambda p, t: p["user"] != "nullptr")]
    for name, doc, test in sets:
        members = [m for _, m, t in ks if test(parts(api, t, "u"), t)]
        out += [f"/// {doc[0].upper() + doc[1:]}.", f"inline constexpr KindSet {name} ="]
        out += [f"    KindBit(Kind::{m}){' |' if i + 1 < len(members) else ';'}" for i, m in enumerate(members)]
    out += ["", "/// A kind's record (Type) and the update's part of that kind (Get: null when absent).",
            "template <Kind K>", "struct KindTraits;", ""]
    for key, member, t in ks:
        out += [f"/// \"{key}\": a {t.struct}.",
                f"template <> struct KindTraits<Kind::{member}> {{",
                f"  using Type = larkwire::{t.struct};  ///< the kind's record",
                f'  static constexpr std::string_view kName = "{key}";  ///< its name in allowed_updates',
                f"  /// The update's part of this kind, null when it holds another.",
                f"  static const Type* Get(const Update& u) noexcept {{ return u.{member}.get(); }}",
                "};"]
    out += ["// clang-format on", "", "}  // namespace larkwire::dispatch", ""]
    return "\n".join(out)


def content_header(api):
    cs = contents(api)
    out = [banner(api),
           "// larkwire/dispatch/generated/content.hpp: what a message may hold (a photo, a poll, a new member, ...):",
           "// one value per optional member of Message.",
           "#pragma once", "", "#include <string_view>", "", '#include "larkwire/types.hpp"', "",
           "namespace larkwire::dispatch {", "", "// clang-format off",
           "/// A part a message may hold: one of Message's optional members.", "enum class Content {"]
    out += [f"  {member},  ///< \"{key}\"" for key, member, _ in cs]
    out += ["};", "", "/// True when the message holds the part: the member is set (not null, empty, zero or false).",
            "bool Has(const Message& message, Content content) noexcept;", "",
            "/// The part's JSON key (\"photo\", \"new_chat_members\", ...).",
            "std::string_view ContentKey(Content content) noexcept;", "",
            "namespace detail {",
            "/// Has(message, content) as one test of its own, for a caller that tests one part often.",
            "using ContentTest = bool (*)(const Message& m) noexcept;",
            "/// The test of the part.",
            "ContentTest ContentTestOf(Content content) noexcept;",
            "}  // namespace detail", "// clang-format on", "",
            "}  // namespace larkwire::dispatch", ""]
    return "\n".join(out)


def on_kinds_header(api):
    ks = kinds(api)
    out = [banner(api),
           "// larkwire/dispatch/generated/on_kinds.hpp: one registration per kind of update, so that",
           "// router.OnCallbackQuery(h) reads as what it handles; each is router.On<Kind::CallbackQuery>(h).",
           "#pragma once", "", "#include <utility>", "", '#include "larkwire/dispatch/generated/kinds.hpp"', "",
           "namespace larkwire::dispatch {", "", "// clang-format off",
           "/// The router's registrations by kind: a handler taking (Context&) or (Context&, const Record&),",
           "/// optionally behind a filter. Self is the router.", "template <class Self>", "class OnKinds {",
           " public:"]
    for key, member, t in ks:
        out += [f"  /// Handles \"{key}\" updates; the handler may take the {t.struct}. See {t.href}",
                "  template <class H>",
                f"  Self& On{member}(H&& handler) {{",
                f"    return self().template On<Kind::{member}>(std::forward<H>(handler));",
                "  }",
                f"  /// Handles \"{key}\" updates that pass the filter.",
                "  template <class F, class H>",
                f"  Self& On{member}(F&& filter, H&& handler) {{",
                f"    return self().template On<Kind::{member}>(std::forward<F>(filter), std::forward<H>(handler));",
                "  }"]
    out += ["", " private:", "  Self& self() { return static_cast<Self&>(*this); }", "};", "// clang-format on", "",
            "}  // namespace larkwire::dispatch", ""]
    return "\n".join(out)


def parts_unit(api):
    ks = kinds(api)
    out = [banner(api),
           "// What an update is about, for every kind: its kind, chat, user, message and business connection,",
           "// read from the member the schema gives each kind's record; and what a message holds.",
           '#include "larkwire/dispatch/update_parts.hpp"', "",
           '#include "larkwire/dispatch/generated/content.hpp"', "", "namespace larkwire::dispatch {", "",
           "// clang-format off",
           "std::optional<Kind> KindIndexOf(const Update& u) noexcept {"]
    out += [f"  if (u.{member}) return Kind::{member};" for _, member, _ in ks]
    out += ["  return std::nullopt;", "}", "",
            "std::string_view KindOf(const Update& u) noexcept {",
            "  const auto kind = KindIndexOf(u);",
            "  return kind ? kKindNames[static_cast<std::size_t>(*kind)] : std::string_view{};", "}"]
    for name, ret, what, none in [("ChatOf", "const Chat*", "chat", "nullptr"),
                                  ("UserOf", "const User*", "user", "nullptr"),
                                  ("MessageOf", "const Message*", "message", "nullptr"),
                                  ("MessageIDOf", "std::int64_t", "message_id", "0"),
                                  ("BusinessConnectionOf", "std::string_view", "connection", "{}")]:
        out += ["", f"{ret} {name}(const Update& u) noexcept {{"]
        for _, member, t in ks:
            expr = parts(api, t, f"u.{member}")[what]
            if expr in ("nullptr", "std::string_view{}", "0"):
                continue
            out.append(f"  if (u.{member}) return {expr};")
        out += [f"  return {none};", "}"]
    cs = contents(api)
    out += ["", "bool Has(const Message& m, Content content) noexcept {", "  switch (content) {"]
    out += [f"    case Content::{member}: return {test};" for _, member, test in cs]
    out += ["  }", "  return false;", "}", "",
            "detail::ContentTest detail::ContentTestOf(Content content) noexcept {", "  switch (content) {"]
    out += [f"    case Content::{member}: return [](const Message& m) noexcept -> bool {{ return {test}; }};"
            for _, member, test in cs]
    out += ["  }", "  return [](const Message&) noexcept { return false; };", "}", "",
            "std::string_view ContentKey(Content content) noexcept {", "  switch (content) {"]
    out += [f'    case Content::{member}: return "{key}";' for key, member, _ in cs]
    out += ["  }", "  return {};", "}", "// clang-format on", "", "}  // namespace larkwire::dispatch", ""]
    return "\n".join(out)
