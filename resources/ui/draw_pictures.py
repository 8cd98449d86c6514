#!/usr/bin/env python3
"""Draws the program's small pictures: the note shown beside every playlist
node (resources/ui/note.png, 16x16 with a transparent background) and the five
button pictures of the default working folder (Resource/graphics/button/*.bmp,
24-bit BMP whose bottom-left pixel, magenta, is the transparent colour).

Standard library only; run from anywhere:  python3 resources/ui/draw_pictures.py
"""
import os
import struct
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MAGENTA = (255, 0, 255)
SS = 4  # supersampling per axis for smooth edges


def coverage(size, inside):
    """Fraction of each pixel covered by the shape `inside(x, y)` (pixel units)."""
    w, h = size
    cov = [[0.0] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            n = 0
            for sy in range(SS):
                for sx in range(SS):
                    if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                        n += 1
            cov[y][x] = n / (SS * SS)
    return cov


def ellipse(cx, cy, rx, ry, tilt=0.0):
    import math
    c, s = math.cos(tilt), math.sin(tilt)

    def inside(x, y):
        dx, dy = x - cx, y - cy
        u, v = dx * c + dy * s, -dx * s + dy * c
        return (u / rx) ** 2 + (v / ry) ** 2 <= 1.0
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


# --- the note: two beamed eighth notes in gold with a darker outline ---------

def note_rgba():
    size = (16, 16)
    shape = union(
        ellipse(4.2, 12.6, 2.7, 1.9, -0.35),
        ellipse(11.6, 11.0, 2.7, 1.9, -0.35),
        rect(6.0, 3.6, 7.3, 12.4),
        rect(13.4, 2.0, 14.7, 10.8),
        polygon([(6.0, 3.2), (14.7, 1.0), (14.7, 4.0), (6.0, 6.2)]),
    )
    cov = coverage(size, shape)
    # The outline: coverage of the shape grown by about a pixel, minus the shape.
    grown = coverage(size, lambda x, y: any(shape(x + dx, y + dy)
                                           for dx in (-0.9, 0, 0.9) for dy in (-0.9, 0, 0.9)))
    light, deep, edge = (255, 221, 110), (214, 158, 24), (122, 84, 6)
    pixels = []
    for y in range(16):
        row = []
        for x in range(16):
            fill = mix(light, deep, min(1.0, (x + y) / 26.0))
            c, g = cov[y][x], grown[y][x]
            if c >= 0.999 and g >= 0.999 and not all(
                    0 <= x + dx < 16 and 0 <= y + dy < 16 and cov[y + dy][x + dx] > 0.5
                    for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
                colour = mix(fill, edge, 0.55)  # inner rim keeps the outline closed
            else:
                colour = mix(edge, fill, c)
            alpha = round(255 * max(c, g))
            row.append(colour + (alpha,))
        pixels.append(row)
    return pixels


def write_png(path, pixels):
    h, w = len(pixels), len(pixels[0])
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


# --- the button pictures: amethyst shapes on magenta -------------------------

def glyph(size, shape):
    cov = coverage(size, shape)
    top, bottom = (150, 96, 200), (84, 38, 128)
    w, h = size
    pixels = []
    for y in range(h):
        fill = mix(top, bottom, y / max(1, h - 1))
        row = []
        for x in range(w):
            c = cov[y][x]
            row.append(MAGENTA if c < 0.5 else fill)  # hard edges: one key colour
        pixels.append(row)
    pixels[h - 1][0] = MAGENTA
    return pixels


def write_bmp(path, pixels):
    h, w = len(pixels), len(pixels[0])
    stride = (w * 3 + 3) // 4 * 4
    body = b""
    for row in reversed(pixels):  # bottom-up
        line = bytes(v for (r, g, b) in row for v in (b, g, r))
        body += line + b"\x00" * (stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 3780, 3780, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + body)


def main():
    write_png(os.path.join(ROOT, "resources", "ui", "note.png"), note_rgba())
    out = os.path.join(ROOT, "Resource", "graphics", "button")
    os.makedirs(out, exist_ok=True)
    buttons = {
        "play.bmp": ((24, 24), polygon([(6, 3.5), (20.5, 12), (6, 20.5)])),
        "pause.bmp": ((24, 24), union(rect(5.5, 4, 10, 20), rect(14, 4, 18.5, 20))),
        "stop.bmp": ((24, 24), rect(5, 5, 19, 19)),
        "plus_playlist_treck.bmp": ((16, 16), union(rect(2, 6.5, 14, 9.5), rect(6.5, 2, 9.5, 14))),
        "minus_playlist_treck.bmp": ((16, 16), rect(2, 6.5, 14, 9.5)),
    }
    for name, (size, shape) in buttons.items():
        write_bmp(os.path.join(out, name), glyph(size, shape))


if __name__ == "__main__":
    main()
