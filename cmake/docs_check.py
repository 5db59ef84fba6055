#!/usr/bin/env python3
"""Checks the API reference: every public name has a documented page, and every link resolves.

  docs_check.py DOXYGEN DOXYFILE SOURCE_DIR CMAKE

Runs Doxygen on DOXYFILE (the HTML reference; a warning fails it), puts the linked files
beside it as the docs target does (cmake/docs-copy.cmake, run by CMAKE), then runs it once more with
every entity extracted into XML, to find what the first run would leave out silently: a
public header that is not read, and a class, function, enum, enum value, alias or variable
of the larkwire namespaces (detail aside) without a comment. Then every relative link of the
HTML pages must reach a file. Exits 1, naming each fault.
"""

import re
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path


def documented(node):
    return any("".join(node.find(part).itertext()).strip() for part in ("briefdescription", "detaileddescription")
               if node.find(part) is not None)


def main(argv):
    doxygen, doxyfile, source, cmake = argv[1], Path(argv[2]), Path(argv[3]), argv[4]
    out_dir = doxyfile.parent
    faults = []
    run = subprocess.run([doxygen, str(doxyfile)], cwd=source, capture_output=True, text=True)
    if run.returncode != 0 or run.stderr.strip():
        faults.append("doxygen:\n" + run.stderr + run.stdout)
    subprocess.run([cmake, f"-DSOURCE={source}", f"-DOUT={out_dir}", "-P", str(source / "cmake" / "docs-copy.cmake")],
                   check=True)

    # The same input, every entity extracted, as XML only.
    check = out_dir / "Doxyfile-check"
    check.write_text(f'@INCLUDE = {doxyfile}\nOUTPUT_DIRECTORY = {out_dir / "check"}\nEXTRACT_ALL = YES\n'
                     "GENERATE_HTML = NO\nGENERATE_XML = YES\nXML_OUTPUT = xml\nWARNINGS = NO\n"
                     "WARN_IF_UNDOCUMENTED = NO\nWARN_AS_ERROR = NO\nQUIET = YES\n")
    run = subprocess.run([doxygen, str(check)], cwd=source, capture_output=True, text=True)
    if run.returncode != 0:
        faults.append("doxygen (XML):\n" + run.stderr)
        return report(faults)
    xml = out_dir / "check" / "xml"
    index = ET.parse(xml / "index.xml").getroot()

    headers = set()
    for d in ("larkwire/include/larkwire", "standin/include/larkwire/standin", "webhook/include/larkwire"):
        if (source / d).is_dir():
            headers |= {str(p.relative_to(source)) for p in (source / d).rglob("*.hpp")}
    missing = []
    public = re.compile(r"^larkwire(::(?!detail\b)\w+)*$")
    for compound in index.findall("compound"):
        kind, name = compound.get("kind"), compound.findtext("name")
        if kind == "file":
            continue
        if kind == "namespace" and not public.match(name):
            continue
        if kind in ("class", "struct", "union") and not public.match(name.split("<")[0].rsplit("::", 1)[0]):
            continue
        if kind not in ("namespace", "class", "struct", "union"):
            continue
        root = ET.parse(xml / f'{compound.get("refid")}.xml').getroot().find("compounddef")
        if root.get("prot") == "private":
            continue
        if not documented(root):
            missing.append(f"{kind} {name}")
        for member in root.iter("memberdef"):
            # Destructors and deleted or defaulted members say nothing of their own.
            args = (member.findtext("argsstring") or "").replace(" ", "")
            if member.get("prot") == "private" or member.get("kind") == "friend" or \
                    member.findtext("name").startswith("~") or args.endswith(("=delete", "=default")):
                continue
            mname = f'{name}::{member.findtext("name")}'
            if not documented(member):
                missing.append(f'{member.get("kind")} {mname}')
            for value in member.findall("enumvalue"):
                if not documented(value):
                    missing.append(f'enum value {mname}::{value.findtext("name")}')
    files = {c.findtext("name") for c in index.findall("compound") if c.get("kind") == "file"}
    for header in sorted(headers):
        if Path(header).name not in files:
            faults.append(f"{header} is not read by Doxygen")
    if missing:
        faults.append("public names without a comment, so without a page:\n  " + "\n  ".join(sorted(set(missing))))

    html = out_dir / "html"
    broken = set()
    for page in html.glob("*.html"):
        for link in re.findall(r'href="([^"]*)"', page.read_text(encoding="utf-8", errors="replace")):
            if re.match(r"^[a-z]+:", link) or link.startswith("#") or not link:
                continue
            target = link.split("#", 1)[0]
            if target and not (page.parent / target).exists():
                broken.add(f"{page.name}: {link}")
    if broken:
        faults.append("links that reach no file:\n  " + "\n  ".join(sorted(broken)))
    return report(faults)


def report(faults):
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
