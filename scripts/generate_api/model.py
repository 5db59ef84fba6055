"""The model: the schema read into records, unions, their fields and uses, and the methods' configs, with the
names and kinds the exceptions table gives. The emitters write files from it; nothing here writes C++."""

import re
from dataclasses import dataclass, field

from .areas import AREAS, METHOD_AREAS
from .errors import fail
from .exceptions import (ATTACHING_TYPES, CONFIG_MEMBERS, EXCEPTIONS, EXISTING_RECORDS, FUNCTIONS, MARKUPS,
                         TODAY_BY_HAND, TODAY_CONFIGS)
from .graph import add_if_acyclic, reachable_from, strongly_connected, topological
from .names import member_name, method_struct, struct_name, word_name

SCALARS = {"Integer": "std::int64_t", "Float": "double", "Boolean": "bool", "True": "bool", "String": "std::string"}
ARRAY = "Array of "
USES = ("ReadInLists", "Read", "Written")
RECORD_LISTS = {"InlineKeyboardRow": "InlineKeyboardButton"}  # record_support.hpp's list of records
USE_TITLES = {"ReadInLists": "Records the service sends, also in lists.", "Read": "Records the service sends.",
              "Written": "Records programs send."}




@dataclass
class Field:
    key: str
    member: str
    kind: str  # the member's C++ type
    macro: str  # FIELD (always written), OPTIONAL (left out while absent) or QUIET (also not rendered while absent)
    comment: str
    schema: dict | None  # the schema's field; None for a key of today's record the schema dropped
    by_value: str | None = None  # the schema type the member holds by value
    aliases: list = field(default_factory=list)  # further keys read into the member
    lists: list = field(default_factory=list)  # the schema types a list member holds
    init: str | None = None  # the member's initializer, when not its kind's default


@dataclass
class Type:
    name: str  # the schema's name
    struct: str
    href: str
    area: str = ""
    doc: str = ""
    use: str = ""
    union: list | None = None  # a union's alternatives: schema type names, "String", "Array of <union>"
    how: str = ""  # how a union's member is chosen: a key, "date" or "fields"
    consts: list = field(default_factory=list)  # per alternative: the constant or field that chooses it
    shared: list = field(default_factory=list)  # a union's members every record alternative has: Field of the first
    fields: list = field(default_factory=list)
    extra: list = field(default_factory=list)  # members without a key (declaration, comment)
    functions: list = field(default_factory=list)

    def deps(self):
        """The types this one needs complete: held by value, or an alternative."""
        if self.union is not None:
            return [a for a in self.union if not a.startswith(("String", ARRAY))]
        return [f.by_value for f in self.fields if f.by_value]


def strip_arrays(type_text):
    depth = 0
    while type_text.startswith(ARRAY):
        type_text, depth = type_text[len(ARRAY):], depth + 1
    return type_text, depth


def default_init(kind):
    return {"std::int64_t": " = 0", "double": " = 0", "bool": " = false"}.get(kind, "{}")


