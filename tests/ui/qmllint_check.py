#!/usr/bin/env python3
"""Runs qmllint over every QML and JavaScript file of the scene and fails on
any warning, with every category at qmllint's default level.

A warning is forgiven only for a name that exists when the program runs but
that qmllint cannot see, each matched by its message and the exact word it
points at; the category stays at its default level, so the same warning at
any other name still fails the test:
- "Unqualified access" to a context property start-up publishes (the names
  in the setContextProperty calls of Startup.cpp, read from there so the two
  cannot drift) that no module on the import path makes known as a type
  (the exports of the .qmltypes files there). The engine resolves those at
  run time. A service start-up publishes is also a singleton of the same
  name (MorvServices), so it is not forgiven: a file reaches it through the
  module's import and every member it reads is checked. Every other
  unqualified name is written through an id (`root.x`) or a required
  property instead.
- "Unqualified access" to `StandardKey`: qmllint 6.4 does not look up the
  enumeration QtQuick publishes under that name (its type is a value type).
- The "QJSValue property. It may or may not be a method" warning at
  `callLater`: Qt 6.4 describes Qt.callLater to the tools as a property.
- "Type "qlonglong" of property ... not found", at whichever property:
  Qt 6.4's built-in types lack the 64-bit integer, so a property of that
  type (a frame count) is reported though the scene reads it as a number.
  The name is still checked: a property that does not exist is reported as
  not found instead.

qmllint 6.4 checks a member only where it can follow the types: not in a
function whose parameters carry no type annotation, nor past the first
untyped value (a `var`) in a function or binding. So every chain
`Name.member.member` that starts at a C++ singleton the import path
describes (the services of MorvServices above all) is also looked up here,
in every file: each member against the type it is read on, with its bases
and QObject, on through properties of an object type. A member none of them
has fails the test as qmllint's own "not found" warning would. The same
holds for `appRoot.member`, however `appRoot` was reached: every view's
`appRoot` is the editor state (EditorState.qml), whose members are those its
root object declares, with QtObject's.

usage: qmllint_check.py --qmllint <exe> --sources <src/ui> --startup <Startup.cpp>
                        --builtins <Qt's builtins.qmltypes>
                        [-I <import dir>]... [--resource <qrc>]...
"""
import argparse
import json
import pathlib
import re
import subprocess
import sys


def context_properties(startup_cpp):
    text = pathlib.Path(startup_cpp).read_text(encoding="utf-8")
    names = set(re.findall(r'setContextProperty\(\s*QStringLiteral\("(\w+)"\)', text))
    if not names:
        sys.exit(f"no context properties found in {startup_cpp}")
    return names


def parse_qmltypes(text):
    """The components of a .qmltypes file, each as a dict of its fields with
    the names of its members and the values of its enumerations."""
    text = re.sub(r"//[^\n]*", "", text)
    tokens = re.findall(r'"(?:[^"\\]|\\.)*"|[\w.]+|[{}\[\]:,;]', text)
    pos = 0

    def value():
        nonlocal pos
        if tokens[pos] == "[":
            items = []
            pos += 1
            while tokens[pos] != "]":
                if tokens[pos] != ",":
                    items.append(value())
                else:
                    pos += 1
            pos += 1
            return items
        tok = tokens[pos]
        pos += 1
        return tok[1:-1] if tok.startswith('"') else tok

    def obj():
        nonlocal pos
        node = {"kind": tokens[pos], "children": []}
        pos += 2  # the kind and "{"
        while tokens[pos] != "}":
            if tokens[pos] == ";":
                pos += 1
            elif tokens[pos + 1] == ":":
                key = tokens[pos]
                pos += 2
                node[key] = value()
            else:
                node["children"].append(obj())
        pos += 1
        return node

    while pos < len(tokens) and tokens[pos] != "Module":
        pos += 1
    if pos == len(tokens):
        return []
    return [c for c in obj()["children"] if c["kind"] == "Component"]


