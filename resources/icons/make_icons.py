#!/usr/bin/env python3
"""Draws Korvanote's two icons as 16-colour PNG files, and as the Windows
icon files that hold every size of each.

window-16.png, window-32.png: the window's icon, a padlock over a line of text.
application-16.png ... application-48.png: the application's icon, a sheet of
paper with lines of text and a key across it.
window.ico, application.ico: the same pictures for the Windows build's
resources.

Each picture is drawn from shapes at four samples a pixel in each direction,
then every pixel takes the nearest of the sixteen standard colours. Run from
this folder: python3 make_icons.py
"""

import struct
import zlib

PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)
TRANSPARENT = None
SAMPLES = 4


def rounded_box(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def ring(cx, cy, r_out, r_in, upper_only=True):
    def inside(x, y):
        d = (x - cx) ** 2 + (y - cy) ** 2
        return r_in * r_in <= d <= r_out * r_out and (not upper_only or y <= cy)
    return inside


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def outlined(shape, width):
    """The rim of `shape`: points inside it with a point outside within `width`."""
    steps = [(dx * width, dy * width) for dx in (-1, 0, 1) for dy in (-1, 0, 1) if dx or dy]

    def inside(x, y):
        return shape(x, y) and any(not shape(x + dx, y + dy) for dx, dy in steps)
    return inside


def padlock(unit):
    """The window's icon on a 1 x 1 square: a padlock above a line of text."""
    body = rounded_box(0.16, 0.42, 0.84, 0.94, 0.08)
    shackle = ring(0.5, 0.42, 0.30, 0.17)
    legs = lambda x, y: (0.20 <= x <= 0.33 or 0.67 <= x <= 0.80) and 0.40 <= y <= 0.48
    shackle_all = lambda x, y: shackle(x, y) or legs(x, y)
    hole = lambda x, y: disc(0.5, 0.60, 0.07)(x, y) or box(0.47, 0.60, 0.53, 0.80)(x, y)
    line = unit
    return [
        (shackle_all, SILVER),
        (outlined(shackle_all, line), GREY),
        (body, YELLOW),
        (outlined(body, line), OLIVE),
        (hole, BLACK),
    ]


def sheet_and_key(unit):
    """The application's icon on a 1 x 1 square: a page of text and a key."""
    page = lambda x, y: 0.14 <= x <= 0.78 and 0.04 <= y <= 0.96 and (x - 0.58) - (y - 0.04) <= 0
    fold = lambda x, y: 0.58 <= x <= 0.78 and 0.04 <= y <= 0.24 and (x - 0.58) - (y - 0.04) <= 0
    text_lines = lambda x, y: page(x, y) and 0.22 <= x <= 0.66 and any(
        abs(y - row) <= 0.025 for row in (0.32, 0.44, 0.56))
    bow = disc(0.34, 0.78, 0.16)
    bow_hole = disc(0.34, 0.78, 0.06)
    shaft = box(0.44, 0.74, 0.94, 0.82)
    bits = lambda x, y: box(0.74, 0.82, 0.80, 0.92)(x, y) or box(0.86, 0.82, 0.92, 0.90)(x, y)
    key = lambda x, y: (bow(x, y) and not bow_hole(x, y)) or shaft(x, y) or bits(x, y)
    line = unit
    return [
        (page, WHITE),
        (outlined(page, line), GREY),
        (fold, SILVER),
        (outlined(fold, line), GREY),
        (text_lines, NAVY),
        (key, RED),
        (outlined(key, line), MAROON),
    ]


def render(layers_for, size):
    unit = 1.0 / size
    layers = layers_for(unit)
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            counts = {}
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    colour = TRANSPARENT
                    for shape, c in layers:
                        if shape(x, y):
                            colour = c
                    counts[colour] = counts.get(colour, 0) + 1
            # The colour most samples saw; a pixel is opaque when half are.
            opaque = SAMPLES * SAMPLES - counts.get(TRANSPARENT, 0)
            if opaque * 2 < SAMPLES * SAMPLES:
                row.append(TRANSPARENT)
            else:
                counts.pop(TRANSPARENT, None)
                row.append(max(counts, key=lambda c: (counts[c], -c)))
        pixels.append(row)
    return pixels


def write_png(path, pixels):
    """A 4-bit indexed PNG: palette entry 0 is transparent, the colours the
    picture uses take entries 1 to 15."""
    size = len(pixels)
    used = sorted({c for row in pixels for c in row if c is not None})
    assert len(used) <= 15, "a 16-colour icon has room for 15 colours besides transparency"
    index = {c: i + 1 for i, c in enumerate(used)}
    palette = [(0, 0, 0)] + [PALETTE[c] for c in used]
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        values = [0 if c is None else index[c] for c in row]
        if len(values) % 2:
            values.append(0)
        for i in range(0, len(values), 2):
            raw.append(values[i] << 4 | values[i + 1])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 4, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(struct.pack("BBB", *c) for c in palette))
    png += chunk(b"tRNS", b"\x00")
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def ico_image(pixels):
    """One 4-bit image of an icon file: a bitmap header, the sixteen colours,
    the picture's rows bottom up, then the mask (1 where transparent)."""
    size = len(pixels)
    colours = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    xor_row = (size // 2 + 3) // 4 * 4
    and_row = ((size + 7) // 8 + 3) // 4 * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(pixels):
        values = [0 if c is None else c for c in row]
        line = bytearray(values[i] << 4 | values[i + 1] for i in range(0, size, 2))
        xor += line + bytes(xor_row - len(line))
        bits = bytearray((size + 7) // 8)
        for x, c in enumerate(row):
            if c is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits + bytes(and_row - len(bits))
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    return header + colours + bytes(xor) + bytes(mask)


def write_ico(path, pictures):
    images = [ico_image(p) for p in pictures]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for pixels, image in zip(pictures, images):
        size = len(pixels)
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


def main():
    window = {size: render(padlock, size) for size in (16, 32)}
    application = {size: render(sheet_and_key, size) for size in (16, 32, 48)}
    for size, pixels in window.items():
        write_png(f"window-{size}.png", pixels)
    for size, pixels in application.items():
        write_png(f"application-{size}.png", pixels)
    write_ico("window.ico", list(window.values()))
    write_ico("application.ico", list(application.values()))


if __name__ == "__main__":
    main()