class API:
    def __init__(self, schema, source):
        """schema: the schema's JSON, read; source: its path in the tree, as the generated files name it."""
        self.schema = schema
        self.source = source
        self.raw = schema["types"]
        self.types = {}
        for name, t in self.raw.items():
            self.types[name] = Type(name, struct_name(name), t["href"])
        self.by_struct = {t.struct: t for t in self.types.values()}
        if len(self.by_struct) != len(self.types):
            fail("two types give one struct name")
        for name in EXISTING_RECORDS:
            if name not in self.by_struct:
                fail(f"today's record {name} is no type of the schema")
        self.classify()
        for t in self.types.values():
            if "subtypes" in self.raw[t.name]:
                self.build_union(t)
            else:
                self.build_record(t)
        self.break_cycles()
        self.share()
        self.lists()
        self.place()

    # Which records programs write and which the service sends.
    def reachable(self, starts):
        seen, stack = set(), list(starts)
        while stack:
            name, _ = strip_arrays(stack.pop())
            if name in seen or name not in self.raw:
                continue
            seen.add(name)
            stack += self.raw[name].get("subtypes", [])
            stack += [ty for f in self.raw[name].get("fields", []) for ty in f["types"]]
        return seen

    def classify(self):
        methods = self.schema["methods"].values()
        self.written = self.reachable(ty for m in methods for f in m.get("fields", []) for ty in f["types"])
        self.read = self.reachable([ty for m in methods for ty in m["returns"]] + ["Update"])
        self.in_lists = {ty[len(ARRAY):] for m in methods for ty in m["returns"] if ty.startswith(ARRAY)}
        for t in self.types.values():
            if t.name in self.in_lists:
                rule = "ReadInLists"
            elif t.name in self.read or t.name not in self.written:
                rule = "Read"
            else:
                rule = "Written"
            today = EXISTING_RECORDS.get(t.struct)
            t.use = today[0] if today else rule

    def kind(self, t, f):
        """The member kind of schema field f of t, and the type it holds by value. The rule for optional fields,
        as for the configs' parameters: in a record a program writes, an optional field is a std::optional, so
        that what nobody set is not sent; in a record the service sends, it is plain and reads as zero, false or
        empty while absent. An optional record is a std::shared_ptr<const T>, null while absent, in both."""
        key, types, required = f["name"], f["types"], f["required"]
        if key in EXCEPTIONS["kinds"]:
            return EXCEPTIONS["kinds"][key], None
        if types == ["Integer", "String"]:
            return "ChatRef", None
        if len(types) != 1:
            fail(f"{t.name}.{key} has types {types}, which no kind holds")
        base, depth = strip_arrays(types[0])
        if base in SCALARS:
            kind, held = SCALARS[base], None
        elif base in self.raw:
            kind, held = f"larkwire::{self.types[base].struct}", base
        else:
            fail(f"{t.name}.{key} has the unknown type {base}")
        optional = not required and t.use == "Written"
        if depth:
            for _ in range(depth):
                kind = f"std::vector<{kind}>"
            return (f"std::optional<{kind}>" if optional else kind), None
        if held is None:
            return (f"std::optional<{kind}>" if optional else kind), None
        if required:
            return kind, held
        return f"std::shared_ptr<const {kind}>", None

    def check_kept_kind(self, t, f, kind):
        """A member of today's records has the kind the rule gives it, or is listed in the exceptions table."""
        listed = (t.struct, f["name"]) in EXCEPTIONS["kept_kinds"]
        if (kind != self.kind(t, f)[0]) != listed:
            fail(f"{t.struct}.{f['name']} is {kind}, the rule gives {self.kind(t, f)[0]}: "
                 + ("it is listed in kept_kinds, and need not be" if listed else "list it in kept_kinds"))

    def qualify(self, kind):
        def one(m):
            name = m.group(1)
            return f"larkwire::{name}" if name in self.by_struct else name

        return re.sub(r"(?<![:\w])([A-Z]\w*)", one, kind)

    def build_record(self, t):
        schema_fields = self.raw[t.name].get("fields", [])
        by_key = {f["name"]: f for f in schema_fields}
        today = EXISTING_RECORDS.get(t.struct)
        if today:
            _, t.doc, rows = today
            for key, kind, comment, *omit in rows:
                kind = self.qualify(kind)
                if key in by_key:
                    self.check_kept_kind(t, by_key[key], kind)
                held = re.fullmatch(r"larkwire::(\w+)", kind)
                t.fields.append(Field(key, member_name(t.name, key), kind, "OPTIONAL" if omit else "FIELD",
                                      f'"{key}": {comment}', by_key.get(key),
                                      self.by_struct[held.group(1)].name if held else None))
        kept = {f.key for f in t.fields}
        for f in schema_fields:
            key = f["name"]
            if key in kept:
                continue
            member = member_name(t.name, key)
            same = [g for g in t.fields if g.member == member]
            if same:  # today's member under an older key: written under the schema's key, read under both
                kept_key = same[0].key
                same[0].aliases.append(kept_key)
                same[0].key, same[0].schema = key, f
                what = same[0].comment.partition(": ")[2]
                same[0].comment = f'"{key}": {what}; read also under the older key "{kept_key}"'
                continue
            kind, held = self.kind(t, f)
            comment = f'"{key}"' + ("" if f["required"] else ", optional")
            if "const" in f:
                comment += f': always "{f["const"]}"'
            macro = "FIELD" if f["required"] and not today else "QUIET"
            # A member's constant is its default, so a record made by a program holds it as it stands.
            init = f' = "{f["const"]}"' if "const" in f and kind == "std::string" else None
            init = EXCEPTIONS["defaults"].get((t.name, key), init)
            t.fields.append(Field(key, member, kind, macro, comment, f, held, init=init))
        for f in t.fields:
            if (t.name, f.key) not in EXCEPTIONS["deprecated"]:
                continue
            instead = EXCEPTIONS["deprecated"][(t.name, f.key)]
            f.comment += "; deprecated: the service no longer uses this key" + (f", use {instead}" if instead else "")
        if t.struct in EXCEPTIONS["keep_unknown"]:
            member, comment = EXCEPTIONS["keep_unknown"][t.struct]
            t.extra.append((f"std::string {member}{{}};", comment))
        t.functions = FUNCTIONS.get(t.struct, [])
        names = [f.member for f in t.fields] + [e[0].split()[-1].rstrip("{};") for e in t.extra]
        names += [re.search(r"(\w+)\(", decl).group(1) for _, decl in t.functions]
        for name in names:
            if names.count(name) > 1 or name == t.struct:
                fail(f"{t.struct} would have two members named {name}, or one named as the struct")

    def build_union(self, t):
        t.union = list(self.raw[t.name]["subtypes"])
        records = [a for a in t.union if a in self.raw]
        for a in t.union:
            if a not in self.raw and a not in ("String", f"{ARRAY}{t.name}"):
                fail(f"union {t.name} has the alternative {a}, which no kind holds")
        consts = [[(f["name"], f["const"]) for f in self.raw[a].get("fields", []) if "const" in f] for a in records]
        if all(consts):
            keys = {c[0][0] for c in consts}
            if len(keys) != 1 or any(len(c) != 1 for c in consts):
                fail(f"union {t.name}: its members are not told apart by one key")
            t.how, t.consts = keys.pop(), [c[0][1] for c in consts]
        elif any(consts):
            fail(f"union {t.name}: only some members have a constant")
        elif all(any(f["name"] == "date" for f in self.raw[a]["fields"]) for a in records):
            t.how, t.consts = "date", ["" for _ in records]  # the first member when "date" is not 0
        else:
            t.how = "fields"
            t.union, t.consts = self.order_by_fields(t, records)

    def order_by_fields(self, t, records):
        """Members told apart by a field they hold: each one's key is a required field of it that no member
        listed after it has, so that the first member whose key the object holds is the right one."""
        fields = {a: [f["name"] for f in self.raw[a]["fields"]] for a in records}
        left, order, keys = list(records), [], []
        while left:
            for a in left:
                others = {k for b in left if b != a for k in fields[b]}
                key = next((f["name"] for f in self.raw[a]["fields"] if f["required"] and f["name"] not in others),
                           None)
                if key:
                    order.append(a)
                    keys.append(key)
                    left.remove(a)
                    break
            else:
                fail(f"union {t.name}: no order of {left} tells them apart by a field")
        return order, keys

    def share(self):
        """The members a union's record alternatives all have, under one name and of one kind: each is read from
        the union with one call (ChatMember::Status())."""
        for t in self.types.values():
            if t.union is None:
                continue
            records = [self.types[a] for a in t.union if a in self.raw]
            if not records:
                continue
            for f in records[0].fields:
                if f.kind == "Encodable" or not all(any(g.member == f.member and g.kind == f.kind for g in r.fields)
                                                    for r in records[1:]):
                    continue
                if f.member == t.struct:
                    fail(f"union {t.struct} would have a member function named as itself")
                t.shared.append(f)

    def break_cycles(self):
        """A record held by value inside itself (RichTextBold holds a RichText, which can be a RichTextBold)
        holds it by pointer instead."""
        graph = {t.name: t.deps() for t in self.types.values()}
        component = strongly_connected(graph)
        for t in self.types.values():
            for f in t.fields:
                if f.by_value and component[f.by_value] == component[t.name]:
                    f.kind = f"std::shared_ptr<const {f.kind}>"
                    f.comment += f"; held by pointer, as a {self.types[f.by_value].struct} can hold a {t.struct}"
                    f.by_value = None

    def lists(self):
        """The records each list member holds: its "{}" builds the list, which needs them complete."""
        for t in self.types.values():
            for f in t.fields:
                if "std::vector<" in f.kind:
                    names = [RECORD_LISTS.get(n, n) for n in re.findall(r"\w+", f.kind)]
                    f.lists = [self.by_struct[n].name for n in names if n in self.by_struct]

    def place(self):
        """Areas, and an order of areas and of each area's types in which every type comes after the ones it
        holds by value (or as an alternative), and where it can, after the ones it holds lists of. A list of
        records declared later (a cycle of lists: a RichBlockList's items hold blocks) has no "{}"."""
        for t in self.types.values():
            t.area = next(area for area, _, pattern in AREAS if re.fullmatch(pattern, t.name))
        index = {name: i for i, name in enumerate(self.raw)}
        area_index = {area: i for i, (area, _, _) in enumerate(AREAS)}
        areas = [a for a, _, _ in AREAS if any(t.area == a for t in self.types.values())]
        self.area_deps = {a: set() for a in areas}
        for t in self.types.values():
            for d in t.deps():
                if self.types[d].area != t.area:
                    self.area_deps[t.area].add(self.types[d].area)
        topological(self.area_deps, area_index.get, "areas")  # fails on a cycle of areas
        for t in self.types.values():
            for f in t.fields:
                for d in f.lists:
                    if self.types[d].area != t.area:
                        add_if_acyclic(self.area_deps, t.area, self.types[d].area)
        self.areas = topological(self.area_deps, area_index.get, "areas")
        self.order = {}
        for area in self.areas:
            names = [t.name for t in self.types.values() if t.area == area]
            inner = {n: {d for d in self.types[n].deps() if self.types[d].area == area} for n in names}
            topological(inner, index.get, f"the {area} types")
            for n in names:
                for f in self.types[n].fields:
                    for d in f.lists:
                        if self.types[d].area == area and d != n:
                            add_if_acyclic(inner, n, d)
            self.order[area] = [self.types[n] for n in topological(inner, index.get, f"the {area} types")]
        for area in self.areas:
            before = {t.name for a in reachable_from(self.area_deps, area) - {area} for t in self.order[a]}
            for t in self.order[area]:
                for f in t.fields:
                    if any(d not in before for d in f.lists):
                        f.init = ""
                before.add(t.name)


