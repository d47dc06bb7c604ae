#!/usr/bin/env python3
"""Status codes are named from their table: no status number (20001 to
20999, the range of camera/kelvostatus.h and of the spectrograph library's
own table) in product code outside the tables and the allow-list. A private
constant holding such a number is a literal too."""
import re

import rulecheck

RULE = ("a status number in product code: use the name from camera/kelvostatus.h "
        "(or the spectrograph library's table), or allow-list a number that is no status code")
LITERAL = re.compile(r"(?<![\w.'])(20\d\d\d)[uUlL]*(?![\w.'])")


def main():
    parser = rulecheck.arguments(__doc__)
    args = parser.parse_args()
    findings = []
    for rel in rulecheck.tree_files(args.root, args.skip, rulecheck.CXX_SUFFIXES, product_only=True):
        text = rulecheck.strip_cxx(rulecheck.read_text(args.root, rel))
        for match in LITERAL.finditer(text):
            value = int(match.group(1))
            if 20001 <= value <= 20999:
                findings.append(rulecheck.Finding(rel, rulecheck.line_of(text, match.start()), match.group(1),
                                                  f"status number {value}"))
    return rulecheck.verdict("status_literals", findings, args.allow or rulecheck.default_allow(__file__), RULE)


if __name__ == "__main__":
    rulecheck.run(main)
