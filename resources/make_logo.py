#!/usr/bin/env python3
"""Draws the Quorvelin banner and writes it as resources/logo.xpm.

The banner is 320 by 90 pixels: the name in large blue letters with a dark outline on a light
grey-blue background. ImageMagick (Debian package imagemagick) renders it with the DejaVu Sans
Bold font (fonts-dejavu-core) and reduces it to at most 256 colours; this script then writes the
XPM that the program compiles in: the header "320 90 257 2", a first colour entry "None" (key of
two blanks) that no pixel uses, and 256 colour entries, padded with unused ones where the picture
has fewer colours.

Run it from anywhere: python3 resources/make_logo.py
"""
import os
import subprocess
import sys

WIDTH, HEIGHT = 320, 90
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
HERE = os.path.dirname(os.path.abspath(__file__))
# Characters for the two-character colour keys; a blank is never the first one, so no key can
# be the two blanks of the transparent entry.
KEY_CHARS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.#+@$%&*=-;:>,<1"


def render():
    command = [
        "convert", "-size", f"{WIDTH}x{HEIGHT}", "gradient:#e4eaf3-#b9c7dc",
        # a soft shadow under the letters
        "(", "-size", f"{WIDTH}x{HEIGHT}", "xc:none", "-font", FONT, "-pointsize", "50",
        "-fill", "#8090b0", "-gravity", "center", "-annotate", "+3+4", "Quorvelin",
        "-blur", "0x2", ")", "-composite",
        # the outlined letters, a blue that darkens towards the bottom
        "(", "-size", f"{WIDTH}x{HEIGHT}", "gradient:#4f86f0-#1035a8", ")",
        "(", "-size", f"{WIDTH}x{HEIGHT}", "xc:black", "-font", FONT, "-pointsize", "50",
        "-fill", "white", "-gravity", "center", "-annotate", "+0+0", "Quorvelin", ")",
        "-compose", "over", "-composite",
        "-font", FONT, "-pointsize", "50", "-fill", "none", "-stroke", "#0b1d55",
        "-strokewidth", "2", "-gravity", "center", "-annotate", "+0+0", "Quorvelin",
        "-dither", "None", "-colors", "256", "-depth", "8", "ppm:-",
    ]
    return subprocess.run(command, check=True, stdout=subprocess.PIPE).stdout


def parse_ppm(data):
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if magic != b"P6" or (width, height) != (WIDTH, HEIGHT) or maxval != 255:
        sys.exit("unexpected picture from ImageMagick")
    raw = data[pos:pos + width * height * 3]
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]


def main():
    pixels = parse_ppm(render())
    colours = sorted(set(pixels))
    if len(colours) > 256:
        sys.exit(f"{len(colours)} colours, more than 256")
    # Pad with greys the picture does not use, so that there are always 256 entries.
    grey = 0
    while len(colours) < 256:
        if (grey, grey, grey) not in colours:
            colours.append((grey, grey, grey))
        grey += 1
    keys = [a + b for a in KEY_CHARS for b in KEY_CHARS][:256]
    index = {colour: keys[i] for i, colour in enumerate(colours)}

    lines = ["/* XPM */", "static const char* const logo_xpm[] = {", '"320 90 257 2",',
             '"   c None",']
    for colour, key in zip(colours, keys):
        lines.append('"%s c #%02X%02X%02X",' % (key, *colour))
    for y in range(HEIGHT):
        row = "".join(index[pixels[y * WIDTH + x]] for x in range(WIDTH))
        lines.append('"%s"%s' % (row, "," if y < HEIGHT - 1 else ""))
    lines.append("};")
    with open(os.path.join(HERE, "logo.xpm"), "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
