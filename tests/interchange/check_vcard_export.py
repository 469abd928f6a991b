#!/usr/bin/python3
"""Reads Quorvelin's vCard export with python3-vobject, an independent parser, and checks each
card's FN, EMAIL and TEL against what the test expects.

    check_vcard_export.py EXPORT.vcf EXPECTED.json

EXPECTED.json is a list with one object per card: {"fn": ..., "email": [...], "tel": [...]}.
"""
import json
import sys

import vobject


def main():
    with open(sys.argv[1], encoding="utf-8", newline="") as f:
        cards = list(vobject.readComponents(f.read()))
    with open(sys.argv[2], encoding="utf-8") as f:
        expected = json.load(f)
    faults = []
    if len(cards) != len(expected):
        faults.append(f"{len(cards)} cards, expected {len(expected)}")
    for number, (card, want) in enumerate(zip(cards, expected), start=1):
        got = {
            "fn": card.fn.value,
            "email": [e.value for e in card.contents.get("email", [])],
            "tel": [t.value for t in card.contents.get("tel", [])],
        }
        for key in ("fn", "email", "tel"):
            if got[key] != want[key]:
                faults.append(f"card {number}: {key} is {got[key]!r}, expected {want[key]!r}")
        if card.version.value != "3.0":
            faults.append(f"card {number}: VERSION {card.version.value}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
