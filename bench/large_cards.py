#!/usr/bin/env python3
"""One very large card at a time through every command that reads a card or a friend, beside
`cat` of the same file, at a quarter of the size and at the full size: a cost that grows with
the square of the card's lines shows as a growth far above 4.

    bench/large_cards.py [--build DIR] [--runs N] [--lines N]

Defaults: build, 3 runs (the median is shown), 100,000 lines of TEL, EMAIL and NOTE, and a
photo of lines * 10 bytes (1 MB at the default). Prints one table in Markdown.
"""
import argparse
import base64
import os
import random
import shutil
import statistics
import subprocess
import tempfile
import time


def card(kind, n):
    lines = ["BEGIN:VCARD", "VERSION:3.0", "FN:Big Card", "UID:big-card-1"]
    if kind == "TEL":
        lines += ["TEL;TYPE=CELL:+1 555 %07d" % i for i in range(n)]
    elif kind == "EMAIL":
        lines += ["EMAIL;TYPE=INTERNET:user%d@example.org" % i for i in range(n)]
    elif kind == "NOTE":
        lines.append("NOTE:" + "\\n".join("line %d of the note" % i for i in range(n)))
    else:
        data = base64.b64encode(random.Random(n).randbytes(n * 10)).decode()
        lines.append("PHOTO;ENCODING=b;TYPE=JPEG:" + data[:48])
        lines += [" " + data[i:i + 74] for i in range(48, len(data), 74)]
    lines.append("END:VCARD")
    return "\r\n".join(lines) + "\r\n"


def timed(command, runs, before=None):
    seconds = []
    for _ in range(runs):
        if before:
            before()
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        seconds.append(time.perf_counter() - start)
    return statistics.median(seconds)


def measure(cli, kind, n, runs):
    folder = tempfile.mkdtemp(prefix="quorvelin-large-")
    try:
        path = os.path.join(folder, "card.vcf")
        with open(path, "w", encoding="ascii") as f:
            f.write(card(kind, n))
        book = os.path.join(folder, "book")
        os.mkdir(book)
        q = [cli, "--dir", book]

        def fresh_book():
            shutil.rmtree(book)
            os.mkdir(book)

        row = {"bytes": os.path.getsize(path), "cat": timed(["cat", path], runs)}
        row["import"] = timed(q + ["import", path], runs, fresh_book)
        subprocess.run(q + ["import", path], capture_output=True, check=True)
        row["export"] = timed(q + ["export", "--output", os.path.join(folder, "out.vcf")], runs)
        row["export csv"] = timed(
            q + ["export", "--format", "csv", "--output", os.path.join(folder, "out.csv")], runs)
        row["duplicates"] = timed(q + ["duplicates"], runs)
        row["query"] = timed(q + ["query", "user5"], runs)
        vdir = os.path.join(folder, "vdir")
        row["vdir, first run"] = timed(
            q + ["vdir", vdir], runs,
            lambda: (shutil.rmtree(vdir, ignore_errors=True),
                     os.path.exists(os.path.join(book, "Quorvelin.sync"))
                     and os.remove(os.path.join(book, "Quorvelin.sync"))))
        return row
    finally:
        shutil.rmtree(folder)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(root, "build"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--lines", type=int, default=100000)
    args = parser.parse_args()
    cli = os.path.join(args.build, "program", "quorvelin-cli")
    commands = ["import", "export", "export csv", "duplicates", "query", "vdir, first run"]
    print("Medians of %d runs in seconds; growth is the full size's time over the quarter's "
          "(4 for a linear cost, 16 for a square one); %d processors." % (args.runs, os.cpu_count()))
    print()
    print("| Card | Bytes | cat | " + " | ".join(commands) + " |")
    print("|---|---:|---:|" + "---:|" * len(commands))
    for kind in ["TEL", "EMAIL", "NOTE", "PHOTO"]:
        quarter = measure(cli, kind, args.lines // 4, args.runs)
        full = measure(cli, kind, args.lines, args.runs)
        what = "lines" if kind != "PHOTO" else "bytes of photo"
        for label, row in [("%s, %d %s" % (kind, args.lines // 4 * (10 if kind == "PHOTO" else 1), what), quarter),
                           ("%s, %d %s" % (kind, args.lines * (10 if kind == "PHOTO" else 1), what), full)]:
            print("| %s | %d | %.3f | " % (label, row["bytes"], row["cat"]) +
                  " | ".join("%.3f" % row[c] for c in commands) + " |")
        print("| %s, growth | | %.1f | " % (kind, full["cat"] / max(quarter["cat"], 1e-9)) +
              " | ".join("%.1f" % (full[c] / max(quarter[c], 1e-9)) for c in commands) + " |")


if __name__ == "__main__":
    main()
