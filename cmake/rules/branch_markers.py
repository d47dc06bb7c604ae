#!/usr/bin/env python3
"""No feature-branch markers: a file reads by responsibility, not by the
order work landed. Refused in C/C++ sources and headers, CMake lists and
scripts:

  - a dashed label that starts in lower case: "// ---- gating ----",
    "# ---- store ----", "// ----------- loader" (a dashed heading that names
    its section in a capitalised phrase or a class name is left alone, as is
    a plain ruler);
  - an end marker: a comment line that is only "end" and a few words
    ("// end gating", "# end head preparation");
  - a branch label: a comment line of one to five words, the first in lower
    case, with no punctuation, that opens its comment (no comment line right
    above it) and is no sentence's beginning (the comment line below it, if
    any, starts with a capital): "# gating", "// temperature control",
    "// head EEPROM".

A marker that also said something useful becomes a plain comment that says
it as a sentence.
"""
import re

import rulecheck

RULE = "a feature-branch marker: remove it, or say what it meant as a plain comment"
SCRIPT_NAMES = ("CMakeLists.txt",)
SCRIPT_SUFFIXES = (".cmake", ".sh", ".py")
DASHED = re.compile(r"^-{2,}\s*([a-z].*?)\s*-*$")
END = re.compile(r"^end(?:\s+[A-Za-z0-9][A-Za-z0-9 _-]*)?$")
LABEL = re.compile(r"^[a-z][A-Za-z0-9-]*(?: [A-Za-z0-9-]+){0,4}$")
PREPROCESSOR = re.compile(r"^#\s*(include|define|undef|if|ifdef|ifndef|elif|else|endif|pragma|error|warning|line)\b")


def comment_body(line, style):
    stripped = line.strip()
    if style == "//":
        if stripped.startswith("//"):
            return stripped[2:].strip()
        return None
    if stripped.startswith("#!"):
        return None
    if stripped.startswith("#"):
        return stripped[1:].strip()
    return None


def style_of(rel):
    name = rel.rsplit("/", 1)[-1]
    if name.endswith(rulecheck.CXX_SUFFIXES):
        return "//"
    if name in SCRIPT_NAMES or name.endswith(SCRIPT_SUFFIXES):
        return "#"
    return None


def is_script(root, rel):
    """A file without suffix in a scripts folder that starts with #!."""
    if "/" not in rel or rel.rsplit("/", 1)[0].split("/")[-1] not in ("scripts", ".ci"):
        return False
    if "." in rel.rsplit("/", 1)[-1]:
        return False
    try:
        with open(f"{root}/{rel}", encoding="utf-8", errors="replace") as f:
            return f.readline().startswith("#!")
    except OSError:
        return False


def markers(lines, style):
    bodies = [comment_body(line, style) for line in lines]
    found = []
    previous_comment = False  # the line above is a comment that is no marker
    for i, body in enumerate(bodies):
        if not body or (style == "//" and PREPROCESSOR.match(lines[i].strip())):
            previous_comment = bool(body)
            continue
        following = bodies[i + 1] if i + 1 < len(bodies) else None
        # A label stands alone, or heads a comment whose next line starts a
        # sentence of its own (a label is no sentence's first words).
        heads = not previous_comment and (not following or not following[0].islower())
        dashed = DASHED.match(body)
        if dashed:
            found.append((i + 1, dashed.group(1), f"dashed branch label '{body}'"))
        elif END.match(body) and not previous_comment:
            found.append((i + 1, body, f"end marker '{body}'"))
        elif heads and LABEL.match(body):
            found.append((i + 1, body, f"branch label '{body}'"))
        else:
            previous_comment = True
            continue
        previous_comment = False
    return found


def main():
    args = rulecheck.arguments(__doc__).parse_args()
    findings = []
    for rel in rulecheck.tree_files(args.root, args.skip):
        style = style_of(rel) or ("#" if is_script(args.root, rel) else None)
        if style is None:
            continue
        lines = rulecheck.read_text(args.root, rel).split("\n")
        for line, what, message in markers(lines, style):
            findings.append(rulecheck.Finding(rel, line, what, message))
    return rulecheck.verdict("branch_markers", findings, args.allow or rulecheck.default_allow(__file__), RULE)


if __name__ == "__main__":
    rulecheck.run(main)
