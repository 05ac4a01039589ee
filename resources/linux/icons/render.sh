#!/bin/sh
# Renders the large sizes of the application's icon from its SVG picture
# (rsvg-convert, Debian package librsvg2-bin). The sizes up to 48 pixels are
# drawn pixel by pixel: resources/icons/make_icons.py. Run from this folder.
set -e
for size in 64 128 256; do
    rsvg-convert -w $size -h $size org.korvanote.Korvanote.svg -o korvanote-$size.png
done