def read_components(files):
    """Every component the files describe, by its C++ name. A type two modules
    describe (one names it anonymously, one exports it) is one component."""
    components = {}
    for f in files:
        for c in parse_qmltypes(pathlib.Path(f).read_text(encoding="utf-8")):
            members, properties = set(), {}
            for m in c["children"]:
                if "name" in m:
                    members.add(m["name"])
                if m["kind"] == "Enum":
                    members.update(m.get("values", []))
                if m["kind"] == "Property":
                    properties[m["name"]] = m.get("type")
            seen = components.setdefault(c["name"], {"name": c["name"], "members": set(), "properties": {},
                                                     "exports": []})
            seen["members"] |= members
            seen["properties"].update(properties)
            seen["exports"] += c.get("exports", [])
            seen.setdefault("prototype", c.get("prototype"))
            seen.setdefault("accessSemantics", c.get("accessSemantics"))
            if c.get("isSingleton") == "true":
                seen["isSingleton"] = True
    return components


def exported_name(export):
    # "MorvServices/AudioEngine 1.0" -> "AudioEngine"
    return export.split("/")[-1].split(" ")[0]


def members_of(components, name):
    """The members of the type and its bases, and the types of its properties."""
    members, properties = set(), {}
    while name in components:
        members |= components[name]["members"]
        properties = {**components[name]["properties"], **properties}
        name = components[name].get("prototype")
    return members, properties


def strip_comments_and_strings(text):
    """The text with every comment and string blanked out, lines and columns kept."""
    def blank(m):
        return re.sub(r"[^\n]", " ", m.group(0))
    return re.sub(r"//[^\n]*|/\*.*?\*/|\"(?:[^\"\\\n]|\\.)*\"|'(?:[^'\\\n]|\\.)*'|`(?:[^`\\]|\\.)*`",
                  blank, text, flags=re.S)


def unknown_members(path, singletons, components):
    """(line, column, type, member) of each member in a chain `Singleton.a.b`
    that the type it is read on does not have. The chain is followed through
    properties of a described type; a call or a value type ends it."""
    text = strip_comments_and_strings(path.read_text(encoding="utf-8"))
    found = []
    for m in re.finditer(r"(?<![\w.])(\w+)((?:\s*\.\s*\w+)+)", text):
        if m.group(1) not in singletons:
            continue
        shown, (members, properties) = m.group(1), singletons[m.group(1)]
        for part in re.finditer(r"\w+", m.group(2)):
            member, at = part.group(0), m.start(2) + part.start()
            if member not in members:
                line = text.count("\n", 0, at) + 1
                column = at - (text.rfind("\n", 0, at) + 1) + 1
                found.append((line, column, shown, member))
                break
            shown = properties.get(member)
            if shown not in components or components[shown]["accessSemantics"] != "reference":
                break
            members, properties = members_of(components, shown)
    return found


def qml_members(path):
    """The members a QML file's root object declares (properties, their change
    signals, functions and signals): what other files may read through a
    property of that type."""
    text = strip_comments_and_strings(path.read_text(encoding="utf-8"))
    depth, members = 0, set()
    for line in text.splitlines():
        if depth == 1:
            m = re.match(r"\s*(?:(?:default|required|readonly)\s+)*property\s+(?:<[^>]*>|[\w.<>]+)\s+(\w+)", line)
            if m:
                members |= {m.group(1), m.group(1) + "Changed"}
            m = re.match(r"\s*(?:function|signal)\s+(\w+)", line)
            if m:
                members.add(m.group(1))
        depth += line.count("{") - line.count("}")
    return members


def unknown_state_members(path, name, members):
    """(line, column, type, member) of each `appRoot.member` (however it was
    reached: `ci.appRoot.x` too) that the editor state does not declare."""
    text = strip_comments_and_strings(path.read_text(encoding="utf-8"))
    found = []
    for m in re.finditer(r"\bappRoot\s*\.\s*(\w+)", text):
        if m.group(1) not in members:
            at = m.start(1)
            line = text.count("\n", 0, at) + 1
            column = at - (text.rfind("\n", 0, at) + 1) + 1
            found.append((line, column, name, m.group(1)))
    return found


