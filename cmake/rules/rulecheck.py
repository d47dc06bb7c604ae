"""What the rule checks share: the files they read, comments and strings
taken out of C++ text, the allow-lists and the verdict.

An allow-list sits beside its check as <check>.allow. Each entry is one line

    where | what | why

where is a path relative to the tree (shell wildcards allowed), what names
the thing allowed there (its meaning is the check's: a number, a symbol, a
class name; * for anything), and why is the one-line reason, which may not be
empty. Blank lines and lines starting with # are ignored. An entry that no
finding uses is stale and fails the check too, so the list shrinks when the
thing it excused goes.
"""
import argparse
import fnmatch
import os
import re
import sys

CXX_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")

# Folders that hold no product code: tests and their doubles and support,
# fuzz targets, benchmarks, the example programs, the stand-in libraries of
# the simulated devices, and the scripts.
NON_PRODUCT_DIRS = {"tests", "testdoubles", "testsupport", "fuzz", "fuzzsupport", "bench", "examples", "sim",
                    "scripts"}


class Finding:
    def __init__(self, path, line, what, message):
        self.path = path  # relative to the tree, with /
        self.line = line
        self.what = what
        self.message = message

    def __str__(self):
        where = f"{self.path}:{self.line}" if self.line else self.path
        return f"{where}: {self.message}"


class AllowEntry:
    def __init__(self, where, what, why, origin):
        self.where = where
        self.what = what
        self.why = why
        self.origin = origin
        self.used = False

    def matches(self, finding):
        return fnmatch.fnmatchcase(finding.path, self.where) and (self.what == "*" or self.what == finding.what)


def read_allow_list(path):
    entries = []
    errors = []
    if path is None or not os.path.exists(path):
        return entries, errors
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            parts = [p.strip() for p in line.split("|", 2)]
            origin = f"{os.path.basename(path)}:{number}"
            if len(parts) != 3 or not parts[0] or not parts[1] or not parts[2]:
                errors.append(f"{origin}: an entry is 'where | what | why', each part filled in")
                continue
            entries.append(AllowEntry(parts[0], parts[1], parts[2], origin))
    return entries, errors


def arguments(description):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--root", required=True, help="the source tree to check")
    parser.add_argument("--allow", help="the allow-list (default: <check>.allow beside the check)")
    parser.add_argument("--skip", action="append", default=[], help="a folder to leave out (the build folder)")
    return parser


def default_allow(script):
    return os.path.splitext(os.path.abspath(script))[0] + ".allow"


def tree_files(root, skip=(), suffixes=None, product_only=False):
    """Relative paths (with /) of the files below root, sorted."""
    root = os.path.abspath(root)
    skipped = {os.path.abspath(s) for s in skip}
    found = []
    for folder, dirs, files in os.walk(root):
        keep = []
        for d in sorted(dirs):
            full = os.path.join(folder, d)
            if d.startswith(".") or full in skipped or os.path.exists(os.path.join(full, "CMakeCache.txt")):
                continue
            if folder == root and d.startswith("build"):
                continue
            if product_only and d in NON_PRODUCT_DIRS:
                continue
            keep.append(d)
        dirs[:] = keep
        for name in sorted(files):
            if suffixes is None or name.endswith(suffixes):
                found.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return found


def read_text(root, rel):
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        return f.read()


def strip_cxx(text):
    """The text with comments and the contents of string and character
    literals blanked out; line breaks stay where they were, so line numbers
    still hold."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^()\\ ]{0,16})\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            body = text[i:j]
            out.append(re.sub(r"[^\n]", " ", body))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                # a digit separator (1'000) or a suffix, not a literal
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            literal = text[i:j]
            out.append(c + " " * (len(literal) - 2) + c if len(literal) >= 2 else literal)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def pattern_findings(root, skip, pattern, describe, product_only=True):
    """Findings for every match of pattern in the code (comments and strings
    left out) of the C++ files; what is the match's first group, or the
    whole match."""
    findings = []
    for rel in tree_files(root, skip, CXX_SUFFIXES, product_only=product_only):
        text = strip_cxx(read_text(root, rel))
        for match in pattern.finditer(text):
            what = match.group(1) if match.groups() else match.group(0)
            findings.append(Finding(rel, line_of(text, match.start()), what, describe(what)))
    return findings


def pattern_check(name, script, description, rule, pattern, describe):
    """The whole of a check that refuses every match of pattern in product
    code (comments and strings left out); returns its exit status."""
    args = arguments(description).parse_args()
    findings = pattern_findings(args.root, args.skip, pattern, describe)
    return verdict(name, findings, args.allow or default_allow(script), rule)


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def verdict(name, findings, allow_path, rule):
    """Prints what is wrong and returns the exit status: 0 when every finding
    is allowed and every allow-list entry is used."""
    entries, errors = read_allow_list(allow_path)
    left = []
    for finding in findings:
        entry = next((e for e in entries if e.matches(finding)), None)
        if entry is None:
            left.append(finding)
        else:
            entry.used = True
    stale = [e for e in entries if not e.used]
    if not left and not stale and not errors:
        print(f"{name}: passed ({len(findings)} allowed by {os.path.basename(allow_path or '')})"
              if findings else f"{name}: passed")
        return 0
    print(f"{name}: {rule}")
    for finding in left:
        print(f"  {finding}")
    for entry in stale:
        print(f"  {entry.origin}: stale allow-list entry '{entry.where} | {entry.what}': nothing it allows is left;"
              " remove it")
    for error in errors:
        print(f"  {error}")
    return 1


def run(main):
    try:
        sys.exit(main())
    except BrokenPipeError:
        sys.exit(1)
