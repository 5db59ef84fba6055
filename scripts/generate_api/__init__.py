"""Generates larkwire's records and method configs from the Bot API schema.

Writes, from the schema, the exceptions table (exceptions.py) and the areas (areas.py):
  larkwire/include/larkwire/records/<area>.hpp   the structs of each area of the API
  larkwire/include/larkwire/records/forward.hpp  forward declarations and each record's use
  larkwire/include/larkwire/records/all.hpp      every area
  larkwire/src/generated/tables_<area>.cpp       the descriptor tables and the uses' registrations of each area
  larkwire/include/larkwire/methods/<area>.hpp   a config per method of each area (today's configs aside)
  larkwire/include/larkwire/methods/all.hpp      every area
  larkwire/include/larkwire/methods/names.hpp    the configs of larkwire/configs.hpp by their generated names
  larkwire/src/generated/methods_<area>.cpp      the configs' parameter tables and their registrations
  larkwire/src/generated/sources.cmake          the list of those table units, for CMake
  larkwire/src/generated/descriptors.hpp        every descriptor declared, for the table units to refer to
  larkwire/test/generated/schema_expect.inc      every type and field, for a test to compare with the tables
  larkwire/test/generated/methods_expect.inc     every method, parameter and result, for the same
  docs/methods.md                                every method with its config, its result and its official page
  dispatch/include/larkwire/dispatch/generated/  the kinds of update, what a message holds, the router's
                                                 registration per kind (emit_dispatch.py)
  dispatch/src/generated/update_parts.cpp        what each kind of update is about (chat, user, message, ...)
Every file is named by its area alone, so a change of the schema touches only the files of the areas it changes.

Usage: scripts/generate-api [--schema api/FILE.json] [--check]
  The schema is the file api/schema.cmake names, the one place that names it for the whole tree.
  --schema FILE  reads FILE, a file of api/, and makes api/schema.cmake name it (with --check: reads it
                 and changes nothing)
  --check        writes nothing and exits 1, naming the files, when regenerating would change them.

The modules: model.py reads the schema into records, unions, fields and configs (with names.py, graph.py and
the exceptions table); emit_*.py write the files from the model; this file lays them out and writes them.
Python 3 standard library only. The output depends on nothing but the schema and these files.
"""

import json
import re
import sys
from pathlib import Path

from .areas import AREAS, METHOD_AREAS
from .emit_dispatch import content_header, kinds_header, on_kinds_header, parts_unit
from .emit_docs import methods_doc
from .emit_expect import methods_expect, schema_expect
from .emit_methods import (method_header, method_unit, methods_all_header, names_header, options_header,
                           options_unit)
from .emit_records import all_header, area_header, forward_header
from .emit_tables import descriptors_header, table_unit
from .model import API, Methods
from .text import banner

ROOT = Path(__file__).resolve().parent.parent.parent
API_DIR = ROOT / "api"
SCHEMA_NAMED = API_DIR / "schema.cmake"  # the one place that names the schema
SCHEMA_LINE = re.compile(r"^set\(LARKWIRE_API_SCHEMA_FILE ([\w.-]+\.json)\)$", re.M)
RECORDS_DIR = ROOT / "larkwire" / "include" / "larkwire" / "records"
METHODS_DIR = ROOT / "larkwire" / "include" / "larkwire" / "methods"
TABLES_DIR = ROOT / "larkwire" / "src" / "generated"
TEST_DIR = ROOT / "larkwire" / "test" / "generated"
DOCS_DIR = ROOT / "docs"
DISPATCH_DIR = ROOT / "dispatch" / "include" / "larkwire" / "dispatch" / "generated"
DISPATCH_SRC_DIR = ROOT / "dispatch" / "src" / "generated"
CONFIGS_HEADER = ROOT / "larkwire" / "include" / "larkwire" / "configs.hpp"


