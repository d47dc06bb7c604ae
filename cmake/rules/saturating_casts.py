#!/usr/bin/env python3
"""One saturating conversion per type: a floating-point value turned into an
integer type whose range it may leave goes through KelvoUtility::TKelvoMath
(Cast2Int, Cast2UInt, Cast2Int64, Cast2UInt64 in
camera/core/utility/KelvoMath.h), not through a private copy.

A heuristic: a function defined in product code outside KelvoMath that takes
one floating-point parameter and returns an integer type is refused when its
name says it converts (Clamp, Saturat, Truncat, Cast2, ToInt) or its short
body (a dozen lines) casts to an integer type and holds an integer type's
limit (INT_MAX, UINT64_MAX, numeric_limits, 2^31, 2^32, 2^63, 9.2e18 ...),
unless it hands the value to the utility's Cast2 calls. A conversion with
its own rounding or limits that the utility does not offer goes on the
allow-list with its reason.
"""
import re

import rulecheck

RULE = "a private saturating conversion: use KelvoUtility::TKelvoMath::Cast2Int/Cast2UInt/Cast2Int64/Cast2UInt64"
INTEGER = (r"(?:(?:unsigned|signed)\s+)?(?:long\s+long|long|short|char|int|unsigned|u?int(?:8|16|32|64)_t|"
           r"size_t|ssize_t)(?:\s+int)?")
DEFINITION = re.compile(r"(?:^|[;{}\n])\s*(?:template\s*<[^;{}]*>\s*)?(?:(?:static|inline|constexpr)\s+)*"
                        + r"(" + INTEGER + r")\s+((?:\w+::)*\w+)\s*\(([^;{}()]*)\)\s*(?:const\s*)?(?:noexcept\s*)?\{")
FLOATING = re.compile(r"\b(?:float|double)\b")
NAME = re.compile(r"Clamp|Saturat|Truncat|Cast2|ToInt")
LIMIT = re.compile(r"\b(?:U?INT(?:8|16|32|64)?_(?:MAX|MIN)|U?LONG_(?:MAX|MIN)|LLONG_(?:MAX|MIN)|ULLONG_MAX|"
                   r"numeric_limits\s*<[^>]*>\s*::\s*(?:max|min|lowest)|"
                   r"2147483647|2147483648|4294967295|4294967296|9223372036854775807|9223372036854775808|"
                   r"18446744073709551615|18446744073709551616|9\.2[0-9]*e\+?18|0x[fF]{8}(?:[fF]{8})?)")
CAST = re.compile(r"\bstatic_cast\s*<\s*" + INTEGER + r"\s*>")
MAX_LINES = 12  # a conversion is short; a longer function does more than convert
USES_HOME = re.compile(r"\bCast2(?:U?Int(?:64)?)\s*\(")
HOME = ("camera/core/utility/KelvoMath.h", "camera/core/utility/KelvoMath.cpp")


def body_at(text, brace):
    depth = 0
    for i in range(brace, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return text[brace:i + 1]
    return text[brace:]


def main():
    args = rulecheck.arguments(__doc__).parse_args()
    findings = []
    for rel in rulecheck.tree_files(args.root, args.skip, rulecheck.CXX_SUFFIXES, product_only=True):
        if rel in HOME:
            continue
        text = rulecheck.strip_cxx(rulecheck.read_text(args.root, rel))
        for m in DEFINITION.finditer(text):
            name, parameters = m.group(2), m.group(3)
            if "," in parameters or not FLOATING.search(parameters):
                continue
            body = body_at(text, m.end() - 1)
            short = name.split("::")[-1]
            if USES_HOME.search(body):
                continue
            converts = CAST.search(body) and body.count("\n") <= MAX_LINES
            if NAME.search(short) or (LIMIT.search(body) and converts):
                findings.append(rulecheck.Finding(rel, rulecheck.line_of(text, m.start(2)), short,
                                                  f"{name}({parameters.strip()}) converts to {m.group(1)} on its own"))
    return rulecheck.verdict("saturating_casts", findings, args.allow or rulecheck.default_allow(__file__), RULE)


if __name__ == "__main__":
    rulecheck.run(main)
