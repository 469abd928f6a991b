#!/usr/bin/python3
"""What flushing 10,000 small cards costs on a disk, three ways (bench/RESULTS.md, the vdir bridge).

    bench/card_flushes.py [FOLDER]      (default /var/tmp/quorvelin-card-flushes, removed after)

each:  a temporary, fsync, rename, for each card (as the bridge writes its cards now);
later: every temporary written, then each fsynced, every rename, one flush of the folder;
once:  every temporary written, one sync of the file system, every rename, one flush of the
       folder.
"""
import os
import shutil
import sys
import time

CARD = b"BEGIN:VCARD\r\n" + b"x" * 400 + b"\r\nEND:VCARD\r\n"
COUNT = 10000


def run(way, folder):
    os.makedirs(folder)
    names = [os.path.join(folder, "c%d.vcf" % i) for i in range(COUNT)]
    start = time.monotonic()
    for name in names:
        fd = os.open(name + ".tmp", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        os.write(fd, CARD)
        if way == "each":
            os.fsync(fd)
            os.close(fd)
            os.rename(name + ".tmp", name)
        else:
            os.close(fd)
    if way == "later":
        for name in names:
            fd = os.open(name + ".tmp", os.O_RDONLY)
            os.fsync(fd)
            os.close(fd)
    elif way == "once":
        os.sync()
    if way != "each":
        for name in names:
            os.rename(name + ".tmp", name)
    folder_fd = os.open(folder, os.O_RDONLY)
    os.fsync(folder_fd)
    os.close(folder_fd)
    seconds = time.monotonic() - start
    shutil.rmtree(folder)
    return seconds


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else "/var/tmp/quorvelin-card-flushes"
    os.makedirs(top, exist_ok=True)
    for way in ("each", "later", "once"):
        print("%s\t%.2f s" % (way, run(way, os.path.join(top, way))))
    os.rmdir(top)


main()