def outputs(api):
    files = {}
    for area, title, _ in AREAS:
        if area in api.areas:
            files[RECORDS_DIR / f"{area}.hpp"] = area_header(api, area, title)
            files[TABLES_DIR / f"tables_{area}.cpp"] = table_unit(api, area)
    files[RECORDS_DIR / "forward.hpp"] = forward_header(api)
    files[RECORDS_DIR / "all.hpp"] = all_header(api)
    methods = Methods(api, CONFIGS_HEADER.read_text(encoding="utf-8"))
    files[TABLES_DIR / "descriptors.hpp"] = descriptors_header(api, methods)
    for area, title, _ in METHOD_AREAS:
        if area in methods.areas:
            files[METHODS_DIR / f"{area}.hpp"] = method_header(methods, area, title)
            files[TABLES_DIR / f"methods_{area}.cpp"] = method_unit(methods, area)
    files[METHODS_DIR / "all.hpp"] = methods_all_header(methods)
    files[METHODS_DIR / "options.hpp"] = options_header(methods)
    files[METHODS_DIR / "names.hpp"] = names_header(methods)
    files[TABLES_DIR / "methods_options.cpp"] = options_unit(methods)
    units = sorted(p.name for p in files if p.parent == TABLES_DIR and p.suffix == ".cpp")
    files[TABLES_DIR / "sources.cmake"] = (
        banner(api, "#") + "\n"
        "# The table units of the records and of the method configs, for larkwire/CMakeLists.txt.\n"
        "set(LARKWIRE_GENERATED_SOURCES\n" + "".join(f"  src/generated/{u}\n" for u in units) + ")\n")
    files[TEST_DIR / "schema_expect.inc"] = schema_expect(api)
    files[TEST_DIR / "methods_expect.inc"] = methods_expect(methods)
    files[DOCS_DIR / "methods.md"] = methods_doc(methods)
    files[DISPATCH_DIR / "kinds.hpp"] = kinds_header(api)
    files[DISPATCH_DIR / "content.hpp"] = content_header(api)
    files[DISPATCH_DIR / "on_kinds.hpp"] = on_kinds_header(api)
    files[DISPATCH_SRC_DIR / "update_parts.cpp"] = parts_unit(api)
    return files


def generated_files():
    """The files on disk this script writes (so a file it no longer writes is found)."""
    found = list(RECORDS_DIR.glob("*.hpp")) + list(METHODS_DIR.glob("*.hpp")) + list(TEST_DIR.glob("*.inc"))
    found += list(TABLES_DIR.glob("tables_*.cpp")) + list(TABLES_DIR.glob("methods_*.cpp"))
    found += [p for p in [DOCS_DIR / "methods.md"] if p.exists()]
    found += list(TABLES_DIR.glob("*.cmake")) + list(TABLES_DIR.glob("*.hpp"))
    found += list(DISPATCH_DIR.glob("*.hpp")) + list(DISPATCH_SRC_DIR.glob("*.cpp"))
    return set(found)


def named_schema():
    """The schema file api/schema.cmake names."""
    found = SCHEMA_LINE.search(SCHEMA_NAMED.read_text(encoding="utf-8"))
    if not found:
        sys.exit(f"scripts/generate-api: {SCHEMA_NAMED.relative_to(ROOT)} names no schema file")
    return API_DIR / found.group(1)


def name_schema(path):
    """Makes api/schema.cmake name the schema file path, which must lie in api/; False when it did already."""
    if path.resolve().parent != API_DIR:
        sys.exit(f"scripts/generate-api: the schema {path} is not a file of api/")
    text = SCHEMA_NAMED.read_text(encoding="utf-8")
    named = SCHEMA_LINE.sub(f"set(LARKWIRE_API_SCHEMA_FILE {path.name})", text)
    if named == text:
        return False
    SCHEMA_NAMED.write_text(named, encoding="utf-8")
    return True


def main(argv):
    args = argv[1:]
    if args in (["-h"], ["--help"]):
        print(__doc__)
        return 0
    check = "--check" in args
    if check:
        args.remove("--check")
    schema = None
    if args[:1] == ["--schema"] and len(args) >= 2:
        schema, args = Path(args[1]), args[2:]
    if args:
        sys.exit(__doc__)
    if schema is not None and not schema.is_file():
        sys.exit(f"scripts/generate-api: no schema file {schema}")
    pointed = schema is not None
    schema = schema or named_schema()
    api = API(json.loads(schema.read_text(encoding="utf-8")), schema.name)
    files = outputs(api)
    if pointed and not check:
        name_schema(schema)  # only once the schema is known to generate
    changed = [p for p, text in files.items() if not p.exists() or p.read_text(encoding="utf-8") != text]
    stale = sorted(generated_files() - set(files))
    if check:
        for p in sorted(changed) + stale:
            print(f"scripts/generate-api --check: {p.relative_to(ROOT)} is not as generated", file=sys.stderr)
        return 1 if changed or stale else 0
    for p in changed:
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_text(files[p], encoding="utf-8")
    for p in stale:
        p.unlink()
    return 0
