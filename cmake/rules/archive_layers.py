#!/usr/bin/env python3
"""Archives keep to their layers: no archive of the product needs a symbol
that only an archive of a higher layer defines, and no archives need each
other round a cycle. The declared links (kelvo_check_layers) say what an
archive may use; this check reads what the built archives do use, so a call
upwards that nobody declared shows here, and with it the link lines that
would need a group or a forced symbol to link. A lower layer that has to
call upwards declares a hook that the higher layer installs.

It reads a manifest that the build writes (archive_layers_manifest.txt in
the build folder), one line an archive, lowest layer first:

    <archive name>|<layer index>|<layer name>|<archive file>

An archive's needs are the symbols its members leave undefined that none of
its members defines; a need is met by every archive that defines the symbol
(weak definitions too: an inline function is met where it is compiled).
A need met by no archive comes from the system and is left out. A need met
only by archives of higher layers is an upward reference. Each need draws an
edge to the lowest archive that meets it (one of the archive's own layer or
below where there is one), and archives that reach each other along those
edges form a cycle.

The controller class Micro keeps its members in one archive: a member
defined out of line (a strong definition) in a second archive fails the
check, as that archive would be a second home of the controller, in
whatever layer, calling into the other's. Inline members, compiled wherever
they are used (weak definitions), do not count.

The allow-list names the lower archive and the higher one (for a cycle:
"cycle" and its archives, sorted and joined by commas; for a class split
over archives: the class and its archives, joined so): an upward call that
waits for its hook, which goes when the hook lands.
"""
import argparse
import collections
import re
import subprocess

import rulecheck

RULE = "an archive needs a higher one, or archives need each other: call upwards through a hook"
DEFINED = set("TDBRGSVWuiC")
# Definitions that only one member of a program may make.
STRONG = set("TDBRGS")
# Classes whose out-of-line members stay in one archive.
ONE_ARCHIVE_CLASSES = ("Micro",)
TOOLING = re.compile(r"^(?:__odr_asan|__asan|__ubsan|__sancov|__tsan|__llvm|__gcov)")


def read_manifest(path):
    archives = []
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if line:
                name, index, layer, file = line.split("|", 3)
                archives.append((name, int(index), layer, file))
    return archives


def symbols(nm, file):
    """(defined, undefined, strongly defined) global symbols of an archive, over
    all its members."""
    result = subprocess.run([nm, "-A", "-P", "-g", file], capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit(f"{nm} failed on {file}: {result.stderr.strip()}")
    defined, undefined, strong = set(), set(), set()
    for line in result.stdout.splitlines():
        m = re.match(r"^(.*?): (\S+) ([A-Za-z])(?: |$)", line)
        if not m or TOOLING.match(m.group(2)):
            continue
        if m.group(3) == "U":
            undefined.add(m.group(2))
        elif m.group(3) in DEFINED:
            defined.add(m.group(2))
            if m.group(3) in STRONG:
                strong.add(m.group(2))
    return defined, undefined - defined, strong


def demangle(names):
    names = sorted(names)
    if not names:
        return {}
    result = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True)
    return dict(zip(names, result.stdout.splitlines())) if result.returncode == 0 else {n: n for n in names}


def member_homes(strong):
    """{class: {archive: its strongly defined members}} of ONE_ARCHIVE_CLASSES,
    by the members' mangled names (_ZN, cv-qualifiers, the class name's
    length and the name)."""
    patterns = {c: re.compile(rf"^_ZN[KVRO]*{len(c)}{c}") for c in ONE_ARCHIVE_CLASSES}
    homes = collections.defaultdict(dict)
    for archive, names in strong.items():
        for cls, pattern in patterns.items():
            members = sorted(n for n in names if pattern.match(n))
            if members:
                homes[cls][archive] = members
    return homes


def cycles(edges):
    """The strongly connected sets of more than one archive (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return sorted(found)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--allow", help="the allow-list (default: archive_layers.allow beside the check)")
    parser.add_argument("--list", action="store_true", help="also print every upward symbol")
    args = parser.parse_args()

    archives = read_manifest(args.manifest)
    layer = {name: (index, layer_name) for name, index, layer_name, _ in archives}
    defined, needs, strong = {}, {}, {}
    providers = collections.defaultdict(set)
    for name, _, _, file in archives:
        defined[name], needs[name], strong[name] = symbols(args.nm, file)
        for symbol in defined[name]:
            providers[symbol].add(name)

    upward = collections.defaultdict(set)  # (lower, higher) -> symbols
    edges = collections.defaultdict(set)
    for name in sorted(needs):
        for symbol in needs[name]:
            met = providers.get(symbol)
            if not met:
                continue
            below = [p for p in met if layer[p][0] <= layer[name][0]]
            if not below:
                for higher in met:
                    upward[(name, higher)].add(symbol)
            edges[name].add(min(below or met, key=lambda p: (layer[p][0], p)))

    names = demangle(set().union(*upward.values()) if upward else set())
    findings = []
    for (lower, higher), syms in sorted(upward.items()):
        shown = sorted(names[s] for s in syms)
        findings.append(rulecheck.Finding(
            lower, 0, higher,
            f"{lower} ({layer[lower][1]}) needs {len(syms)} symbol(s) that only {higher} ({layer[higher][1]}) "
            f"defines: {', '.join(shown if args.list else shown[:3])}{'' if args.list or len(shown) <= 3 else ', ...'}"))
    for group in cycles(edges):
        joined = ",".join(group)
        findings.append(rulecheck.Finding("cycle", 0, joined, f"archives that need each other: {joined}"))
    for cls, homes in sorted(member_homes(strong).items()):
        if len(homes) > 1:
            joined = ",".join(sorted(homes))
            example = demangle([homes[a][0] for a in sorted(homes)])
            shown = "; ".join(f"{a}: {example[homes[a][0]]}" for a in sorted(homes))
            findings.append(rulecheck.Finding(
                cls, 0, joined, f"{cls}'s members are defined in {len(homes)} archives: {shown}"))
    allow = args.allow or rulecheck.default_allow(__file__)
    return rulecheck.verdict("archive_layers", findings, allow, RULE)


if __name__ == "__main__":
    rulecheck.run(main)
