#!/usr/bin/env python3
"""One slot count: every per-slot array and every slot range check uses
kMaxCameraSlots (camera/core/SlotState.h), beside which ValidSlot tells
whether an index is a slot.

A heuristic over product code:
  - a constant of its own for the count: a name that speaks of slots or
    cameras (kSlots, kSlotCount, kMaxCameras, MAX_CAMERAS ...) defined as 8
    anywhere but SlotState.h;
  - an array whose first size is the literal 8 while some product code
    indexes that name with a slot (slot, m_slot, mSlot, PCICardNum,
    mCameraIndex, camera, cameraIndex), as in microGaterBoard[m_slot];
  - a private copy of the range check: a function of one int that answers
    whether it lies in 0 .. 8 or a slot or camera count.
Arrays of eight that are not per slot (eight DAC channels, eight bytes) are
left alone by the index test; what the heuristic still takes for a slot
array goes on the allow-list with its reason.
"""
import collections
import re

import rulecheck

RULE = "a slot count of its own: use kMaxCameraSlots and ValidSlot from camera/core/SlotState.h"
HOME = "camera/core/SlotState.h"
CONSTANT = re.compile(r"(?:\bconstexpr\b[^;=]*?|\bconst\b[^;=]*?|#\s*define\s+)\b(\w*(?i:slots|cameras|slot_?count|"
                      r"camera_?count|max_?slot|max_?camera|num(?:ber)?_?(?:of_?)?(?:slot|camera))\w*)"
                      r"\s*(?:=\s*)?\(?\s*8[uU]?\s*\)?\s*[;\n]")
ARRAY = re.compile(r"\b(\w+)\s*\[\s*8[uU]?\s*\]")
SLOT_INDEX = r"\[\s*(?:slot|m_slot|mSlot|PCICardNum|mCameraIndex|camera|cameraIndex)\s*\]"
RANGE_COPY = re.compile(r"\bbool\s+(\w+)\s*\(\s*int\s+(\w+)\s*\)\s*(?:const\s*)?\{\s*return\s+\2\s*>=\s*0\s*&&\s*\2\s*<\s*"
                        r"(8|kMaxCameraSlots|\w*(?i:slot|camera)\w*)\s*;\s*\}")


def main():
    args = rulecheck.arguments(__doc__).parse_args()
    texts = {}
    for rel in rulecheck.tree_files(args.root, args.skip, rulecheck.CXX_SUFFIXES, product_only=True):
        texts[rel] = rulecheck.strip_cxx(rulecheck.read_text(args.root, rel))
    everything = "\n".join(texts.values())
    findings = []
    for rel, text in texts.items():
        if rel == HOME:
            continue
        for m in CONSTANT.finditer(text):
            findings.append(rulecheck.Finding(rel, rulecheck.line_of(text, m.start(1)), m.group(1),
                                              f"{m.group(1)} is a slot count of its own"))
        for m in ARRAY.finditer(text):
            name = m.group(1)
            if re.search(r"\b" + re.escape(name) + r"\s*" + SLOT_INDEX, everything):
                findings.append(rulecheck.Finding(rel, rulecheck.line_of(text, m.start()), name,
                                                  f"{name}[8] is indexed by slot: size it kMaxCameraSlots"))
        for m in RANGE_COPY.finditer(text):
            findings.append(rulecheck.Finding(rel, rulecheck.line_of(text, m.start()), m.group(1),
                                              f"{m.group(1)} copies the slot range check: use ValidSlot"))
    return rulecheck.verdict("slot_count", findings, args.allow or rulecheck.default_allow(__file__), RULE)


if __name__ == "__main__":
    rulecheck.run(main)
