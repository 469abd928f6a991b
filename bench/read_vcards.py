#!/usr/bin/python3
"""The import benchmark's Python peer: reads every card of a vCard file with vobject (Debian's
python3-vobject) and touches its FN, EMAIL and TEL values, as a program that imports them
would. Prints the number of cards read."""
import sys

import vobject

cards = 0
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    # allowQP: the soft line breaks of vCard 2.1's quoted-printable values.
    for card in vobject.readComponents(f, allowQP=True):
        cards += 1
        if hasattr(card, "fn"):
            _ = card.fn.value
        for key in ("email", "tel"):
            for line in card.contents.get(key, []):
                _ = line.value
print(cards, "cards")
