#!/usr/bin/env python3
"""No link-time fakes: no symbol is defined both in a product archive and in
a test object or the test doubles. A test that links a stand-in under the
real name gets whichever definition the linker meets first; a seam for what
is not built yet is an interface injected where the real object will sit,
and what is built is linked as it is.

It reads a manifest that the build writes (link_fakes_manifest.txt in the
build folder), one line a target:

    product|<source folder>|<archive>
    test|<source folder>|<object>;<object>...

where the source folder is the target's, relative to the tree. Objects
compiled from sources outside the test folders (tests, testdoubles,
testsupport) are product code built into a test program and are left out.
Only strong definitions count (nm types T, D, B, R, G, S); inline functions,
templates and other weak definitions may be repeated by design.

The allow-list names the test source and the demangled symbol: a double of
a part that is not built yet, which goes when the part lands.
"""
import argparse
import collections
import os
import re
import subprocess
import sys

import rulecheck

RULE = "a link-time fake of built code: link the real archive, or inject a seam"
TEST_DIRS = {"tests", "testdoubles", "testsupport"}
STRONG = set("TDBRGS")
TOOLING = re.compile(r"^(?:__odr_asan|__asan|__ubsan|__sancov|__tsan|__llvm|__gcov)")


def read_manifest(path):
    products, tests = [], []
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if not line:
                continue
            kind, folder, files = line.split("|", 2)
            for file in (p for p in files.split(";") if p):
                (products if kind == "product" else tests).append((folder, os.path.normpath(file)))
    return products, tests


def source_of(binary_dir, folder, obj):
    """The tree-relative source of an object a CMake target compiled."""
    marker = os.sep + "CMakeFiles" + os.sep
    at = obj.find(marker)
    if at < 0:
        return None
    rest = obj[at + len(marker):].split(os.sep, 1)
    if len(rest) != 2 or not rest[1].endswith(".o"):
        return None
    relative = [".." if part == "__" else part for part in rest[1][:-2].split(os.sep)]
    return os.path.normpath(os.path.join(folder, *relative)).replace(os.sep, "/")


def definitions(nm, files):
    """{symbol: [file or archive[member]]} of the strong global definitions."""
    found = collections.defaultdict(list)
    for start in range(0, len(files), 200):
        batch = files[start:start + 200]
        result = subprocess.run([nm, "-A", "-P", "-g", "--defined-only"] + batch, capture_output=True, text=True)
        if result.returncode != 0:
            raise SystemExit(f"{nm} failed: {result.stderr.strip()}")
        for line in result.stdout.splitlines():
            # "<file>: <name> <type> [<value> [<size>]]", archives as "<archive>[<member>]: ..."
            m = re.match(r"^(.*?): (\S+) ([A-Za-z])(?: |$)", line)
            if m and m.group(3) in STRONG and not TOOLING.match(m.group(2)):
                found[m.group(2)].append(m.group(1))
    return found


def demangle(symbols):
    if not symbols:
        return {}
    result = subprocess.run(["c++filt"], input="\n".join(symbols), capture_output=True, text=True)
    names = result.stdout.splitlines() if result.returncode == 0 else symbols
    return dict(zip(symbols, names)) if len(names) == len(symbols) else {s: s for s in symbols}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--binary-dir", required=True)
    parser.add_argument("--allow", help="the allow-list (default: link_fakes.allow beside the check)")
    args = parser.parse_args()
    products, tests = read_manifest(args.manifest)
    missing = [f for _, f in products + tests if not os.path.exists(f)]
    if missing:
        print("link_fakes: not built yet (build everything first):")
        for f in missing[:20]:
            print(f"  {f}")
        return 1
    test_sources = {}
    for folder, obj in tests:
        source = source_of(args.binary_dir, folder, obj)
        if source is not None and TEST_DIRS & set(source.split("/")[:-1]):
            test_sources[obj] = source
    product_defs = definitions(args.nm, sorted({f for _, f in products}))
    test_defs = definitions(args.nm, sorted(test_sources))
    clashes = sorted(s for s in test_defs if s in product_defs)
    names = demangle(clashes)
    findings, seen = [], set()
    for symbol in clashes:
        where_product = product_defs[symbol][0]
        for obj in test_defs[symbol]:
            source = test_sources[obj]
            if (source, symbol) in seen:
                continue
            seen.add((source, symbol))
            archive = re.sub(r"\[.*\]$", "", os.path.basename(where_product))
            findings.append(rulecheck.Finding(source, 0, names[symbol],
                                              f"{names[symbol]} is also defined in {archive}"))
    allow = args.allow or rulecheck.default_allow(__file__)
    return rulecheck.verdict("link_fakes", findings, allow, RULE)


if __name__ == "__main__":
    rulecheck.run(main)
