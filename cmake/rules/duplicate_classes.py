#!/usr/bin/env python3
"""One class of one name: no two definitions of a class, struct or union of
the same qualified name in product code, nor a class in test or simulator
code that takes the qualified name of a product class (both end up in one
test program, where two definitions of one name break the one-definition
rule silently).

A class in an anonymous namespace, inside a function or in another named
namespace is a different name and is left alone; a nested class counts with
its enclosing class's name. Template specialisations are not definitions of
a new name.
"""
import collections
import re

import rulecheck

RULE = "two definitions of one class name: delete one, rename one, or put one in a namespace of its own"
HEAD = re.compile(r"\b(class|struct|union)\s+(?:\[\[[^\]]*\]\]\s*)?(?:alignas\s*\([^)]*\)\s*)?(\w+)"
                  r"\s*(?:final\s*)?(?::(?!:)[^;{}]*)?$")
NAMESPACE = re.compile(r"\bnamespace\s+((?:\w+\s*::\s*)*\w+)\s*$")
ANONYMOUS = re.compile(r"\bnamespace\s*$")
EXTERN_C = re.compile(r"\bextern\s+\"\s*\"\s*$")
PREPROCESSOR_LINE = re.compile(r"^[ \t]*#.*?(?<!\\)$", re.M | re.S)


def without_preprocessor(text):
    return re.sub(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.M)


def class_definitions(text):
    """(qualified name, offset) of every class definition that has a name
    outside the file: at namespace scope (named namespaces only) or nested
    in such a class."""
    found = []
    scopes = []  # (kind, name): kind is ns, anon, class, extern or other
    start = 0
    for i, c in enumerate(text):
        if c == "{":
            head = text[start:i].strip()
            m = HEAD.search(head)
            if m and not re.search(r"\benum\s*$", head[:m.start()]) and not head[m.end(2):].lstrip().startswith("<"):
                kind, name = "class", m.group(2)
                if all(k in ("ns", "class", "extern") for k, _ in scopes):
                    qualified = "::".join([n for k, n in scopes if k in ("ns", "class")] + [name])
                    found.append((qualified, start + (len(text[start:i]) - len(text[start:i].lstrip())) + m.start()))
            elif NAMESPACE.search(head):
                kind, name = "ns", re.sub(r"\s+", "", NAMESPACE.search(head).group(1))
            elif ANONYMOUS.search(head):
                kind, name = "anon", ""
            elif EXTERN_C.search(head):
                kind, name = "extern", ""
            else:
                kind, name = "other", ""
            scopes.append((kind, name))
            start = i + 1
        elif c == "}":
            if scopes:
                scopes.pop()
            start = i + 1
        elif c == ";":
            start = i + 1
    return found


def main():
    args = rulecheck.arguments(__doc__).parse_args()
    product = set(rulecheck.tree_files(args.root, args.skip, rulecheck.CXX_SUFFIXES, product_only=True))
    definitions = collections.defaultdict(list)  # name -> [(rel, line, in product)]
    for rel in rulecheck.tree_files(args.root, args.skip, rulecheck.CXX_SUFFIXES):
        if rel.split("/")[0] in ("bench", "examples", "scripts"):
            continue
        text = without_preprocessor(rulecheck.strip_cxx(rulecheck.read_text(args.root, rel)))
        for name, offset in class_definitions(text):
            definitions[name].append((rel, rulecheck.line_of(text, offset), rel in product))
    findings = []
    for name, places in sorted(definitions.items()):
        if not any(p for _, _, p in places) or len(places) < 2:
            continue
        products = [(r, l) for r, l, p in places if p]
        others = [(r, l) for r, l, p in places if not p]
        clashing = products + others if len(products) > 1 else others
        if len(products) == 1 and not others:
            continue
        first = products[0]
        for rel, line in clashing:
            if (rel, line) == first:
                continue
            findings.append(rulecheck.Finding(rel, line, name,
                                              f"class {name} is also defined at {first[0]}:{first[1]}"))
    return rulecheck.verdict("duplicate_classes", findings, args.allow or rulecheck.default_allow(__file__), RULE)


if __name__ == "__main__":
    rulecheck.run(main)
