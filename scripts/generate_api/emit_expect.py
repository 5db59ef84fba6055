"""What the schema tests compare the tables with: larkwire/test/generated/schema_expect.inc (every type and
field) and methods_expect.inc (every method, parameter and result)."""

from .exceptions import TODAY_CONFIGS
from .model import ARRAY
from .text import banner


def schema_expect(api):
    out = [banner(api),
           "// Every type of the schema as the records hold it, for a test to compare the runtime descriptors",
           "// with. Define the macros, then include this file:",
           "//   LARKWIRE_SCHEMA_RECORD(\"SchemaName\", Struct, \"use\")",
           "//   LARKWIRE_SCHEMA_FIELD(Struct, Member, \"key\", \"kind\", \"required\" | \"optional\" | \"kept\","
           " \"FIELD\" | \"OPTIONAL\" | \"QUIET\")",
           "//       (\"kept\": a key of an earlier record the schema no longer has)",
           "//   LARKWIRE_SCHEMA_ALIAS(Struct, Member, \"key\", \"required\" | \"optional\" | \"kept\")",
           "//   LARKWIRE_SCHEMA_UNION(\"SchemaName\", Union, \"use\", \"key\" | \"date\" | \"fields\")",
           "//   LARKWIRE_SCHEMA_MEMBER(Union, Alternative, \"constant or field\")",
           "//   LARKWIRE_SCHEMA_MEMBER_TEXT(Union), LARKWIRE_SCHEMA_MEMBER_LIST(Union)",
           "//   LARKWIRE_SCHEMA_SHARED(Union, Alternative, Member)  (a member every kind has, read by Union::Member())",
           "//   LARKWIRE_SCHEMA_END(Struct)", ""]

    def need(f):
        return "kept" if f is None else ("required" if f["required"] else "optional")

    for area in api.areas:
        for t in api.order[area]:
            s = t.struct
            if t.union is not None:
                out.append(f'LARKWIRE_SCHEMA_UNION("{t.name}", {s}, "{t.use}", "{t.how}")')
                out += [f"LARKWIRE_SCHEMA_MEMBER_TEXT({s})" for a in t.union if a == "String"]
                out += [f"LARKWIRE_SCHEMA_MEMBER_LIST({s})" for a in t.union if a.startswith(ARRAY)]
                records = [a for a in t.union if a in api.raw]
                out += [f'LARKWIRE_SCHEMA_MEMBER({s}, {api.types[a].struct}, "{c}")' for a, c in zip(records, t.consts)]
                out += [f"LARKWIRE_SCHEMA_SHARED({s}, {api.types[a].struct}, {f.member})"
                        for f in t.shared for a in records]
            else:
                out.append(f'LARKWIRE_SCHEMA_RECORD("{t.name}", {s}, "{t.use}")')
                schema_fields = {f["name"]: f for f in api.raw[t.name].get("fields", [])}
                for f in t.fields:
                    out.append(f'LARKWIRE_SCHEMA_FIELD({s}, {f.member}, "{f.key}", "{f.kind}", "{need(f.schema)}", '
                               f'"{f.macro}")')
                    out += [f'LARKWIRE_SCHEMA_ALIAS({s}, {f.member}, "{a}", "{need(schema_fields.get(a))}")'
                            for a in f.aliases]
            out.append(f"LARKWIRE_SCHEMA_END({s})")
    return "\n".join(out) + "\n"


def methods_expect(methods):
    out = [banner(methods.api),
           "// Every method of the schema with its config, for a test to compare the configs' tables with.",
           "// Define the macros, then include this file:",
           "//   LARKWIRE_SCHEMA_TODAY(\"method\", Config, \"result\")     (a config of larkwire/configs.hpp)",
           "//   LARKWIRE_SCHEMA_NAMED(Config, Name)                       (its name as a generated config's)",
           "//   LARKWIRE_SCHEMA_OWN(Config, \"key\")                       (a parameter its own fields send)",
           "//   LARKWIRE_SCHEMA_OPTION(Options, Member, \"key\", \"types\")  (a parameter of its Options base)",
           "//   LARKWIRE_SCHEMA_METHOD(\"method\", Config, \"result\")    (a generated config)",
           "//   LARKWIRE_SCHEMA_PARAM(Config, Member, \"key\", \"types\", \"required\" | \"optional\")",
           "//       (\"types\": the schema's types joined by \" or \")",
           "//   LARKWIRE_SCHEMA_END_METHOD(Config)",
           "// \"result\" is the schema's result type, alternatives joined by \" or \".", ""]
    options = {o.name: o for o in methods.options}
    for name, struct, returns, _ in methods.today:
        out.append(f'LARKWIRE_SCHEMA_TODAY("{name}", {struct}, "{returns}")')
        out += [f"LARKWIRE_SCHEMA_NAMED({struct}, {alias})" for alias, of, _ in methods.aliases if of == struct]
        keys = [f["name"] for f in methods.api.schema["methods"][name].get("fields", [])]
        out += [f'LARKWIRE_SCHEMA_OWN({struct}, "{k}")' for k in keys if k in TODAY_CONFIGS[name][1]]
        o = options.get(name)
        for p in o.params if o else []:
            out.append(f'LARKWIRE_SCHEMA_OPTION({o.struct}, {p.member}, "{p.key}", "{" or ".join(p.schema["types"])}")')
    for m in methods.methods:
        out.append(f'LARKWIRE_SCHEMA_METHOD("{m.name}", {m.struct}, "{m.returns}")')
        for p in m.params:
            need = "required" if p.schema["required"] else "optional"
            out.append(f'LARKWIRE_SCHEMA_PARAM({m.struct}, {p.member}, "{p.key}", "{" or ".join(p.schema["types"])}", '
                       f'"{need}")')
        out.append(f"LARKWIRE_SCHEMA_END_METHOD({m.struct})")
    return "\n".join(out) + "\n"
