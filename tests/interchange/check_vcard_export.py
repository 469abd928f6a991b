#!/usr/bin/python3
"""Reads Quorvelin's vCard export with python3-vobject, an independent parser, and checks each
card against what the test expects.

    check_vcard_export.py EXPORT.vcf EXPECTED.json

EXPECTED.json is a list with one object per card. "fn", "email" and "tel" (lists of values) are
always checked; these only when given:
  "email_types", "tel_types": the TYPE parameters of each EMAIL and TEL, "," between them;
  "n": [family, given, additional, prefix, suffix];
  "adr": each ADR as "TYPES|box|extended|street|city|region|code|country";
  "org": the parts of ORG with ";" between them; "title", "bday", "uid", "rev": the values;
  "url", "nickname": lists of the values.
"""
import json
import sys

import vobject


def values(card, name):
    return [p.value for p in card.contents.get(name, [])]


def types(card, name):
    return [",".join(p.params.get("TYPE", [])) for p in card.contents.get(name, [])]


def single(card, name):
    found = values(card, name)
    return found[0] if len(found) == 1 else found


def read(card):
    n = card.n.value
    return {
        "fn": card.fn.value,
        "email": values(card, "email"),
        "tel": values(card, "tel"),
        "email_types": types(card, "email"),
        "tel_types": types(card, "tel"),
        "n": [n.family, n.given, n.additional, n.prefix, n.suffix],
        "adr": [
            "|".join([",".join(a.params.get("TYPE", [])), a.value.box, a.value.extended,
                      a.value.street, a.value.city, a.value.region, a.value.code,
                      a.value.country])
            for a in card.contents.get("adr", [])
        ],
        "org": ";".join(single(card, "org")),
        "title": single(card, "title"),
        "bday": single(card, "bday"),
        "uid": single(card, "uid"),
        "rev": single(card, "rev"),
        "url": values(card, "url"),
        "nickname": values(card, "nickname"),
    }


def main():
    with open(sys.argv[1], encoding="utf-8", newline="") as f:
        cards = list(vobject.readComponents(f.read()))
    with open(sys.argv[2], encoding="utf-8") as f:
        expected = json.load(f)
    faults = []
    if len(cards) != len(expected):
        faults.append(f"{len(cards)} cards, expected {len(expected)}")
    for number, (card, want) in enumerate(zip(cards, expected), start=1):
        got = read(card)
        for key, value in want.items():
            if got[key] != value:
                faults.append(f"card {number}: {key} is {got[key]!r}, expected {value!r}")
        if card.version.value != "3.0":
            faults.append(f"card {number}: VERSION {card.version.value}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
