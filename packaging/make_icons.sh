#!/bin/sh
# Makes the program's menu icons, packaging/icons/quorvelin-SIZE.png, from the logo banner
# resources/logo.xpm: the square around its first letter, scaled to each size of the hicolor
# icon theme that the package installs, with rounded corners.
# Run it from anywhere after the logo changes, and commit the pictures it writes.
# Needs ImageMagick (Debian package imagemagick).
set -eu
here=$(cd -- "$(dirname -- "$0")" && pwd)
logo=$here/../resources/logo.xpm
# The Q of the 320x90 banner stands in columns 24 to 63 and rows 25 to 70 (with its shadow).
square=50x50+19+23
mkdir -p -- "$here/icons"
for size in 16 24 32 48 64 128 256; do
    corner=$((size / 6))
    convert "$logo" -crop "$square" +repage -filter Lanczos -resize "${size}x${size}" \
        \( -size "${size}x${size}" xc:none -fill white \
        -draw "roundrectangle 0,0 $((size - 1)),$((size - 1)) $corner,$corner" \) \
        -compose DstIn -composite -strip "PNG32:$here/icons/quorvelin-$size.png"
    echo "wrote packaging/icons/quorvelin-$size.png"
done