def forgiven(message, word, context_names):
    if message == "Unqualified access":
        return word in context_names or word == "StandardKey"
    if re.match(r'Type "qlonglong" of property "(\w+)" not found\.', message):
        return message.split('"')[3] == word
    return word == "callLater" and message.startswith('Property "callLater" is a QJSValue property.')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qmllint", required=True)
    ap.add_argument("--sources", required=True)
    ap.add_argument("--startup", required=True)
    ap.add_argument("--builtins", required=True)
    ap.add_argument("-I", dest="imports", action="append", default=[])
    ap.add_argument("--resource", dest="resources", action="append", default=[])
    args = ap.parse_args()

    root = pathlib.Path(args.sources).resolve()
    files = sorted(p for p in root.rglob("*") if p.suffix in (".qml", ".js"))
    if not files:
        sys.exit(f"no QML files under {root}")
    module_files = [f for d in args.imports for f in sorted(pathlib.Path(d).rglob("*.qmltypes"))]
    modules = read_components(module_files)
    components = read_components([args.builtins] + module_files)
    exported = {exported_name(e): c["name"] for c in modules.values() for e in c["exports"]}
    context_names = context_properties(args.startup) - exported.keys()
    singletons = {name: members_of(components, cpp) for name, cpp in exported.items()
                  if modules[cpp].get("isSingleton")}

    cmd = [args.qmllint, "--json", "-"]
    for d in args.imports:
        cmd += ["-I", d]
    for r in args.resources:
        cmd += ["--resource", r]
    cmd += [str(f) for f in files]
    run = subprocess.run(cmd, cwd=root, capture_output=True, text=True)
    try:
        report = json.loads(run.stdout)
    except json.JSONDecodeError:
        sys.stderr.write(run.stdout + run.stderr)
        sys.exit(f"qmllint gave no report (exit code {run.returncode})")

    failures = []
    reported = {}
    for entry in report.get("files", []):
        path = pathlib.Path(entry["filename"])
        # qmllint counts offsets in UTF-16 code units, as QString does.
        text = path.read_text(encoding="utf-8").encode("utf-16-le") if path.is_file() else b""
        shown_path = path.relative_to(root) if path.is_relative_to(root) else path
        problems = [w for w in entry.get("warnings", []) if w.get("type") != "info"]
        reported[path.resolve()] = {(w.get("line"), w.get("column")) for w in problems}
        for w in problems:
            offset, length = w.get("charOffset", 0), w.get("length", 0)
            word = text[2 * offset:2 * (offset + length)].decode("utf-16-le", errors="replace")
            if forgiven(w["message"], word, context_names):
                continue
            shown = f" [{word}]" if word else ""
            failures.append(f"{shown_path}:{w.get('line', 0)}:{w.get('column', 0)}: "
                            f"{w.get('type')}: {w['message']}{shown}")
        if not entry.get("success", True) and not problems:
            failures.append(f"{shown_path}: qmllint failed without saying why")

    # Every view's `appRoot` is the editor state, a QML type: qmllint checks
    # what is read through it only where it can follow the types, so its
    # members are checked by name as well, against the file that declares
    # them and QtObject's own.
    state_files = [p for p in files if p.name == "EditorState.qml"]
    if len(state_files) != 1:
        sys.exit("no single EditorState.qml among the sources")
    state_members = qml_members(state_files[0]) | members_of(components, "QObject")[0]

    for path in files:
        if path.suffix != ".qml":
            continue
        for line, column, name, member in (unknown_members(path, singletons, components)
                                           + unknown_state_members(path, "EditorState", state_members)):
            if (line, column) not in reported.get(path, set()):
                failures.append(f"{path.relative_to(root)}:{line}:{column}: warning: "
                                f'Property "{member}" not found on type "{name}" [{member}]')

    for f in failures:
        print(f)
    print(f"{len(files)} files, {len(failures)} warnings")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