# The methods: one config each, a plain struct with one member per parameter, its method's name and its result.


@dataclass
class Method:
    name: str  # the schema's name
    struct: str
    href: str
    area: str
    returns: str  # the schema's result, as the check reads it: "Message", "Array of Update", "Message or Boolean"
    result: str  # the C++ result type
    params: list = field(default_factory=list)  # Field, with schema the schema's parameter
    attaching: bool = False  # holds records that name new files by "attach://"




class Methods:
    def __init__(self, api, configs_header):
        """configs_header: the text of larkwire/configs.hpp, whose structs no config may be named as."""
        self.api = api
        raw = api.schema["methods"]
        for name in TODAY_CONFIGS:
            if name not in raw:
                fail(f"today's config of {name} serves no method of the schema")
        self.today = [(name, TODAY_CONFIGS[name][0], self.returns(raw[name]["returns"]), raw[name]["href"])
                      for name in raw if name in TODAY_CONFIGS]
        self.options = []  # the Options bases of today's configs, as Methods without a result
        for name, (struct, covered) in TODAY_CONFIGS.items():
            keys = [f["name"] for f in raw[name].get("fields", [])]
            unknown = sorted(set(covered) - set(keys) - {"reply_markup", "disable_notification"})
            if unknown:
                fail(f"today's config {struct} sends {unknown}, which {name} does not have")
            rest = [f for f in raw[name].get("fields", []) if f["name"] not in covered]
            if struct in TODAY_BY_HAND:
                if rest:
                    fail(f"{name} has {[f['name'] for f in rest]}, which {struct} does not have by hand")
                continue
            opts = Method(name, f"{struct}Options", raw[name]["href"], "", "", "")
            for f in rest:
                if f["required"]:
                    fail(f"{name}.{f['name']} is required, but today's {struct} does not have it")
                member = "".join(word_name(w) for w in f["name"].split("_"))
                opts.params.append(Field(f["name"], member, self.param_kind(name, f), "OPTIONAL",
                                         f'"{f["name"]}", optional', f))
            self.options.append(opts)
        self.methods = []
        for name, m in raw.items():
            if name in TODAY_CONFIGS:
                continue
            area = next(a for a, _, pattern in METHOD_AREAS if re.fullmatch(pattern, name))
            returns = self.returns(m["returns"])
            meth = Method(name, method_struct(name), m["href"], area, returns, self.result_kind(name, m["returns"]))
            for f in m.get("fields", []):
                member = EXCEPTIONS["param_keys"].get(f["name"]) or "".join(
                    word_name(w) for w in f["name"].split("_"))
                if member in CONFIG_MEMBERS or member == meth.struct:
                    fail(f"{name}.{f['name']} would be named {member}, which a config has already")
                kind = self.param_kind(name, f)
                macro = "FIELD" if f["required"] else "OPTIONAL"
                comment = f'"{f["name"]}"' + ("" if f["required"] else ", optional")
                meth.params.append(Field(f["name"], member, kind, macro, comment, f))
            reach = api.reachable(ty for f in m.get("fields", []) for ty in f["types"])
            meth.attaching = any(re.fullmatch(ATTACHING_TYPES, t) for t in reach)
            self.methods.append(meth)
        # Today's configs by their generated names too, where those differ: sendMessage's MessageConfig is also
        # SendMessageConfig.
        self.aliases = [(method_struct(name), struct, name) for name, struct, _, _ in self.today
                        if method_struct(name) != struct]
        structs = [m.struct for m in self.methods] + [alias for alias, _, _ in self.aliases]
        hand = set(re.findall(r"^struct (?:LARKWIRE_EXPORT )?(\w+)", configs_header, re.M))
        for st in structs:
            if structs.count(st) > 1 or st in api.by_struct or st in hand:
                fail(f"the config name {st} is taken")
        self.areas = [a for a, _, _ in METHOD_AREAS if any(m.area == a for m in self.methods)]

    @staticmethod
    def returns(types):
        return " or ".join(types)

    def type_kind(self, where, ty):
        base, depth = strip_arrays(ty)
        if base in SCALARS:
            kind = SCALARS[base]
        elif base in self.api.raw:
            kind = f"larkwire::{self.api.types[base].struct}"
        else:
            fail(f"{where} has the unknown type {ty}")
        for _ in range(depth):
            kind = f"std::vector<{kind}>"
        return kind

    def result_kind(self, name, types):
        if types == ["Message", "Boolean"]:
            return "larkwire::MessageOrBool"
        if len(types) != 1:
            fail(f"{name} returns {types}, which no result kind holds")
        return self.type_kind(name, types[0])

    def param_kind(self, method, f):
        """A parameter's member type: required ones plain, optional ones std::optional, save the kinds with an
        absent value of their own (a file, a markup)."""
        special = EXCEPTIONS["method_kinds"].get((method, f["name"]))
        types = f["types"]
        if types in (["InputFile", "String"], ["InputFile"]):
            return "larkwire::FileValue"
        if types == MARKUPS:
            return "larkwire::Markup"
        if special:
            kind = special
        elif types == ["Integer", "String"]:
            kind = "larkwire::ChatRef"
        elif len(types) == 1:
            kind = self.type_kind(f"{method}.{f['name']}", types[0])
        else:
            fail(f"{method}.{f['name']} has types {types}, which no kind holds")
        return kind if f["required"] else f"std::optional<{kind}>"

    def by_area(self, area):
        return [m for m in self.methods if m.area == area]


