#!/usr/bin/env python3
"""Runs qmllint over every QML and JavaScript file of the scene and fails on
any warning, with every category at qmllint's default level.

A warning is forgiven only for a name that exists when the program runs but
that qmllint cannot see, each matched by its message and the exact word it
points at; the category stays at its default level, so the same warning at
any other name still fails the test:
- "Unqualified access" to a context property start-up publishes (the names
  in the setContextProperty calls of Startup.cpp, read from there so the two
  cannot drift). The engine resolves those at run time; every other
  unqualified name is written through an id (`root.x`) or a required
  property instead.
- "Unqualified access" to `StandardKey`: qmllint 6.4 does not look up the
  enumeration QtQuick publishes under that name (its type is a value type).
- The "QJSValue property. It may or may not be a method" warning at
  `callLater`: Qt 6.4 describes Qt.callLater to the tools as a property.

usage: qmllint_check.py --qmllint <exe> --sources <src/ui> --startup <Startup.cpp>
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


def forgiven(message, word, context_names):
    if message == "Unqualified access":
        return word in context_names or word == "StandardKey"
    return word == "callLater" and message.startswith('Property "callLater" is a QJSValue property.')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qmllint", required=True)
    ap.add_argument("--sources", required=True)
    ap.add_argument("--startup", required=True)
    ap.add_argument("-I", dest="imports", action="append", default=[])
    ap.add_argument("--resource", dest="resources", action="append", default=[])
    args = ap.parse_args()

    root = pathlib.Path(args.sources).resolve()
    files = sorted(p for p in root.rglob("*") if p.suffix in (".qml", ".js"))
    if not files:
        sys.exit(f"no QML files under {root}")
    context_names = context_properties(args.startup)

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
    for entry in report.get("files", []):
        path = pathlib.Path(entry["filename"])
        # qmllint counts offsets in UTF-16 code units, as QString does.
        text = path.read_text(encoding="utf-8").encode("utf-16-le") if path.is_file() else b""
        shown_path = path.relative_to(root) if path.is_relative_to(root) else path
        problems = [w for w in entry.get("warnings", []) if w.get("type") != "info"]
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

    for f in failures:
        print(f)
    print(f"{len(files)} files, {len(failures)} warnings")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
